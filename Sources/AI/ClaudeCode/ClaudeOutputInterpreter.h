#pragma once

#include "AI/Agent/AgentConnection.h"
#include "AI/ClaudeCode/CLIControlResponse.h"
#include "AI/ClaudeCode/ClaudeOutputParser.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorlix {

// Claude Code's stream-JSON output read for whoever drives the program: the parser's results,
// with the control protocol answered on the program's input. The initialisation request is
// acknowledged at once; a permission request is granted with its own input or handed over, as
// the policy says, and then answered through allow, answer or deny.
class ClaudeOutputInterpreter {
public:
    // Writes one encoded control response (without its line feed) to the program's input.
    using Write = std::function<void(std::string bytes)>;

    explicit ClaudeOutputInterpreter(Write write) : m_write(std::move(write)) { }

    // One line in order. Without a policy every permission request is granted.
    std::vector<AgentParseResult> interpret(std::string_view line, const AgentConnection::PermissionPolicy& policy);
    const std::optional<TurnResult>& latestTurnResult() const { return m_parser.latestTurnResult(); }

    void allow(const ToolPermissionRequest& request);
    void answer(const ToolPermissionRequest& request, const std::map<std::string, std::string>& answers);
    void deny(const ToolPermissionRequest& request, std::string reason);

private:
    void respond(const CLIControlResponse& response, std::string_view requestID);

    ClaudeOutputParser m_parser;
    Write m_write;
};

} // namespace vorlix
