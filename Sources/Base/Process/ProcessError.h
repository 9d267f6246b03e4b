#pragma once

#include "Base/Core/Error.h"

#include <cstddef>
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
    };

    static ProcessError launchFailed(std::string reason);
    static ProcessError outputLimitExceeded(std::string streamName, std::size_t limit);
    static ProcessError streamFailed(std::string reason);

    Case errorCase() const { return m_case; }
    std::string description() const override { return m_message; }

private:
    ProcessError(Case kind, std::string message) : m_case(kind), m_message(std::move(message)) {}

    Case m_case;
    std::string m_message;
};

} // namespace vorlix
