#include "AI/Model/AILogger.h"

namespace vorlix {

const Logger& aiLogger()
{
    // There is no application bundle to take an identifier from, so the fallback name is used.
    static const Logger logger("com.vorlix", "AI");
    return logger;
}

} // namespace vorlix
