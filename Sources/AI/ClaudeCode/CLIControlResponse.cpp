#include "AI/ClaudeCode/CLIControlResponse.h"

namespace vorlix {

namespace {
CLIControlResponse makeResponse(std::string requestId, std::optional<CLIControlResponse::PermissionResult> result)
{
    CLIControlResponse answer;
    answer.response.requestId = std::move(requestId);
    answer.response.response = std::move(result);
    return answer;
}
} // namespace

CLIControlResponse CLIControlResponse::initializeSuccess(std::string requestId)
{
    return makeResponse(std::move(requestId), std::nullopt);
}

CLIControlResponse CLIControlResponse::allow(std::string requestId, JSON updatedInput)
{
    return makeResponse(std::move(requestId), PermissionResult { "allow", std::move(updatedInput), std::nullopt });
}

CLIControlResponse CLIControlResponse::allowWithAnswers(
    std::string requestId, const JSON& input, const std::map<std::string, std::string>& answers)
{
    JSON answerObject = JSON::object();
    for (const auto& [question, answer] : answers)
        answerObject[question] = answer;
    JSON updated = input;
    updated["answers"] = std::move(answerObject);
    return allow(std::move(requestId), std::move(updated));
}

CLIControlResponse CLIControlResponse::deny(std::string requestId, std::string message)
{
    return makeResponse(std::move(requestId), PermissionResult { "deny", std::nullopt, std::move(message) });
}

std::string CLIControlResponse::encoded() const
{
    JSONEncoder encoder;
    return encoder.encode(*this);
}

} // namespace vorlix
