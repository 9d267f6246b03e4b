/*
 * Composes the message for each kind of failure once, at creation, and description() later returns
 * it as stored. Only the launch overload taking an error number also records the subject and
 * number; the others leave osErrorNumber() empty.
 */
#include "Base/Process/ProcessError.h"

#include <system_error>

namespace vorlix {

ProcessError ProcessError::launchFailed(std::string reason)
{
    return ProcessError(Case::LaunchFailed, std::move(reason));
}

ProcessError ProcessError::launchFailed(std::string subject, int osErrorNumber)
{
    // Must come before the move below, since the message copies the subject: "git" with ENOENT
    // reads "git: No such file or directory".
    auto error = ProcessError(Case::LaunchFailed, subject + ": " + std::error_code(osErrorNumber, std::generic_category()).message());
    error.m_subject = std::move(subject);
    error.m_osErrorNumber = osErrorNumber;
    return error;
}

ProcessError ProcessError::outputLimitExceeded(std::string streamName, std::size_t limit)
{
    return ProcessError(Case::OutputLimitExceeded, streamName + " exceeded the limit of " + std::to_string(limit) + " bytes");
}

ProcessError ProcessError::inputLimitExceeded(std::size_t limit)
{
    return ProcessError(Case::InputLimitExceeded, "standard input would hold more than " + std::to_string(limit) + " bytes not yet read");
}

ProcessError ProcessError::streamFailed(std::string reason)
{
    return ProcessError(Case::StreamFailed, std::move(reason));
}

} // namespace vorlix
