/*
 * Sends one JSON line over a new local socket connection and turns the answer line back into a
 * typed result. callTool and listTools go through perform, which needs a socket path and adds the
 * project ID and run secret; send does the transport and throws an error answer as toolError, and
 * expectCase then picks the kind of result the caller asked for.
 */
#include "Tools/CommandSocket/MCPCommandClient.h"

#include "Net/LocalSocket/LocalSocketChannel.h"

#include <cstdlib>

namespace vorlix {

std::string MCPCommandClientError::description() const
{
    switch (m_case) {
    case Case::toolError: return m_message;
    case Case::notConnected: return "MCP command client not connected (no VORLIX_MCP_SOCKET env var)";
    case Case::invalidResponse: return "Invalid response from agent server";
    }
    return {};
}

std::string MCPCommandClientError::caseName() const
{
    switch (m_case) {
    case Case::toolError: return m_message;
    case Case::notConnected: return "notConnected";
    case Case::invalidResponse: return "invalidResponse";
    }
    return {};
}

namespace {

// An unset variable gives nullopt, one set to nothing an empty string. The value is copied because
// a later change to the environment can invalidate getenv's pointer.
std::optional<std::string> environmentValue(const char* name)
{
    const char* value = std::getenv(name);
    if (!value)
        return std::nullopt;
    return std::string(value);
}

} // namespace

// A missing project ID becomes an empty string, which the server takes as no claim; a missing
// socket path stays nullopt, so that perform can refuse.
MCPCommandClient::MCPCommandClient()
    : MCPCommandClient(environmentValue("VORLIX_MCP_SOCKET"), environmentValue("VORLIX_PROJECT_ID").value_or(""),
          environmentValue(std::string(MCPRunSecrets::environmentVariable).c_str()))
{ }

MCPCommandClient::MCPCommandClient(
    std::optional<std::string> socketPath, std::string projectID, std::optional<std::string> runSecret, std::size_t maximumAnswerLength)
    : m_socketPath(std::move(socketPath))
    , m_projectID(std::move(projectID))
    , m_runSecret(std::move(runSecret))
    , m_maximumAnswerLength(maximumAnswerLength)
{ }

Task<MCPCommandServer::Response::Method> MCPCommandClient::perform(MCPCommandServer::Request::Method method, std::stop_token stop) const
{
    // perform is no coroutine: this exception leaves the call itself, through callTool or
    // listTools too, before there is a Task to await.
    if (!m_socketPath)
        throw MCPCommandClientError::notConnected();
    std::string line = JSONEncoder().encode(MCPCommandServer::Request { std::move(method), m_projectID, m_runSecret });
    line += '\n';
    return send(*m_socketPath, std::move(line), m_maximumAnswerLength, std::move(stop));
}

Task<MCPCommandServer::Response::Method> MCPCommandClient::send(
    std::string socketPath, std::string line, std::size_t maximumAnswerLength, std::stop_token stop)
{
    auto channel = LocalSocketChannel::connect(socketPath);
    auto sending = LocalSocketChannel::send(channel, std::move(line), stop);
    if (!co_await std::move(sending)) {
        channel->close();
        throw GenericError("The connection to the app was closed while sending");
    }
    std::string buffer;
    std::size_t end = std::string::npos;
    while (end == std::string::npos) {
        auto receiving = LocalSocketChannel::receive(channel, MCPCommandServer::readChunkSize, stop);
        auto chunk = co_await std::move(receiving);
        // The extra 1 is room for the line feed: with a limit of 10, 11 bytes may be buffered and
        // a twelfth is refused. A connection that ends before the line feed fails the same way.
        if (!chunk || buffer.size() + chunk->size() > maximumAnswerLength + 1) {
            channel->close();
            throw MCPCommandClientError::invalidResponse();
        }
        // The earlier bytes are known to hold no line feed, so only the new chunk is searched.
        const std::size_t searchFrom = buffer.size();
        buffer += *chunk;
        end = buffer.find('\n', searchFrom);
    }
    channel->close();
    auto response = JSONDecoder().decode<MCPCommandServer::Response>(std::string_view(buffer).substr(0, end));
    if (auto* message = std::get_if<std::string>(&response.value))
        throw MCPCommandClientError::toolError(*message);
    co_return std::get<MCPCommandServer::Response::success>(response.value).method;
}

namespace {

template<class Result>
Task<Result> expectCase(Task<MCPCommandServer::Response::Method> pending)
{
    auto method = co_await std::move(pending);
    // An answer of another kind, such as a tool list for callTool, counts as invalid.
    if (auto* result = std::get_if<Result>(&method.value))
        co_return std::move(*result);
    throw MCPCommandClientError::invalidResponse();
}

} // namespace

Task<MCPCallToolResult> MCPCommandClient::callTool(std::string name, JSON arguments, std::stop_token stop) const
{
    return expectCase<MCPCallToolResult>(perform(
        MCPCommandServer::Request::Method(MCPCallToolParameters { std::move(name), std::move(arguments), std::nullopt }), std::move(stop)));
}

Task<MCPListToolsResult> MCPCommandClient::listTools(std::stop_token stop) const
{
    return expectCase<MCPListToolsResult>(
        perform(MCPCommandServer::Request::Method(MCPCommandServer::Request::Method::listTools {}), std::move(stop)));
}

} // namespace vorlix
