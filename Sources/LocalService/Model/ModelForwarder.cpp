/*
 * Carries a model request to the provider set for its API and streams the answer back through the
 * caller's writer. `forward` checks the path, builds the provider's URL, swaps the credentials and
 * starts a task, in which `forwardOnce` does the network work. The task owns its request and
 * shares the writer, but borrows the HTTP client, which the first forward creates and later ones
 * reuse, so the client must outlive the tasks. A provider has to be set before `forward` is
 * called, which `forwards` tells.
 */
#include "LocalService/Model/ModelForwarder.h"

#include "Base/Core/Error.h"
#include "Base/JSON/JSONCodec.h"
#include "Base/JSON/JSONWriter.h"
#include "Base/Logging/Logger.h"
#include "Base/Text/Text.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>
#include <vector>

namespace vorlix {

namespace {

const Logger& forwarderLogger()
{
    static const Logger shared("LocalService", "ModelForwarder");
    return shared;
}

// Not sent on: the account's credentials, and what belongs to the connection to this service
// rather than to the request (curl frames the body and decodes nothing it is not asked to).
bool isKeptBack(const std::string& name)
{
    // Both credential headers are dropped whichever API is used: `forward` sets one of them anew,
    // and the other would otherwise still carry the account's credential.
    static constexpr std::array<std::string_view, 10> names { "authorization", "x-api-key", "x-vorlix-session-token", "cookie", "host",
        "content-length", "connection", "transfer-encoding", "accept-encoding", "expect" };
    return std::any_of(names.begin(), names.end(), [&](std::string_view kept) { return equalsIgnoringCase(kept, name); });
}

// What the agent reads of a provider's answer besides its body.
constexpr std::array<const char*, 5> answerHeaders { "Content-Type", "request-id", "x-request-id", "retry-after", "openai-processing-ms" };

bool containsIgnoringCase(std::string_view text, std::string_view part)
{
    return std::search(text.begin(), text.end(), part.begin(), part.end(), [](char a, char b) {
        // `std::tolower` is undefined for negative values, which bytes above 0x7F are where `char`
        // is signed.
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    }) != text.end();
}

void writeWhole(HTTPResponseWriter& writer, int status, const std::string& body)
{
    writer.writeHead(status, { { "Content-Type", "application/json" }, { "Content-Length", std::to_string(body.size()) } },
        HTTPServerResponse::Framing::ContentLength);
    writer.write(body);
    writer.finish();
}

std::string providerError(const std::string& type, const std::string& message)
{
    return writeJSON(JSON { { "type", "error" }, { "error", JSON { { "type", type }, { "message", message } } } });
}

QUrl providerURL(const ModelForwarder::Provider& provider, const std::string& path, const HTTPServerRequest& request)
{
    QString base = provider.baseURL.toString(QUrl::FullyEncoded);
    if (base.endsWith('/'))
        base.chop(1);
    QString target = base + QString::fromStdString(path);
    if (!request.query.empty())
        target += '?' + QString::fromStdString(request.query);
    // Strict mode makes malformed text an invalid URL; the tolerant default would mend it and so
    // alter the path already checked.
    return QUrl(target, QUrl::StrictMode);
}

// The parameters are taken by value because the coroutine outlives the call that starts it;
// `client` is a bare pointer that the forwarder keeps alive.
Task<> forwardOnce(URLSessionHTTPClient* client, HTTPRequest upstream, std::shared_ptr<HTTPResponseWriter> writer, std::stop_token stop)
{
    std::optional<URLSessionHTTPClient::ResponseStream> answer;
    try {
        // No head has been written yet, so a failure here can still be answered with a status of
        // its own.
        answer.emplace(co_await client->stream(std::move(upstream), stop));
    } catch (const std::exception& error) {
        // A cancelled task rethrows and writes nothing, so stopping is not reported as a provider
        // failure.
        if (isCancellation(std::current_exception()))
            throw;
        forwarderLogger().error("The model provider could not be reached: {}", error.what());
        writeWhole(*writer, 502, providerError("api_error", std::string("The model provider could not be reached: ") + error.what()));
        co_return;
    }
    HTTPServerHeaders headers;
    for (const char* name : answerHeaders) {
        if (auto value = answer->headerValue(name))
            headers.emplace_back(name, *value);
    }
    // The provider's status passes unchanged, errors too: a 429 reaches the agent with its
    // "retry-after".
    writer->writeHead(int(answer->statusCode()), std::move(headers));
    try {
        while (auto piece = co_await answer->next(stop)) {
            // Looked at once per piece, so an agent that has gone ends the forward when the next
            // piece arrives.
            if (!writer->isConnected())
                co_return;
            writer->write(std::string_view(reinterpret_cast<const char*>(piece->data()), piece->size()));
        }
    } catch (const std::exception& error) {
        if (isCancellation(std::current_exception()))
            throw;
        // The agent sees the answer broken off, as it would have from the provider.
        forwarderLogger().error("The model provider's answer broke off: {}", error.what());
        // The head is already out, so the status can't change any more, and `finish` would pass a
        // partial answer off as complete.
        writer->cut();
        co_return;
    }
    writer->finish();
}

} // namespace

// Resolves the path segment by segment: "/v1/x/%2e%2e/messages" keeps "v1" and "x", drops "x" at
// the encoded "..", and gives "/v1/messages". "/v1/../../a" finds nothing left to drop at the
// second ".." and gives none.
std::optional<std::string> ModelForwarder::pathBelowProvider(const std::string& path)
{
    if (!path.starts_with('/'))
        return std::nullopt;
    std::vector<std::string_view> kept;
    const std::string_view rest = std::string_view(path).substr(1);
    std::size_t start = 0;
    bool endsInFolder = false;
    while (true) {
        const auto end = rest.find('/', start);
        const std::string_view segment = rest.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        // A slash or backslash written so that it is not one here may be one at the provider.
        if (segment.find('\\') != std::string_view::npos || containsIgnoringCase(segment, "%2f") || containsIgnoringCase(segment, "%5c"))
            return std::nullopt;
        // A copy with the encoded dots decoded, used just to recognise "." and ".."; the segment
        // is kept as it was written, so its other escapes survive.
        std::string dots;
        for (std::size_t at = 0; at < segment.size();) {
            if (segment.size() - at >= 3 && containsIgnoringCase(segment.substr(at, 3), "%2e")) {
                dots += '.';
                at += 3;
            } else {
                dots += segment[at++];
            }
        }
        endsInFolder = dots == "." || dots == "..";
        if (dots == "..") {
            if (kept.empty())
                return std::nullopt;
            kept.pop_back();
        } else if (dots != ".") {
            kept.push_back(segment);
        }
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    std::string normalised;
    for (const auto segment : kept) {
        normalised += '/';
        normalised.append(segment);
    }
    // A path that ends in a dot segment names a folder: "/v1/messages/.." becomes "/v1/", and "/."
    // becomes "/".
    if (normalised.empty() || endsInFolder)
        normalised += "/";
    return normalised;
}

ModelForwarder::~ModelForwarder()
{
    // Lets go of the tasks before `m_client`, whose address they hold.
    m_forwards.clear();
}

void ModelForwarder::setProvider(API api, Provider provider)
{
    (api == API::messages ? m_messages : m_responses) = std::move(provider);
}

bool ModelForwarder::forwards(API api) const
{
    return (api == API::messages ? m_messages : m_responses).has_value();
}

void ModelForwarder::forward(API api, HTTPServerRequest request, std::shared_ptr<HTTPResponseWriter> writer)
{
    const Provider& provider = *(api == API::messages ? m_messages : m_responses);
    if (!m_client) {
        URLSessionHTTPClient::Limits limits;
        // A turn's answer streams for as long as the model writes.
        limits.requestDeadline = URLSessionHTTPClient::noDeadline;
        limits.transferTimeout = std::chrono::minutes(10);
        m_client = std::make_unique<URLSessionHTTPClient>(limits);
    }
    // The provider's key goes only below the provider's own URL: a path that climbs out of it
    // is refused, one that wanders and comes back is sent as the provider would read it.
    const auto path = pathBelowProvider(request.path);
    if (!path) {
        writeWhole(*writer, 400, providerError("invalid_request_error", "The path leaves the model provider's address"));
        return;
    }
    HTTPRequest upstream;
    upstream.method = request.method;
    upstream.url = providerURL(provider, *path, request);
    // A POST without content still gets a body, an empty one; other methods without content get
    // none.
    if (!request.body.empty() || request.method == "POST")
        upstream.body = Data(request.body.begin(), request.body.end());
    for (const auto& [name, value] : request.headers) {
        if (!isKeptBack(name))
            upstream.headerFields[name] = value;
    }
    if (api == API::messages)
        upstream.headerFields["x-api-key"] = provider.key;
    else
        upstream.headerFields["Authorization"] = "Bearer " + provider.key;
    // Drops the handles of finished forwards here, as nothing else does while the forwarder lives;
    // otherwise the list would grow with each request.
    m_forwards.remove_if([](const TaskHandle& handle) { return handle.isFinished(); });
    URLSessionHTTPClient* client = m_client.get();
    // The captures are moved on into the coroutine, so the lambda is good for one run.
    m_forwards.emplace_back([client, upstream = std::move(upstream), writer = std::move(writer)](std::stop_token stop) mutable {
        return forwardOnce(client, std::move(upstream), std::move(writer), std::move(stop));
    });
}

} // namespace vorlix
