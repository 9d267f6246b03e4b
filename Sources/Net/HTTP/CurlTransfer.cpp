#include "Net/HTTP/CurlTransfer.h"

#include "Base/Core/Error.h"
#include "Base/Files/FileSystemError.h"
#include "Net/HTTP/CurlLibrary.h"
#include "Net/HTTP/TransportError.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <stdlib.h>
#include <unistd.h>

namespace vorlix {

namespace {

bool holdsLineBreakOrNul(const std::string& text)
{
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos;
}

char asciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// Header names are ASCII, and compared without case.
bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) { return asciiLower(x) == asciiLower(y); });
}

std::string_view trimmed(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// The header lines curl sends besides its own Host, Accept and Content-Length.
curl_slist* headerLines(const HTTPRequest& request)
{
    std::vector<std::pair<std::string, std::string>> headers;
    for (const auto& [name, value] : request.headerFields) {
        // A value from outside (a token, a header the user entered) must not add headers.
        if (name.empty() || holdsLineBreakOrNul(name) || holdsLineBreakOrNul(value) || name.find(':') != std::string::npos)
            throw TransportError(TransportError::Case::other, "a header name or value holds a line break or NUL, or a name a colon");
        const auto existing
            = std::find_if(headers.begin(), headers.end(), [&name = name](const auto& header) { return equalsIgnoringCase(header.first, name); });
        if (existing != headers.end())
            existing->second += ", " + value;
        else
            headers.emplace_back(name, value);
    }
    const bool namesContentType
        = std::any_of(headers.begin(), headers.end(), [](const auto& h) { return equalsIgnoringCase(h.first, "Content-Type"); });
    curl_slist* lines = nullptr;
    const auto append = [&lines](const std::string& line) {
        curl_slist* longer = curl().slistAppend(lines, line.c_str());
        if (!longer) {
            curl().slistFreeAll(lines);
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

void setOption(CURL* easy, CURLoption option, auto value)
{
    if (curl().easySetopt(easy, option, value) != CURLE_OK)
        throw TransportError(TransportError::Case::other, "libcurl refused a request setting");
}

int fsyncRetrying(int fd)
{
    int result;
    do
        result = ::fsync(fd);
    while (result < 0 && errno == EINTR);
    return result;
}

} // namespace

CurlMulti& CurlTransferSet::multi()
{
    if (!m_multi)
        m_multi = std::make_unique<CurlMulti>();
    return *m_multi;
}

std::shared_ptr<CurlTransfer> CurlTransfer::make(std::shared_ptr<CurlTransferSet> set, const QUrl& url, const HTTPRequest& request,
    Limits limits, Policy policy, Sink sink, std::filesystem::path destination)
{
    // Before anything of curl's is touched: this is where a missing library is found.
    set->multi();
    std::shared_ptr<CurlTransfer> transfer(new CurlTransfer(std::move(set), limits, policy, sink, std::move(destination)));
    transfer->m_headers = headerLines(request);
    if (request.body)
        transfer->m_upload = *request.body;
    transfer->m_easy = curl().easyInit();
    if (!transfer->m_easy)
        throw TransportError(TransportError::Case::other, "libcurl could not create a request");
    transfer->configure(url.toEncoded(), request);
    return transfer;
}

CurlTransfer::CurlTransfer(std::shared_ptr<CurlTransferSet> set, Limits limits, Policy policy, Sink sink, std::filesystem::path destination)
    : m_set(std::move(set))
    , m_limits(limits)
    , m_policy(policy)
    , m_sink(sink)
    , m_destination(std::move(destination))
{
    m_idle.setSingleShot(true);
    m_deadline.setSingleShot(true);
    QObject::connect(&m_idle, &QTimer::timeout, &m_idle, [this] { end(Ending::stalled); });
    QObject::connect(&m_deadline, &QTimer::timeout, &m_deadline, [this] { end(Ending::pastDeadline); });
}

CurlTransfer::~CurlTransfer()
{
    leaveCurl();
    discardFile();
    if (m_easy)
        curl().easyCleanup(m_easy);
    if (m_headers)
        curl().slistFreeAll(m_headers);
}

// Everything about the request except the callbacks' own state.
void CurlTransfer::configure(const QByteArray& url, const HTTPRequest& request)
{
    CURL* easy = m_easy;
    setOption(easy, CURLOPT_URL, url.constData());
    setOption(easy, CURLOPT_PROTOCOLS_STR, m_policy.localFiles == URLSessionHTTPClient::LocalFiles::read ? "http,https,file" : "http,https");
    setOption(easy, CURLOPT_NOSIGNAL, 1L);
    // Straight to the service, never through a proxy named in the environment, as the
    // application's other connections go.
    setOption(easy, CURLOPT_PROXY, "");
    if (m_policy.redirects == URLSessionHTTPClient::Redirects::followedOverHTTP) {
        setOption(easy, CURLOPT_FOLLOWLOCATION, 1L);
        setOption(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        setOption(easy, CURLOPT_MAXREDIRS, URLSessionHTTPClient::maximumRedirects);
    } else {
        setOption(easy, CURLOPT_FOLLOWLOCATION, 0L);
    }
    // A connection of its own for every request: curl sends a request again when a reused
    // connection turns out to be closed, and a request must reach the service only once. No
    // rewind callback either, so curl cannot replay a body for any other reason.
    setOption(easy, CURLOPT_FRESH_CONNECT, 1L);
    setOption(easy, CURLOPT_FORBID_REUSE, 1L);
    setOption(easy, CURLOPT_ACCEPT_ENCODING, "");
    const auto largestDeclared = static_cast<std::size_t>(std::numeric_limits<curl_off_t>::max());
    setOption(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(std::min(m_limits.maximumBodySize, largestDeclared)));
    setOption(easy, CURLOPT_ERRORBUFFER, m_errorText);
    setOption(easy, CURLOPT_WRITEFUNCTION, &CurlTransfer::receiveBody);
    setOption(easy, CURLOPT_WRITEDATA, this);
    setOption(easy, CURLOPT_HEADERFUNCTION, &CurlTransfer::receiveHeader);
    setOption(easy, CURLOPT_HEADERDATA, this);
    setOption(easy, CURLOPT_HTTPHEADER, m_headers);

    if (request.body) {
        setOption(easy, CURLOPT_POST, 1L);
        setOption(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(m_upload.size()));
        setOption(easy, CURLOPT_READFUNCTION, &CurlTransfer::supplyBody);
        setOption(easy, CURLOPT_READDATA, this);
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

void CurlTransfer::start()
{
    m_set->running.insert(this);
    m_inCurl = true;
    m_idle.start(m_limits.transferTimeout);
    if (m_limits.requestDeadline != URLSessionHTTPClient::noDeadline)
        m_deadline.start(m_limits.requestDeadline);
    m_set->multi().add(m_easy, [this](CURLcode result) {
        m_finished = true;
        m_result = result;
        m_idle.stop();
        m_deadline.stop();
        wake();
    });
}

void CurlTransfer::end(Ending ending)
{
    if (m_ending != Ending::none || m_finished)
        return;
    m_ending = ending;
    m_idle.stop();
    m_deadline.stop();
    leaveCurl();
    wake();
}

void CurlTransfer::leaveCurl()
{
    if (m_inCurl) {
        m_inCurl = false;
        m_set->multi().remove(m_easy);
    }
    m_set->running.erase(this);
}

std::size_t CurlTransfer::receiveBody(char* data, std::size_t size, std::size_t count, void* context)
{
    return static_cast<CurlTransfer*>(context)->acceptBody(data, size * count);
}

std::size_t CurlTransfer::acceptBody(const char* data, std::size_t length)
{
    if (!m_headComplete) {
        m_headComplete = true;
        wake();
    }
    if (length > m_limits.maximumBodySize - m_bodySize) {
        m_bodyTooLarge = true;
        // Anything short of the full length makes curl end the transfer.
        return length == 0 ? 1 : 0;
    }
    if (m_sink == Sink::stream && m_received.size() >= URLSessionHTTPClient::streamBufferSize) {
        // curl keeps these bytes and hands them over again once the reader has caught up; a
        // peer held back by a slow reader is not a stalled one.
        m_paused = true;
        m_idle.stop();
        return CURL_WRITEFUNC_PAUSE;
    }
    if (m_sink == Sink::file) {
        if (!m_bodyToFile) {
            const auto status = statusCode();
            m_bodyToFile = status >= 200 && status <= 299;
        }
        if (*m_bodyToFile && !writeToFile(data, length))
            return 0;
    }
    if (m_sink != Sink::file || !*m_bodyToFile) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(data);
        m_received.insert(m_received.end(), bytes, bytes + length);
    }
    m_bodySize += length;
    m_idle.start();
    if (m_sink == Sink::stream)
        wake();
    return length;
}

std::size_t CurlTransfer::receiveHeader(char* data, std::size_t size, std::size_t count, void* context)
{
    auto& transfer = *static_cast<CurlTransfer*>(context);
    transfer.m_idle.start();
    transfer.headerLine(std::string_view(data, size * count));
    return size * count;
}

void CurlTransfer::headerLine(std::string_view line)
{
    // Each answer's head starts with its status line; only the last answer's headers count.
    if (line.starts_with("HTTP/")) {
        m_responseHeaders.clear();
        return;
    }
    const std::string_view text = trimmed(line);
    if (!text.empty()) {
        const auto colon = text.find(':');
        if (colon != std::string_view::npos)
            m_responseHeaders.emplace_back(std::string(trimmed(text.substr(0, colon))), std::string(trimmed(text.substr(colon + 1))));
        return;
    }
    const auto status = statusCode();
    // An interim answer, or a redirect curl is about to follow, is not the answer.
    if (status >= 100 && status <= 199)
        return;
    if (m_policy.redirects == URLSessionHTTPClient::Redirects::followedOverHTTP && status >= 300 && status <= 399 && headerValue("Location"))
        return;
    if (!m_headComplete) {
        m_headComplete = true;
        wake();
    }
}

std::size_t CurlTransfer::supplyBody(char* buffer, std::size_t size, std::size_t count, void* context)
{
    auto& transfer = *static_cast<CurlTransfer*>(context);
    const std::size_t length = std::min(size * count, transfer.m_upload.size() - transfer.m_uploaded);
    std::copy_n(transfer.m_upload.begin() + static_cast<std::ptrdiff_t>(transfer.m_uploaded), length, buffer);
    transfer.m_uploaded += length;
    if (length > 0)
        transfer.m_idle.start();
    return length;
}

std::int64_t CurlTransfer::statusCode() const
{
    long status = 0;
    curl().easyGetinfo(m_easy, CURLINFO_RESPONSE_CODE, &status);
    return static_cast<std::int64_t>(status);
}

std::optional<std::string> CurlTransfer::headerValue(std::string_view name) const
{
    std::optional<std::string> value;
    for (const auto& [key, text] : m_responseHeaders) {
        if (!equalsIgnoringCase(key, name))
            continue;
        value = value ? *value + ", " + text : text;
    }
    return value;
}

bool CurlTransfer::openFile()
{
    if (m_file)
        return true;
    // Beside the destination, so that moving it there is a rename within one file system.
    // Appended piece by piece: g++ 12 at -O3 takes "." + name for a copy past the largest
    // object and fails the Release build (-Wstringop-overflow).
    std::string name = ".";
    name += m_destination.filename().string();
    name += ".download-XXXXXX";
    std::string pattern = (m_destination.parent_path() / name).string();
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) {
        m_fileFailure = std::make_exception_ptr(FileSystemError("create a file beside", m_destination, errno));
        return false;
    }
    m_file.reset(fd);
    m_temporary = pattern;
    return true;
}

bool CurlTransfer::writeToFile(const char* data, std::size_t length)
{
    if (!openFile())
        return false;
    while (length > 0) {
        const ssize_t written = ::write(m_file.get(), data, length);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            m_fileFailure = std::make_exception_ptr(FileSystemError("write", m_temporary, errno));
            return false;
        }
        data += written;
        length -= static_cast<std::size_t>(written);
    }
    return true;
}

void CurlTransfer::commitFile()
{
    if (!openFile())
        std::rethrow_exception(m_fileFailure);
    if (fsyncRetrying(m_file.get()) < 0 || m_file.close() < 0)
        throw FileSystemError("write", m_temporary, errno);
    if (::rename(m_temporary.c_str(), m_destination.c_str()) < 0)
        throw FileSystemError("move into place", m_destination, errno);
    m_temporary.clear();
    // The rename itself survives a crash once the folder is flushed; some file systems refuse
    // to flush a folder, and the body is in place either way.
    const std::filesystem::path folder = m_destination.parent_path().empty() ? "." : m_destination.parent_path();
    UniqueFd directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory)
        fsyncRetrying(directory.get());
}

void CurlTransfer::discardFile()
{
    m_file.reset();
    if (!m_temporary.empty()) {
        ::unlink(m_temporary.c_str());
        m_temporary.clear();
    }
}

void CurlTransfer::wake()
{
    if (auto waiter = std::exchange(m_waiter, std::nullopt))
        waiter->fire();
}

void CurlTransfer::resumeReceiving()
{
    if (!m_paused || !m_inCurl || m_finished)
        return;
    m_paused = false;
    m_idle.start();
    // curl may hand over the bytes it kept right here, inside this call.
    curl().easyPause(m_easy, CURLPAUSE_CONT);
}

Task<> CurlTransfer::change(std::shared_ptr<CurlTransfer> self, std::stop_token stop)
{
    if (!stop.stop_requested()) {
        Resumption wakeup;
        self->m_waiter = wakeup;
        {
            // The stop may come from any thread; the wakeup only resumes this coroutine on its own.
            const std::stop_callback onStop(stop, [wakeup] { wakeup.fire(); });
            co_await wakeup;
        }
        if (self->m_waiter == wakeup)
            self->m_waiter.reset();
    }
    if (stop.stop_requested()) {
        self->end(Ending::stopped);
        throw CancelledError();
    }
}

void CurlTransfer::throwIfFailed() const
{
    switch (m_ending) {
    case Ending::stopped:
    case Ending::clientGone: throw CancelledError();
    case Ending::stalled:
        throw TransportError(
            TransportError::Case::timedOut, "nothing was sent or received for " + std::to_string(m_limits.transferTimeout.count()) + " ms");
    case Ending::pastDeadline:
        throw TransportError(
            TransportError::Case::timedOut, "the request did not finish within " + std::to_string(m_limits.requestDeadline.count()) + " ms");
    case Ending::none: break;
    }
    if (!m_finished || (m_result == CURLE_OK && !m_bodyTooLarge))
        return;
    if (m_fileFailure)
        std::rethrow_exception(m_fileFailure);
    if (m_bodyTooLarge)
        throw TransportError(TransportError::Case::dataLengthExceedsMaximum,
            "the answer is larger than " + std::to_string(m_limits.maximumBodySize) + " bytes");
    long osErrno = 0;
    curl().easyGetinfo(m_easy, CURLINFO_OS_ERRNO, &osErrno);
    throw TransportError(codeOf(m_result, osErrno), m_errorText[0] ? m_errorText : curl().easyStrerror(m_result));
}

Task<> CurlTransfer::head(std::shared_ptr<CurlTransfer> self, std::stop_token stop)
{
    while (!self->m_headComplete && !self->m_finished && self->m_ending == Ending::none)
        co_await change(self, stop);
    // A body that breaks off after the head is the reader's to hear of, after what came before.
    if (!self->m_headComplete || self->m_ending != Ending::none)
        self->throwIfFailed();
}

Task<> CurlTransfer::finish(std::shared_ptr<CurlTransfer> self, std::stop_token stop)
{
    while (!self->m_finished && self->m_ending == Ending::none)
        co_await change(self, stop);
    self->throwIfFailed();
}

Task<std::optional<Data>> CurlTransfer::nextPiece(std::shared_ptr<CurlTransfer> self, std::stop_token stop)
{
    for (;;) {
        if (!self->m_received.empty()) {
            Data piece = std::exchange(self->m_received, Data());
            self->resumeReceiving();
            co_return piece;
        }
        if (self->m_finished || self->m_ending != Ending::none) {
            self->throwIfFailed();
            co_return std::nullopt;
        }
        co_await change(self, stop);
    }
}

} // namespace vorlix
