/*
 * Turns a stored exception into log text and reports failures that nobody awaits.
 */
#include "Base/Async/Detach.h"

#include "Base/Core/Error.h"

namespace vorlix {

const Logger& asyncLogger()
{
    static const Logger logger("vorlix", "Async");
    return logger;
}

std::string describeFailure(const std::exception_ptr& failure)
{
    if (const auto* e = exceptionIn(failure))
        return e->what();
    // Without a std::exception to quote, the pointer itself decides: null holds no exception,
    // anything else is something of another type.
    return failure ? "a non-standard exception" : "no failure";
}

void logDetachedFailure(const Logger& logger, std::string_view what, const std::exception_ptr& failure)
{
    if (!failure || isCancellation(failure))
        return;
    logger.error("{} failed: {}", what, describeFailure(failure));
}

} // namespace vorlix
