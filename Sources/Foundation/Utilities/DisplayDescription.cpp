#include "Foundation/Utilities/DisplayDescription.h"

#include "Base/Core/Error.h"

#include <optional>

namespace vorlix {

std::string displayDescription(const std::exception& error)
{
    // A stop reads as "stopped" however deeply it is wrapped.
    if (isCancellation(error))
        return CancelledError().displayDescription();
    if (const auto* own = dynamic_cast<const Error*>(&error))
        return own->displayDescription();
    // A foreign wrapper has no text for users; the first of our errors inside it has.
    if (const auto* inner = findInChain<Error>(underlyingOf(error)))
        return inner->displayDescription();
    return error.what();
}

std::string displayDescription(std::exception_ptr error)
{
    if (const auto* e = exceptionIn(error))
        return displayDescription(*e);
    return "Unknown error";
}

bool isUnexpectedError(const std::exception& error)
{
    if (isCancellation(error))
        return false;
    const auto* loading = dynamic_cast<const URLLoadingErrorCode*>(&error);
    if (!loading)
        loading = findInChain<URLLoadingErrorCode>(underlyingOf(error));
    if (loading) {
        const int code = loading->urlErrorCode();
        return code != -999 && code != -1005 && code != -1009;
    }
    return true;
}

bool isUnexpectedError(std::exception_ptr error)
{
    if (const auto* e = exceptionIn(error))
        return isUnexpectedError(*e);
    return true;
}

} // namespace vorlix
