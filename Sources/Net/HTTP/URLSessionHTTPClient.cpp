#include "Net/HTTP/URLSessionHTTPClient.h"

#include "Base/Async/Wakeup.h"
#include "Base/Core/Error.h"
#include "Net/HTTP/CurlMulti.h"
#include "Net/HTTP/TransportError.h"

#include <QByteArray>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace vorlix {

struct URLSessionHTTPClient::Transfers {
    CurlMulti multi;
    // What a request still running is woken with, so that the client's end can end it.
    std::unordered_set<std::shared_ptr<detail::Wakeup>> running;
};

namespace {

// What woke the request up; the first to happen wins.
enum Wake : int {
    finished = 1,
    stalled,
    pastDeadline,
    stopped,
    clientGone,
};

// The state of one request, at a fixed address for curl's callbacks.
struct Transfer {
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    Data upload;
    std::size_t uploaded = 0;
    Data received;
    std::size_t maximumBodySize = 0;
    bool bodyTooLarge = false;
    CURLcode result = CURLE_OK;
    char errorText[CURL_ERROR_SIZE] = {};
    // Restarted whenever bytes move either way.
    QTimer idle;
    QTimer deadline;

    Transfer() = default;
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;
    ~Transfer()
    {
        if (easy)
            curl_easy_cleanup(easy);
        curl_slist_free_all(headers);
    }
};

std::size_t receiveBody(char* data, std::size_t size, std::size_t count, void* context)
{
    auto& transfer = *static_cast<Transfer*>(context);
    const std::size_t length = size * count;
    if (length > transfer.maximumBodySize - transfer.received.size()) {
        transfer.bodyTooLarge = true;
        // Anything short of the full length makes curl end the transfer.
        return length == 0 ? 1 : 0;
    }
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(data);
    transfer.received.insert(transfer.received.end(), bytes, bytes + length);
    transfer.idle.start();
    return length;
}

std::size_t receiveHeader(char*, std::size_t size, std::size_t count, void* context)
{
    static_cast<Transfer*>(context)->idle.start();
    return size * count;
}

std::size_t supplyBody(char* buffer, std::size_t size, std::size_t count, void* context)
{
    auto& transfer = *static_cast<Transfer*>(context);
    const std::size_t length = std::min(size * count, transfer.upload.size() - transfer.uploaded);
    std::copy_n(transfer.upload.begin() + static_cast<std::ptrdiff_t>(transfer.uploaded), length, buffer);
    transfer.uploaded += length;
    if (length > 0)
        transfer.idle.start();
    return length;
}

bool holdsLineBreakOrNul(const std::string& text)
{
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos;
}

bool isContentType(const std::string& name)
{
    return QByteArray::fromStdString(name).compare("Content-Type", Qt::CaseInsensitive) == 0;
}

// The header lines curl sends besides its own Host, Accept and Content-Length.
curl_slist* headerLines(const HTTPRequest& request)
{
    std::vector<std::pair<std::string, std::string>> headers;
    for (const auto& [name, value] : request.headerFields) {
        // A value from outside (a token, a header the user entered) must not add headers.
        if (name.empty() || holdsLineBreakOrNul(name) || holdsLineBreakOrNul(value) || name.find(':') != std::string::npos)
            throw TransportError(TransportError::Case::other, "a header name or value holds a line break or NUL, or a name a colon");
        const auto key = QByteArray::fromStdString(name);
        const auto existing = std::find_if(headers.begin(), headers.end(),
            [&](const auto& header) { return QByteArray::fromStdString(header.first).compare(key, Qt::CaseInsensitive) == 0; });
        if (existing != headers.end())
            existing->second += ", " + value;
        else
            headers.emplace_back(name, value);
    }
    const bool namesContentType = std::any_of(headers.begin(), headers.end(), [](const auto& h) { return isContentType(h.first); });
    curl_slist* lines = nullptr;
    const auto append = [&lines](const std::string& line) {
        curl_slist* longer = curl_slist_append(lines, line.c_str());
        if (!longer) {
            curl_slist_free_all(lines);
            throw std::bad_alloc();
        }
        lines = longer;
    };
    // curl's "Name;" is the way to send a header with an empty value; "Name:" would drop it.
    for (const auto& [name, value] : headers)
        append(value.empty() ? name + ";" : name + ": " + value);
    // Without these, curl would label a body as a form and hold it back waiting for a
    // "100 Continue" that the service never sends.
    if (request.body && !namesContentType)
        append("Content-Type:");
    append("Expect:");
    return lines;
}

TransportError::Case codeOf(CURLcode result, long osErrno)
{
    using Code = TransportError::Case;
    switch (result) {
    case CURLE_OPERATION_TIMEDOUT: return Code::timedOut;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return Code::cannotFindHost;
    case CURLE_COULDNT_CONNECT:
        if (osErrno == ENETUNREACH || osErrno == ENETDOWN)
            return Code::notConnectedToInternet;
        return Code::cannotConnectToHost;
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_SEND_FAIL_REWIND: return Code::networkConnectionLost;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING: return Code::badServerResponse;
    case CURLE_FILESIZE_EXCEEDED: return Code::dataLengthExceedsMaximum;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS: return Code::secureConnectionFailed;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT: return Code::unsupportedURL;
    default: return Code::other;
    }
}

TransportError failureOf(const Transfer& transfer)
{
    if (transfer.bodyTooLarge)
        return TransportError(TransportError::Case::dataLengthExceedsMaximum,
            "the answer is larger than " + std::to_string(transfer.maximumBodySize) + " bytes");
    long osErrno = 0;
    curl_easy_getinfo(transfer.easy, CURLINFO_OS_ERRNO, &osErrno);
    std::string detail = transfer.errorText[0] ? transfer.errorText : curl_easy_strerror(transfer.result);
    return TransportError(codeOf(transfer.result, osErrno), std::move(detail));
}

void setOption(CURL* easy, CURLoption option, auto value)
{
    if (curl_easy_setopt(easy, option, value) != CURLE_OK)
        throw TransportError(TransportError::Case::other, "libcurl refused a request setting");
}

// Everything about the request except the callbacks' own state.
void configure(Transfer& transfer, const QByteArray& url, const HTTPRequest& request)
{
    CURL* easy = transfer.easy;
    setOption(easy, CURLOPT_URL, url.constData());
    setOption(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    setOption(easy, CURLOPT_NOSIGNAL, 1L);
    // Straight to the service, never through a proxy named in the environment, as the
    // application's other connections go.
    setOption(easy, CURLOPT_PROXY, "");
    setOption(easy, CURLOPT_FOLLOWLOCATION, 0L);
    // A connection of its own for every request: curl sends a request again when a reused
    // connection turns out to be closed, and a request must reach the service only once. No
    // rewind callback either, so curl cannot replay a body for any other reason.
    setOption(easy, CURLOPT_FRESH_CONNECT, 1L);
    setOption(easy, CURLOPT_FORBID_REUSE, 1L);
    setOption(easy, CURLOPT_ACCEPT_ENCODING, "");
    setOption(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(transfer.maximumBodySize));
    setOption(easy, CURLOPT_ERRORBUFFER, transfer.errorText);
    setOption(easy, CURLOPT_WRITEFUNCTION, &receiveBody);
    setOption(easy, CURLOPT_WRITEDATA, &transfer);
    setOption(easy, CURLOPT_HEADERFUNCTION, &receiveHeader);
    setOption(easy, CURLOPT_HEADERDATA, &transfer);
    setOption(easy, CURLOPT_HTTPHEADER, transfer.headers);

    if (request.body) {
        setOption(easy, CURLOPT_POST, 1L);
        setOption(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(transfer.upload.size()));
        setOption(easy, CURLOPT_READFUNCTION, &supplyBody);
        setOption(easy, CURLOPT_READDATA, &transfer);
        if (request.method != "POST")
            setOption(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    } else if (request.method == "GET") {
        setOption(easy, CURLOPT_HTTPGET, 1L);
    } else if (request.method == "HEAD") {
        setOption(easy, CURLOPT_NOBODY, 1L);
    } else {
        setOption(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
}

} // namespace

URLSessionHTTPClient::URLSessionHTTPClient(std::chrono::milliseconds transferTimeout)
    : URLSessionHTTPClient(Limits { transferTimeout, defaultRequestDeadline, defaultMaximumBodySize })
{ }

URLSessionHTTPClient::URLSessionHTTPClient(Limits limits) : m_transfers(std::make_shared<Transfers>()), m_limits(limits)
{ }

URLSessionHTTPClient::~URLSessionHTTPClient()
{
    for (const auto& wakeup : m_transfers->running)
        wakeup->fire(clientGone);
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

Task<HTTPResponse> URLSessionHTTPClient::send(HTTPRequest request, std::stop_token stop)
{
    return run(m_transfers, m_limits, std::move(request), std::move(stop));
}

Task<HTTPResponse> URLSessionHTTPClient::run(std::shared_ptr<Transfers> transfers, Limits limits, HTTPRequest request, std::stop_token stop)
{
    if (stop.stop_requested())
        throw CancelledError();
    const QUrl url = requestURL(request);
    if (!url.isValid())
        throw TransportError(TransportError::Case::unsupportedURL, url.errorString().toStdString());

    auto transfer = std::make_unique<Transfer>();
    transfer->headers = headerLines(request);
    transfer->maximumBodySize = limits.maximumBodySize;
    if (request.body)
        transfer->upload = *request.body;
    transfer->easy = curl_easy_init();
    if (!transfer->easy)
        throw TransportError(TransportError::Case::other, "libcurl could not create a request");
    configure(*transfer, url.toEncoded(), request);

    auto wakeup = std::make_shared<detail::Wakeup>();
    const auto wakeWith = [wakeup](Wake reason) { return [wakeup, reason] { wakeup->fire(reason); }; };
    transfer->idle.setSingleShot(true);
    transfer->deadline.setSingleShot(true);
    QObject::connect(&transfer->idle, &QTimer::timeout, wakeWith(stalled));
    QObject::connect(&transfer->deadline, &QTimer::timeout, wakeWith(pastDeadline));
    transfer->idle.start(limits.transferTimeout);
    transfer->deadline.start(limits.requestDeadline);

    transfers->running.insert(wakeup);
    Transfer* const raw = transfer.get();
    transfers->multi.add(transfer->easy, [raw, wakeup](CURLcode result) {
        raw->result = result;
        wakeup->fire(finished);
    });
    // The stop may come from any thread; the wakeup only resumes this coroutine on its own.
    const std::stop_callback onStop(stop, wakeWith(stopped));

    const int reason = co_await detail::resumption(wakeup);
    // Taking it out of curl closes the connection of an unfinished request, which is how the
    // server learns that nobody waits for the answer any longer.
    transfers->multi.remove(transfer->easy);
    transfers->running.erase(wakeup);
    transfer->idle.stop();
    transfer->deadline.stop();

    switch (reason) {
    case stopped:
    case clientGone: throw CancelledError();
    case stalled:
        throw TransportError(
            TransportError::Case::timedOut, "nothing was sent or received for " + std::to_string(limits.transferTimeout.count()) + " ms");
    case pastDeadline:
        throw TransportError(
            TransportError::Case::timedOut, "the request did not finish within " + std::to_string(limits.requestDeadline.count()) + " ms");
    default: break;
    }
    if (transfer->result != CURLE_OK || transfer->bodyTooLarge)
        throw failureOf(*transfer);
    long status = 0;
    curl_easy_getinfo(transfer->easy, CURLINFO_RESPONSE_CODE, &status);
    co_return HTTPResponse { static_cast<std::int64_t>(status), std::move(transfer->received) };
}

} // namespace vorlix
