#pragma once

#include "Base/Core/Error.h"

#include <cstdint>
#include <optional>
#include <string>

namespace vorlix {

// The only failure a command-line agent driver's run reports. description() is the short log
// text and never holds the agent's standard error; errorDescription() is what the user sees,
// with the tail of standard error appended.
class AgentError : public Error {
public:
    enum class Case { failedToStart, processExited, processSignaled, requestFailed, executableNotFound, encodingFailed };

    static AgentError failedToStart(std::string underlying, std::optional<std::string> stderrText = std::nullopt);
    static AgentError processExited(std::int32_t exitCode, std::optional<std::string> stderrText);
    static AgentError processSignaled(std::int32_t signal, std::optional<std::string> stderrText);
    static AgentError requestFailed(std::string message);
    static AgentError executableNotFound();
    static AgentError encodingFailed();

    Case errorCase() const { return m_case; }
    // The reason of failedToStart, the message of requestFailed; empty otherwise.
    const std::string& underlyingText() const { return m_text; }
    std::int32_t exitCode() const { return m_number; }
    std::int32_t signal() const { return m_number; }
    // What the process wrote to standard error, for failedToStart, processExited and
    // processSignaled; none when it wrote nothing.
    const std::optional<std::string>& standardErrorText() const { return m_stderr; }

    std::string description() const override;
    std::string errorDescription() const;
    std::string displayDescription() const override { return errorDescription(); }

private:
    AgentError(Case errorCase, std::string text, std::int32_t number, std::optional<std::string> stderrText)
        : m_case(errorCase)
        , m_text(std::move(text))
        , m_number(number)
        , m_stderr(std::move(stderrText))
    { }

    Case m_case;
    std::string m_text;
    std::int32_t m_number = 0;
    std::optional<std::string> m_stderr;
};

} // namespace vorlix
