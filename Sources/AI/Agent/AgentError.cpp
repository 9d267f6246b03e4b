/*
 * Builds the agent run's failures and turns them into text. Each factory fills the same few fields
 * and leaves unused ones empty or zero; the case then decides which of them the two text methods
 * read. The log text leaves standard error out, while the user's text passes it to SharedAgent to
 * be appended.
 */
#include "AI/Agent/AgentError.h"

#include "AI/Agent/SharedAgent.h"

namespace vorlix {

AgentError AgentError::failedToStart(std::string underlying, std::optional<std::string> stderrText)
{
    return AgentError(Case::failedToStart, std::move(underlying), 0, std::move(stderrText));
}

AgentError AgentError::processExited(std::int32_t exitCode, std::optional<std::string> stderrText)
{
    return AgentError(Case::processExited, {}, exitCode, std::move(stderrText));
}

// The signal goes into the same number field as an exit code, so errorCase() must be checked
// before either accessor is trusted.
AgentError AgentError::processSignaled(std::int32_t signal, std::optional<std::string> stderrText)
{
    return AgentError(Case::processSignaled, {}, signal, std::move(stderrText));
}

AgentError AgentError::requestFailed(std::string message)
{
    return AgentError(Case::requestFailed, std::move(message), 0, std::nullopt);
}

AgentError AgentError::executableNotFound()
{
    return AgentError(Case::executableNotFound, {}, 0, std::nullopt);
}

AgentError AgentError::encodingFailed()
{
    return AgentError(Case::encodingFailed, {}, 0, std::nullopt);
}

std::string AgentError::description() const
{
    // With exit code 1 this gives "processExited(exitCode: 1)", whatever the process wrote to
    // standard error.
    switch (m_case) {
    case Case::failedToStart: return "failedToStart(underlying: " + m_text + ")";
    case Case::processExited: return "processExited(exitCode: " + std::to_string(m_number) + ")";
    case Case::processSignaled: return "processSignaled(signal: " + std::to_string(m_number) + ")";
    case Case::requestFailed: return "requestFailed(" + m_text + ")";
    case Case::executableNotFound: return "executableNotFound";
    case Case::encodingFailed: return "encodingFailed";
    }
    // Reached only if the case holds a value outside the enumeration.
    return {};
}

std::string AgentError::errorDescription() const
{
    switch (m_case) {
    case Case::failedToStart: return SharedAgent::appendingStderrTail("Failed to start agent process: " + m_text, m_stderr);
    case Case::processExited: return SharedAgent::appendingStderrTail("Process exited with code " + std::to_string(m_number), m_stderr);
    case Case::processSignaled:
        return SharedAgent::appendingStderrTail("Process killed by " + SharedAgent::signalDescription(m_number), m_stderr);
    // The message is shown as it stands, without a prefix, so it must already be readable to the
    // user.
    case Case::requestFailed: return m_text;
    case Case::executableNotFound: return "Agent CLI executable not found";
    case Case::encodingFailed: return "Failed to encode message";
    }
    return {};
}

} // namespace vorlix
