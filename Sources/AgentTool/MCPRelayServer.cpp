#include "AgentTool/MCPRelayServer.h"

#include "Base/Async/AsyncStream.h"
#include "Base/Async/TaskHandle.h"
#include "Base/Async/Thread.h"
#include "Net/JSONRPC/JSONRPCError.h"

#include <list>
#include <thread>
#include <unistd.h>

namespace vorlix {

namespace {

using ErrorObject = JSONRPCMessage::ErrorObject;

constexpr std::string_view supportedProtocolVersions[] = { "2025-06-18", "2025-03-26", "2024-11-05" };

std::string resultLine(const JSONRPCMessage::ID& id, JSON result)
{
    return JSONRPCMessage(JSONRPCMessage::Response::success(id, std::move(result))).text();
}

std::string errorLine(std::optional<JSONRPCMessage::ID> id, ErrorObject error)
{
    return JSONRPCMessage(JSONRPCMessage::Response::failure(std::move(id), std::move(error))).text();
}

std::string describe(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const Error& error) {
        return error.description();
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) { }
    return "Unknown error";
}

JSON initializeResult(const JSON& params)
{
    std::string version(MCPRelayServer::latestProtocolVersion);
    if (params.is_object()) {
        auto requested = params.find("protocolVersion");
        if (requested != params.end() && requested->is_string()) {
            for (std::string_view supported : supportedProtocolVersions)
                if (*requested == supported)
                    version = std::string(supported);
        }
    }
    return JSON {
        { "protocolVersion", version },
        { "capabilities", { { "tools", JSON::object() } } },
        { "serverInfo", { { "name", MCPRelayServer::serverName }, { "version", MCPRelayServer::serverVersion } } },
    };
}

Task<JSON> relayListTools(MCPCommandClient client, std::stop_token stop)
{
    if (!client.isConnected())
        co_return JSON { { "tools", JSON::array() } };
    auto listing = client.listTools(stop);
    MCPListToolsResult result = co_await std::move(listing);
    co_return JSONEncoder().encodeToJSON(result);
}

Task<JSON> relayCallTool(MCPCommandClient client, std::string name, JSON arguments, std::stop_token stop)
{
    if (!client.isConnected())
        co_return JSONEncoder().encodeToJSON(MCPCallToolResult::text("App connection is not available", true));
    auto calling = client.callTool(std::move(name), std::move(arguments), stop);
    MCPCallToolResult result = co_await std::move(calling);
    co_return JSONEncoder().encodeToJSON(result);
}

} // namespace

std::string MCPRelayServer::oversizedLineAnswer()
{
    return errorLine(std::nullopt, { ErrorObject::parseError, "Parse error" });
}

Task<std::optional<std::string>> MCPRelayServer::answer(std::string line, MCPCommandClient client, std::stop_token stop)
{
    std::optional<JSONRPCMessage> message;
    try {
        message = JSONRPCMessage::parse(line);
    } catch (const JSONRPCError& error) {
        // A response that cannot be read is dropped like any other: answering it could start
        // two peers answering each other.
        if (error.errorCase() == JSONRPCError::Case::invalidResponse)
            co_return std::nullopt;
        co_return errorLine(error.id(), error.errorObject());
    }
    // Notifications ("notifications/initialized", cancellations) need no answer, and responses
    // (we send no requests) are dropped.
    const auto* request = message->request();
    if (!request)
        co_return std::nullopt;
    const JSONRPCMessage::ID id = request->id;
    const std::string name = request->method;
    const JSON params = request->params.value_or(JSON(nullptr));

    if (name == "initialize")
        co_return resultLine(id, initializeResult(params));
    if (name == "ping")
        co_return resultLine(id, JSON::object());
    if (name != "tools/list" && name != "tools/call")
        co_return errorLine(id, { ErrorObject::methodNotFound, "Method not found" });

    std::optional<JSON> result;
    std::exception_ptr failure;
    try {
        if (name == "tools/list") {
            auto relaying = relayListTools(client, stop);
            result = co_await std::move(relaying);
        } else {
            if (!params.is_object() || !params.contains("name") || !params["name"].is_string()
                || (params.contains("arguments") && !params["arguments"].is_object() && !params["arguments"].is_null()))
                co_return errorLine(id, { ErrorObject::invalidParams, "Invalid params" });
            JSON arguments = params.contains("arguments") && params["arguments"].is_object() ? params["arguments"] : JSON::object();
            auto relaying = relayCallTool(client, params["name"].get<std::string>(), std::move(arguments), stop);
            result = co_await std::move(relaying);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (isCancellation(failure))
            std::rethrow_exception(failure);
        const std::string detail = describe(failure);
        co_return errorLine(id, { ErrorObject::internalError, "Internal error: " + detail, JSON { { "detail", detail } } });
    }
    try {
        co_return resultLine(id, std::move(*result));
    } catch (const std::exception& error) {
        const std::string detail = error.what();
        co_return errorLine(id, { ErrorObject::internalError, "Internal error: " + detail, JSON { { "detail", detail } } });
    }
}

namespace {

struct InputLine {
    std::string text;
    bool tooLong = false;
};

void writeOutputLine(std::string line)
{
    line += '\n';
    std::size_t written = 0;
    while (written < line.size()) {
        const ssize_t n = ::write(STDOUT_FILENO, line.data() + written, line.size() - written);
        if (n <= 0)
            return; // the agent went away; its input ends next
        written += static_cast<std::size_t>(n);
    }
}

// Blocking reads of standard input on a thread of its own, handed over line by line.
void readStandardInput(AsyncStream<InputLine>::Continuation lines)
{
    std::string buffer;
    bool discarding = false;
    char chunk[65536];
    while (true) {
        const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        std::string_view piece(chunk, static_cast<std::size_t>(n));
        while (!piece.empty()) {
            const auto end = piece.find('\n');
            const std::string_view part = piece.substr(0, end);
            if (!discarding) {
                buffer.append(part);
                if (buffer.size() > MCPRelayServer::maximumLineLength) {
                    buffer.clear();
                    buffer.shrink_to_fit();
                    discarding = true;
                    lines.yield(InputLine { {}, true });
                }
            }
            if (end == std::string_view::npos)
                break;
            if (!discarding && !buffer.empty())
                lines.yield(InputLine { std::move(buffer), false });
            buffer.clear();
            discarding = false;
            piece.remove_prefix(end + 1);
        }
    }
    // A last line without its line feed still counts.
    if (!discarding && !buffer.empty())
        lines.yield(InputLine { std::move(buffer), false });
    lines.finish();
}

Task<> answerAndWrite(std::string line, MCPCommandClient client, std::stop_token stop)
{
    auto answering = MCPRelayServer::answer(std::move(line), std::move(client), stop);
    auto answer = co_await std::move(answering);
    if (answer)
        writeOutputLine(std::move(*answer));
}

} // namespace

Task<int> runMCPRelayServer(std::stop_token stop)
{
    const MCPCommandClient client;
    auto [lines, continuation] = AsyncStream<InputLine>::makeStream();
    // Blocked in read() until the input ends; it owns nothing but its end of the stream, so it
    // may outlive this loop when the loop is stopped first.
    Thread::detached([input = continuation]() mutable { readStandardInput(std::move(input)); });
    std::list<TaskHandle> requests;
    while (true) {
        auto nextLine = lines.next(stop);
        auto line = co_await std::move(nextLine);
        if (!line)
            break;
        requests.remove_if([](const TaskHandle& handle) { return handle.isFinished(); });
        if (line->tooLong) {
            writeOutputLine(MCPRelayServer::oversizedLineAnswer());
            continue;
        }
        requests.emplace_back(
            [client, text = std::move(line->text)](std::stop_token requestStop) { return answerAndWrite(text, client, requestStop); });
    }
    // Input has ended: answer what is still in flight, then end.
    for (auto& request : requests) {
        try {
            auto finishing = request.result();
            co_await std::move(finishing);
        } catch (...) { }
    }
    co_return 0;
}

} // namespace vorlix
