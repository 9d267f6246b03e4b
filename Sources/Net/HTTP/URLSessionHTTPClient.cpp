#include "Net/HTTP/URLSessionHTTPClient.h"

#include "Base/Core/Error.h"
#include "Net/HTTP/CurlLibrary.h"
#include "Net/HTTP/CurlTransfer.h"
#include "Net/HTTP/TransportError.h"
#include "Net/LocalService/LocalServiceLease.h"

#include <utility>
#include <vector>

namespace vorlix {

namespace {

std::shared_ptr<CurlTransfer> startedTransfer(std::shared_ptr<CurlTransferSet> set, URLSessionHTTPClient::Limits limits,
    URLSessionHTTPClient::Policy policy, const HTTPRequest& request, CurlTransfer::Sink sink, std::filesystem::path destination = {})
{
    // The local service this process holds may listen elsewhere by now than where the request's
    // address says (it proved itself again at another port).
    const QUrl url = LocalServiceLease::resolved(URLSessionHTTPClient::requestURL(request));
    if (!url.isValid())
        throw TransportError(TransportError::Case::unsupportedURL, url.errorString().toStdString());
    auto transfer = CurlTransfer::make(std::move(set), url, request, limits, policy, sink, std::move(destination));
    transfer->start();
    return transfer;
}

// A request to the local service this process holds goes only once the service has proved
// itself (LocalServiceLease); a client that went meanwhile ends it as stopped.
Task<> provenFirst(QUrl url, std::shared_ptr<CurlTransferSet> set, std::stop_token stop)
{
    co_await LocalServiceLease::untilProven(std::move(url), stop);
    if (set->clientGone)
        throw CancelledError();
}

bool isSuccess(std::int64_t status)
{
    return status >= 200 && status <= 299;
}

} // namespace

URLSessionHTTPClient::ResponseStream::ResponseStream(std::shared_ptr<CurlTransfer> transfer) : m_transfer(std::move(transfer))
{ }
URLSessionHTTPClient::ResponseStream::ResponseStream(ResponseStream&&) noexcept = default;
URLSessionHTTPClient::ResponseStream& URLSessionHTTPClient::ResponseStream::operator=(ResponseStream&&) noexcept = default;
URLSessionHTTPClient::ResponseStream::~ResponseStream() = default;

std::int64_t URLSessionHTTPClient::ResponseStream::statusCode() const
{
    return m_transfer->statusCode();
}

std::optional<std::string> URLSessionHTTPClient::ResponseStream::headerValue(std::string_view name) const
{
    return m_transfer->headerValue(name);
}

Task<std::optional<Data>> URLSessionHTTPClient::ResponseStream::next(std::stop_token stop)
{
    return CurlTransfer::nextPiece(m_transfer, std::move(stop));
}

URLSessionHTTPClient::URLSessionHTTPClient(std::chrono::milliseconds transferTimeout)
    : URLSessionHTTPClient(Limits { transferTimeout, defaultRequestDeadline, defaultMaximumBodySize })
{ }

URLSessionHTTPClient::URLSessionHTTPClient(Limits limits) : URLSessionHTTPClient(limits, Policy())
{ }

URLSessionHTTPClient::URLSessionHTTPClient(Limits limits, Policy policy)
    : m_transfers(std::make_shared<CurlTransferSet>())
    , m_limits(limits)
    , m_policy(policy)
{ }

URLSessionHTTPClient::~URLSessionHTTPClient()
{
    m_transfers->clientGone = true;
    // Ending a transfer takes it out of the set.
    const std::vector<CurlTransfer*> running(m_transfers->running.begin(), m_transfers->running.end());
    for (CurlTransfer* transfer : running)
        transfer->end(CurlTransfer::Ending::clientGone);
}

void URLSessionHTTPClient::prepare()
{
    std::string failure;
    loadCurl(failure);
}

QUrl URLSessionHTTPClient::requestURL(const HTTPRequest& request)
{
    if (request.url)
        return *request.url;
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

// Each of these reads the client only before its first suspension: the transfer holds what it
// needs, so a client that goes meanwhile ends it as stopped. The wait for the local service's
// proof is taken with copies.
Task<HTTPResponse> URLSessionHTTPClient::send(HTTPRequest request, std::stop_token stop)
{
    if (stop.stop_requested())
        throw CancelledError();
    const auto set = m_transfers;
    const auto limits = m_limits;
    const auto policy = m_policy;
    if (const QUrl url = requestURL(request); LocalServiceLease::covering(url))
        co_await provenFirst(url, set, stop);
    auto transfer = startedTransfer(set, limits, policy, request, CurlTransfer::Sink::memory);
    co_await CurlTransfer::finish(transfer, stop);
    co_return HTTPResponse { transfer->statusCode(), transfer->takeBody() };
}

Task<URLSessionHTTPClient::ResponseStream> URLSessionHTTPClient::stream(HTTPRequest request, std::stop_token stop)
{
    if (stop.stop_requested())
        throw CancelledError();
    const auto set = m_transfers;
    const auto limits = m_limits;
    const auto policy = m_policy;
    if (const QUrl url = requestURL(request); LocalServiceLease::covering(url))
        co_await provenFirst(url, set, stop);
    auto transfer = startedTransfer(set, limits, policy, request, CurlTransfer::Sink::stream);
    co_await CurlTransfer::head(transfer, stop);
    co_return ResponseStream(std::move(transfer));
}

Task<HTTPResponse> URLSessionHTTPClient::download(HTTPRequest request, std::filesystem::path destination, std::stop_token stop)
{
    if (stop.stop_requested())
        throw CancelledError();
    const auto set = m_transfers;
    const auto limits = m_limits;
    const auto policy = m_policy;
    if (const QUrl url = requestURL(request); LocalServiceLease::covering(url))
        co_await provenFirst(url, set, stop);
    auto transfer = startedTransfer(set, limits, policy, request, CurlTransfer::Sink::file, std::move(destination));
    co_await CurlTransfer::finish(transfer, stop);
    const auto status = transfer->statusCode();
    if (!isSuccess(status))
        co_return HTTPResponse { status, transfer->takeBody() };
    transfer->commitFile();
    co_return HTTPResponse { status, {} };
}

} // namespace vorlix
