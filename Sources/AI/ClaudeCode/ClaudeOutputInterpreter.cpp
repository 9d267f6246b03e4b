/*
 * Turns one output line into at most one result and settles on its own the control requests it
 * can. An initialisation or a granted permission ends in a response and an empty vector; a request
 * the policy does not allow is returned, to be settled later through allow, answer or deny. Each
 * response goes through respond, which encodes it and passes the bytes to m_write.
 */
#include "AI/ClaudeCode/ClaudeOutputInterpreter.h"

#include "AI/ClaudeCode/CLIControlResponse.h"
#include "AI/Model/AILogger.h"

namespace vorlix {

std::vector<AgentParseResult> ClaudeOutputInterpreter::interpret(std::string_view line, const AgentConnection::PermissionPolicy& policy)
{
    AgentParseResult result = m_parser.parse(line);
    if (const auto* initialize = result.as<AgentParseResult::ControlInitialize>()) {
        respond(CLIControlResponse::initializeSuccess(initialize->requestId), initialize->requestId);
        return {};
    }
    if (const auto* request = result.as<AgentParseResult::ControlRequest>()) {
        const auto decision = policy ? policy(request->request) : AgentConnection::PermissionDecision::allow;
        if (decision == AgentConnection::PermissionDecision::allow) {
            allow(request->request);
            return {};
        }
    }
    if (result.is<AgentParseResult::None>())
        return {};
    // A permission request that was not granted also leaves here, with nothing written yet: the
    // caller owes it an answer.
    return { std::move(result) };
}

void ClaudeOutputInterpreter::allow(const ToolPermissionRequest& request)
{
    respond(CLIControlResponse::allow(request.requestId, request.input), request.requestId);
}

void ClaudeOutputInterpreter::answer(const ToolPermissionRequest& request, const std::map<std::string, std::string>& answers)
{
    respond(CLIControlResponse::allowWithAnswers(request.requestId, request.input, answers), request.requestId);
}

void ClaudeOutputInterpreter::deny(const ToolPermissionRequest& request, std::string reason)
{
    respond(CLIControlResponse::deny(request.requestId, std::move(reason)), request.requestId);
}

void ClaudeOutputInterpreter::respond(const CLIControlResponse& response, std::string_view requestID)
{
    std::string bytes;
    try {
        bytes = response.encoded();
    } catch (const std::exception& error) {
        // The agent gets nothing rather than a broken line: it asks again or goes on without it.
        aiLogger().error("The answer to control request {} could not be encoded: {}", requestID, error.what());
        return;
    }
    // Reached only with a fully encoded response, so a failed encoding never writes part of one.
    m_write(std::move(bytes));
}

} // namespace vorlix
