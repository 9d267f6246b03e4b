#include "Client/MCP/MCPDownload.h"

#include "Base/Async/Event.h"
#include "Base/Core/Error.h"
#include "Net/HTTP/TransportError.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <memory>

namespace vorlix::MCPDownload {

namespace {

constexpr int maximumRedirects = 10;

// The manager deletes its replies when it goes, so ours is watched rather than owned outright.
class ReplyGuard {
public:
    explicit ReplyGuard(QNetworkReply* reply) : m_reply(reply) { }
    ~ReplyGuard()
    {
        if (!m_reply)
            return;
        m_reply->disconnect();
        m_reply->abort();
        m_reply->deleteLater();
    }
    ReplyGuard(const ReplyGuard&) = delete;
    ReplyGuard& operator=(const ReplyGuard&) = delete;
    QNetworkReply* get() const { return m_reply.data(); }

private:
    QPointer<QNetworkReply> m_reply;
};

// Why we ended a reply ourselves, so the abort it causes is not read as the peer's doing.
enum class Refusal { None, TooLarge, Redirect };

struct Transfer {
    Data body;
    Refusal refusal = Refusal::None;
    QUrl refusedRedirect;
};

TransportError::Case transportCase(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError: return TransportError::Case::timedOut;
    case QNetworkReply::HostNotFoundError: return TransportError::Case::cannotFindHost;
    case QNetworkReply::ConnectionRefusedError: return TransportError::Case::cannotConnectToHost;
    case QNetworkReply::RemoteHostClosedError: return TransportError::Case::networkConnectionLost;
    case QNetworkReply::SslHandshakeFailedError: return TransportError::Case::secureConnectionFailed;
    case QNetworkReply::ProtocolUnknownError: return TransportError::Case::unsupportedURL;
    case QNetworkReply::ProtocolFailure: return TransportError::Case::badServerResponse;
    default: return TransportError::Case::other;
    }
}

// Reads what has arrived into the transfer; false once the cap is passed.
bool drain(QNetworkReply& reply, Transfer& transfer, std::size_t maximum)
{
    const QByteArray chunk = reply.readAll();
    if (transfer.body.size() + std::size_t(chunk.size()) > maximum)
        return false;
    transfer.body.insert(transfer.body.end(), chunk.begin(), chunk.end());
    return true;
}

} // namespace

bool isHTTPURL(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
}

Task<Response> get(QNetworkAccessManager* network, QUrl url, Limits limits, std::stop_token stop)
{
    if (stop.stop_requested())
        throw CancelledError();
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(maximumRedirects);
    request.setTransferTimeout(int(limits.transferTimeout.count()));
    ReplyGuard reply(network->get(request));

    auto transfer = std::make_shared<Transfer>();
    Event finished;
    QNetworkReply* raw = reply.get();
    const std::size_t maximum = limits.maximumBodySize;
    auto refuse = [raw, transfer](Refusal refusal) {
        if (transfer->refusal == Refusal::None)
            transfer->refusal = refusal;
        raw->abort();
    };
    QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, [raw, maximum, refuse] {
        const QVariant length = raw->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toULongLong() > maximum)
            refuse(Refusal::TooLarge);
    });
    QObject::connect(raw, &QNetworkReply::readyRead, raw, [raw, transfer, maximum, refuse] {
        if (!drain(*raw, *transfer, maximum))
            refuse(Refusal::TooLarge);
    });
    QObject::connect(raw, &QNetworkReply::redirected, raw, [raw, transfer, refuse](const QUrl& target) {
        if (isHTTPURL(target)) {
            // The body of the redirect answer itself is not ours to keep.
            transfer->body.clear();
            emit raw->redirectAllowed();
            return;
        }
        transfer->refusedRedirect = target;
        refuse(Refusal::Redirect);
    });
    QObject::connect(raw, &QNetworkReply::finished, raw, [finished]() mutable { finished.set(); });
    QObject::connect(raw, &QObject::destroyed, [finished]() mutable { finished.set(); });

    if (!raw->isFinished())
        co_await finished.wait(stop);
    if (!reply.get())
        throw CancelledError();
    raw = reply.get();

    switch (transfer->refusal) {
    case Refusal::TooLarge:
        throw TransportError(TransportError::Case::dataLengthExceedsMaximum, "more than " + std::to_string(maximum) + " bytes");
    case Refusal::Redirect: throw TransportError(TransportError::Case::unsupportedURL, "redirect to a non-http(s) address refused");
    case Refusal::None: break;
    }
    const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        if (raw->error() != QNetworkReply::NoError)
            throw TransportError(transportCase(raw->error()), raw->errorString().toStdString());
        // An answer of another kind (a local file, say) has no status to judge.
        if (!drain(*raw, *transfer, maximum))
            throw TransportError(TransportError::Case::dataLengthExceedsMaximum, "more than " + std::to_string(maximum) + " bytes");
        co_return Response { std::nullopt, std::move(transfer->body) };
    }
    if (!drain(*raw, *transfer, maximum))
        throw TransportError(TransportError::Case::dataLengthExceedsMaximum, "more than " + std::to_string(maximum) + " bytes");
    co_return Response { status.toInt(), std::move(transfer->body) };
}

} // namespace vorlix::MCPDownload
