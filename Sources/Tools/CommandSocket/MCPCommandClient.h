#pragma once

#include "Tools/CommandSocket/MCPCommandServer.h"

#include <optional>
#include <stop_token>
#include <string>

namespace vorlix {

class MCPCommandClientError : public Error {
public:
    enum class Case { toolError, notConnected, invalidResponse };

    static MCPCommandClientError toolError(std::string message) { return MCPCommandClientError(Case::toolError, std::move(message)); }
    static MCPCommandClientError notConnected() { return MCPCommandClientError(Case::notConnected, {}); }
    static MCPCommandClientError invalidResponse() { return MCPCommandClientError(Case::invalidResponse, {}); }

    Case errorCase() const { return m_case; }
    // The application's message of a toolError.
    const std::string& message() const { return m_message; }
    std::string description() const override;
    // How the case reads printed as a value: its name, or the message of a toolError.
    std::string caseName() const;

private:
    MCPCommandClientError(Case errorCase, std::string message) : m_case(errorCase), m_message(std::move(message)) { }
    Case m_case;
    std::string m_message;
};

// vorlix-mcp's end of the command socket. Every request gets a connection of its own:
// connect, one line out, one line back, close.
class MCPCommandClient {
public:
    // An answer line longer than this is refused rather than buffered without end.
    static constexpr std::size_t defaultMaximumAnswerLength = 64 * 1024 * 1024;

    // Reads VORLIX_MCP_SOCKET, VORLIX_PROJECT_ID and the run secret once. Opens nothing.
    MCPCommandClient();
    // Without a run secret the application refuses every request.
    MCPCommandClient(std::optional<std::string> socketPath, std::string projectID, std::optional<std::string> runSecret,
        std::size_t maximumAnswerLength = defaultMaximumAnswerLength);

    bool isConnected() const { return m_socketPath.has_value(); }
    const std::optional<std::string>& socketPath() const { return m_socketPath; }
    const std::string& projectID() const { return m_projectID; }

    Task<MCPCommandServer::Response::Method> perform(MCPCommandServer::Request::Method method, std::stop_token stop = {}) const;
    Task<MCPCallToolResult> callTool(std::string name, JSON arguments, std::stop_token stop = {}) const;
    Task<MCPListToolsResult> listTools(std::stop_token stop = {}) const;

private:
    static Task<MCPCommandServer::Response::Method> send(
        std::string socketPath, std::string line, std::size_t maximumAnswerLength, std::stop_token stop);

    std::optional<std::string> m_socketPath;
    std::string m_projectID;
    std::optional<std::string> m_runSecret;
    std::size_t m_maximumAnswerLength;
};

} // namespace vorlix
