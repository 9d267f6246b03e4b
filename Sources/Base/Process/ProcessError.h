#pragma once

#include "Base/Core/Error.h"

#include <cstddef>
#include <optional>
#include <string>

namespace vorlix {

// Why a child process could not be run to completion. A child that ran and exited with a
// non-zero status is no error here: its exit status is data for the caller.
class ProcessError : public Error {
public:
    enum class Case {
        // The program could not be started (not found, not executable, bad working directory).
        LaunchFailed,
        // A stream wrote more than its byte cap (or a longer line than a line stream allows);
        // the child was killed.
        OutputLimitExceeded,
        // Reading or writing one of the child's streams failed.
        StreamFailed,
        // Standard input was handed more bytes than may wait for the child to read them; the
        // write was refused whole and the child goes on.
        InputLimitExceeded,
    };

    static ProcessError launchFailed(std::string reason);
    // A launch refused by the system: the description is "<subject>: <the system's text>".
    static ProcessError launchFailed(std::string subject, int osErrorNumber);
    static ProcessError outputLimitExceeded(std::string streamName, std::size_t limit);
    static ProcessError streamFailed(std::string reason);
    static ProcessError inputLimitExceeded(std::size_t limit);

    Case errorCase() const { return m_case; }
    std::string description() const override { return m_message; }
    // For a launch the system refused: the error number, and the description without the
    // system's text for it (callers that show the number's text themselves use this).
    std::optional<int> osErrorNumber() const { return m_osErrorNumber; }
    const std::string& launchSubject() const { return m_subject; }

private:
    ProcessError(Case kind, std::string message) : m_case(kind), m_message(std::move(message)) { }

    Case m_case;
    std::string m_message;
    std::string m_subject;
    std::optional<int> m_osErrorNumber;
};

} // namespace vorlix
