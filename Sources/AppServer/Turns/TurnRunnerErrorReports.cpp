// Which agent errors reach the crash reporter, and the text a failed turn shows.
#include "AppServer/Turns/TurnRunner.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace vorlix {

std::string TurnRunner::agentErrorText(std::string_view message, const std::optional<std::string>& errorType)
{
    if (!errorType)
        return std::string(message);
    return "[" + *errorType + "] " + std::string(message);
}

bool TurnRunner::shouldReportAgentError(std::string_view text)
{
    // The service's own code for spent credits is matched as it is spelled; everything else
    // in any letter case, since agents word these failures in many ways.
    if (text.find("insufficient_credits_error") != std::string_view::npos)
        return false;
    std::string lowered(text);
    std::transform(lowered.begin(), lowered.end(), lowered.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    static constexpr std::array<std::string_view, 5> expected { "insufficient credits", "[network_error]", "internet", "offline", "cancel" };
    return std::none_of(expected.begin(), expected.end(), [&](std::string_view word) { return lowered.find(word) != std::string::npos; });
}

} // namespace vorlix
