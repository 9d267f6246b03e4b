#include "Client/Transport/URLSessionHTTPClient.h"

#include "Base/Async/PostTo.h"
#include "Base/Core/Error.h"
#include "Client/Transport/TransportError.h"

#include <QCoro/QCoroSignal>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <algorithm>
#include <atomic>
#include <vector>

namespace vorlix {

namespace {

struct DeleteLater {
    void operator()(QObject* object) const { object->deleteLater(); }
};

// Qt turns an answer of 400 or above into one of these reply errors although the answer, body
// and all, arrived whole. They are statuses to hand back, unlike the failures of the transfer.
bool isErrorStatus(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ContentAccessDenied:
    case QNetworkReply::ContentOperationNotPermittedError:
    case QNetworkReply::ContentNotFoundError:
    case QNetworkReply::AuthenticationRequiredError:
    case QNetworkReply::ContentConflictError:
    case QNetworkReply::ContentGoneError:
    case QNetworkReply::UnknownContentError:
    case QNetworkReply::ProtocolInvalidOperationError:
    case QNetworkReply::ProxyAuthenticationRequiredError:
    case QNetworkReply::InternalServerError:
    case QNetworkReply::OperationNotImplementedError:
    case QNetworkReply::ServiceUnavailableError:
    case QNetworkReply::UnknownServerError:
        return true;
    default:
        return false;
    }
}

TransportError transportError(QNetworkReply::NetworkError error, const QString& detail)
{
    using Code = TransportError::Case;
    const auto code = [error] {
        switch (error) {
        // Not cancelled by us, so the transfer timeout aborted it.
        case QNetworkReply::OperationCanceledError:
        case QNetworkReply::TimeoutError:
            return Code::timedOut;
        case QNetworkReply::HostNotFoundError:
            return Code::cannotFindHost;
        case QNetworkReply::ConnectionRefusedError:
            return Code::cannotConnectToHost;
        case QNetworkReply::RemoteHostClosedError:
        case QNetworkReply::TemporaryNetworkFailureError:
        case QNetworkReply::NetworkSessionFailedError:
            return Code::networkConnectionLost;
        case QNetworkReply::SslHandshakeFailedError:
            return Code::secureConnectionFailed;
        case QNetworkReply::ProtocolUnknownError:
            return Code::unsupportedURL;
        default:
            return Code::other;
        }
    }();
    return TransportError(code, detail.toStdString());
}

bool holdsLineBreakOrNul(const std::string& text)
{
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos;
}

} // namespace

URLSessionHTTPClient::URLSessionHTTPClient(std::chrono::milliseconds transferTimeout)
    : m_manager(std::make_unique<QNetworkAccessManager>())
    , m_transferTimeout(transferTimeout)
{
    m_manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

URLSessionHTTPClient::~URLSessionHTTPClient() = default;

QUrl URLSessionHTTPClient::requestURL(const HTTPRequest& request)
{
    QUrl url = request.environment.apiBaseURL();
    if (!url.isValid())
        return url;
    auto path = url.path(QUrl::FullyEncoded);
    if (!path.endsWith(u'/'))
        path += u'/';
    // Tolerant: escapes the caller already made (an identifier's "%2F") stay as they are, and
    // "?" or "#" become part of the path instead of starting a query or fragment.
    url.setPath(path + QString::fromStdString(request.path), QUrl::TolerantMode);
    return url;
}

Task<HTTPResponse> URLSessionHTTPClient::send(HTTPRequest request, std::stop_token stop)
{
    if (stop.stop_requested())
        throw CancelledError();
    const QUrl url = requestURL(request);
    if (!url.isValid())
        throw TransportError(TransportError::Case::unsupportedURL, url.errorString().toStdString());

    QNetworkRequest networkRequest(url);
    networkRequest.setTransferTimeout(static_cast<int>(m_transferTimeout.count()));
    std::vector<std::pair<QByteArray, QByteArray>> headers;
    for (const auto& [name, value] : request.headerFields) {
        // A value from outside (a token, a header the user entered) must not add headers.
        if (name.empty() || holdsLineBreakOrNul(name) || holdsLineBreakOrNul(value))
            throw TransportError(TransportError::Case::other, "a header name or value holds a line break or NUL");
        const auto key = QByteArray::fromStdString(name);
        const auto existing = std::find_if(headers.begin(), headers.end(), [&](const auto& header) {
            return header.first.compare(key, Qt::CaseInsensitive) == 0;
        });
        if (existing != headers.end())
            existing->second += ", " + QByteArray::fromStdString(value);
        else
            headers.emplace_back(key, QByteArray::fromStdString(value));
    }
    for (const auto& [name, value] : headers)
        networkRequest.setRawHeader(name, value);

    const auto method = QByteArray::fromStdString(request.method);
    std::unique_ptr<QNetworkReply, DeleteLater> reply(
        request.body ? m_manager->sendCustomRequest(networkRequest, method,
                                                    QByteArray(reinterpret_cast<const char*>(request.body->data()),
                                                               static_cast<qsizetype>(request.body->size())))
                     : m_manager->sendCustomRequest(networkRequest, method));

    // The stop may come from another thread, or from code that this coroutine's end would pull
    // the rug from under; the abort always runs later, on the reply's own thread.
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    std::stop_callback onStop(stop, [cancelled, target = reply.get()] {
        cancelled->store(true);
        postTo(target, [target] { target->abort(); });
    });

    if (!reply->isFinished())
        co_await qCoro(reply.get(), &QNetworkReply::finished);

    if (cancelled->load())
        throw CancelledError();
    const auto error = reply->error();
    const auto status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (error != QNetworkReply::NoError && !(status.isValid() && isErrorStatus(error)))
        throw transportError(error, reply->errorString());
    const auto body = reply->readAll();
    co_return HTTPResponse { status.toLongLong(), Data(body.begin(), body.end()) };
}

} // namespace vorlix
