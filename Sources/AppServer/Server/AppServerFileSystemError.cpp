/*
 * Turns a failed import into the user's text: description() words the headline and failureReason()
 * the details, both built anew on each call from the stored case and failures.
 */
#include "AppServer/Server/AppServerFileSystemError.h"

#include "Base/Async/Detach.h"

#include <fmt/format.h>

namespace vorlix {

namespace {

// What the user is told about one item: our errors' own display text, else the library's.
std::string displayText(const std::exception_ptr& failure)
{
    if (const auto* error = findInChain<Error>(failure))
        return error->displayDescription();
    return describeFailure(failure);
}

} // namespace

std::string AppServerFileSystemError::description() const
{
    switch (m_case) {
    case Case::projectDirectoryUnavailable: return "The project directory could not be found.";
    case Case::importFailed:
        // One failure for /a/b.txt names just b.txt; three failures give only the count, 3.
        if (m_failures.size() == 1)
            return "\u201c" + m_failures.front().url.filename().string() + "\u201d couldn\u2019t be imported.";
        return fmt::format("{} files couldn\u2019t be imported.", m_failures.size());
    }
    return {};
}

std::optional<std::string> AppServerFileSystemError::failureReason() const
{
    if (m_case != Case::importFailed)
        return std::nullopt;
    std::string reason;
    for (const auto& failure : m_failures) {
        // The break goes before each later text, so two failures give two lines and no trailing
        // newline.
        if (!reason.empty())
            reason += "\n";
        reason += displayText(failure.error);
    }
    return reason;
}

} // namespace vorlix
