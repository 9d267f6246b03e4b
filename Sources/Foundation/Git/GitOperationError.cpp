/*
 * Reduces a detailed git error to a case and one string, which description() prefixes according to
 * the case. Every kind except a failed command becomes processLaunchFailed, including unexpected
 * output.
 */
#include "Foundation/Git/GitOperationError.h"

#include "Base/Text/Text.h"

namespace vorlix {

namespace {

GitOperationError converted(const GitError& error)
{
    if (const auto* invalid = error.as<GitError::InvalidArgument>())
        return GitOperationError::processLaunchFailed(invalid->message);
    if (const auto* launch = error.as<GitError::LaunchFailed>())
        return GitOperationError::processLaunchFailed(launch->reason);
    if (const auto* unexpected = error.as<GitError::UnexpectedOutput>())
        return GitOperationError::processLaunchFailed(unexpected->output);
    // The three returns above leave only CommandFailed; with another alternative std::get would
    // throw.
    const auto& failure = std::get<GitError::CommandFailed>(error.value());
    if (auto detail = trimmed(failure.standardError); !detail.empty())
        return GitOperationError::commandFailed(detail);
    if (auto detail = trimmed(failure.standardOutput); !detail.empty())
        return GitOperationError::commandFailed(detail);
    // With both streams blank, the full message stands in, so the command and status are still
    // reported.
    return GitOperationError::commandFailed(error.description());
}

} // namespace

GitOperationError::GitOperationError(const GitError& error) : GitOperationError(converted(error))
{ }

std::string GitOperationError::description() const
{
    switch (m_case) {
    case Case::commandFailed: return "A git operation failed: " + m_payload;
    case Case::processLaunchFailed: return "Failed to launch git: " + m_payload;
    // The caller's message is complete, so it gets no prefix.
    case Case::operationBlocked: return m_payload;
    }
    return m_payload;
}

} // namespace vorlix
