#pragma once

#include "Base/Async/Resumption.h"
#include "Base/Async/Task.h"
#include "Base/Core/Data.h"
#include "Base/Files/UniqueFd.h"
#include "Net/HTTP/CurlMulti.h"
#include "Net/HTTP/HTTPRequest.h"
#include "Net/HTTP/URLSessionHTTPClient.h"

#include <QByteArray>
#include <QTimer>

#include <curl/curl.h>

#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

namespace vorlix {

// The transfers of one client, and the curl set that runs them.
struct CurlTransferSet {
    // Made at the first request, which is when curl is first loaded. Throws TransportError
    // when the HTTP library cannot be loaded.
    CurlMulti& multi();

    std::unordered_set<CurlTransfer*> running;
    // Set when the client goes: a request still waiting to start then never does.
    bool clientGone = false;

private:
    std::unique_ptr<CurlMulti> m_multi;
};

// One request in curl's hands, at a fixed address for curl's callbacks, read by one coroutine
// at a time on the thread that made it. Whoever holds the last reference ends it: an
// unfinished transfer is taken out of curl, which closes its connection, and that is how the
// server learns that nobody waits for the answer any longer.
class CurlTransfer {
public:
    using Limits = URLSessionHTTPClient::Limits;
    using Policy = URLSessionHTTPClient::Policy;

    // Where the body goes as it arrives.
    enum class Sink {
        memory, // kept whole
        stream, // handed out in pieces; curl is paused while a full buffer waits for its reader
        file, // a success's body into a new file beside the destination, any other in memory
    };

    // What ended a transfer before curl finished it; the first to happen wins.
    enum class Ending { none, stalled, pastDeadline, stopped, clientGone };

    // Everything is checked and set up before anything is sent: a request that cannot go out
    // (a bad address, a header that would add headers) throws TransportError here.
    static std::shared_ptr<CurlTransfer> make(std::shared_ptr<CurlTransferSet> set, const QUrl& url, const HTTPRequest& request,
        Limits limits, Policy policy, Sink sink, std::filesystem::path destination = {});
    ~CurlTransfer();
    CurlTransfer(const CurlTransfer&) = delete;
    CurlTransfer& operator=(const CurlTransfer&) = delete;

    void start();
    // Ends a transfer from outside curl; what waits on it wakes.
    void end(Ending ending);

    // Until the status and headers are in, or the transfer is over; its failure is thrown.
    static Task<> head(std::shared_ptr<CurlTransfer> self, std::stop_token stop = {});
    // Until the transfer is over; its failure is thrown.
    static Task<> finish(std::shared_ptr<CurlTransfer> self, std::stop_token stop = {});
    // The bytes buffered since the last call; nullopt when the body is complete.
    static Task<std::optional<Data>> nextPiece(std::shared_ptr<CurlTransfer> self, std::stop_token stop = {});

    std::int64_t statusCode() const;
    std::optional<std::string> headerValue(std::string_view name) const;
    Data takeBody() { return std::move(m_received); }
    // Moves a finished success's body file over the destination (an empty body makes an empty
    // file). Throws FileSystemError.
    void commitFile();

private:
    CurlTransfer(std::shared_ptr<CurlTransferSet> set, Limits limits, Policy policy, Sink sink, std::filesystem::path destination);

    static std::size_t receiveBody(char* data, std::size_t size, std::size_t count, void* context);
    static std::size_t receiveHeader(char* data, std::size_t size, std::size_t count, void* context);
    static std::size_t supplyBody(char* buffer, std::size_t size, std::size_t count, void* context);

    void configure(const QByteArray& url, const HTTPRequest& request);
    std::size_t acceptBody(const char* data, std::size_t length);
    bool openFile();
    bool writeToFile(const char* data, std::size_t length);
    void headerLine(std::string_view line);
    // Suspends until something happens to the transfer or the stop is requested.
    static Task<> change(std::shared_ptr<CurlTransfer> self, std::stop_token stop);
    void wake();
    void throwIfFailed() const;
    void resumeReceiving();
    void leaveCurl();
    void discardFile();

    std::shared_ptr<CurlTransferSet> m_set;
    Limits m_limits;
    Policy m_policy;
    Sink m_sink;
    CURL* m_easy = nullptr;
    curl_slist* m_headers = nullptr;
    bool m_inCurl = false;
    Data m_upload;
    std::size_t m_uploaded = 0;

    Data m_received;
    std::size_t m_bodySize = 0;
    bool m_bodyTooLarge = false;
    bool m_paused = false;

    std::vector<std::pair<std::string, std::string>> m_responseHeaders;
    bool m_headComplete = false;

    std::filesystem::path m_destination;
    std::filesystem::path m_temporary;
    UniqueFd m_file;
    std::exception_ptr m_fileFailure;
    // Decided at the first byte of the body, or at the end when there is none.
    std::optional<bool> m_bodyToFile;

    bool m_finished = false;
    CURLcode m_result = CURLE_OK;
    Ending m_ending = Ending::none;
    char m_errorText[CURL_ERROR_SIZE] = {};

    std::optional<Resumption> m_waiter;
    // Restarted whenever bytes move either way.
    QTimer m_idle;
    QTimer m_deadline;
};

} // namespace vorlix
