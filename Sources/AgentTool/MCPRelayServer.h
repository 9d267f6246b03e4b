#pragma once

#include "Tools/CommandSocket/MCPCommandClient.h"

#include <optional>
#include <stop_token>
#include <string>

namespace vorlix {

// The MCP server "vorlix" that the agents start over standard input and output. It holds no
// tools: tools/list and tools/call go to the app through the command socket, one connection
// per request.
class MCPRelayServer {
public:
    static constexpr std::string_view serverName = "vorlix";
    static constexpr std::string_view serverVersion = "1.0.0";
    static constexpr std::string_view latestProtocolVersion = "2025-06-18";
    // A longer line from the agent is refused with a parse error instead of being buffered.
    static constexpr std::size_t maximumLineLength = 4 * 1024 * 1024;

    // The JSON-RPC answer to one line from the agent, or nothing for a notification or a
    // response. A failed relay is an error answer to that request alone.
    static Task<std::optional<std::string>> answer(std::string line, MCPCommandClient client, std::stop_token stop = {});
    // The answer to a line that was longer than maximumLineLength.
    static std::string oversizedLineAnswer();
};

// Serves standard input until it ends and every request has been answered; returns 0.
Task<int> runMCPRelayServer(std::stop_token stop = {});

} // namespace vorlix
