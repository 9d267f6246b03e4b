/*
 * Returns the fixed placeholder; the argument is unnamed and never read.
 */
#include "Base/Logging/Redaction.h"

namespace vorlix {

std::string redacted(std::string_view)
{
    return std::string(kRedactedText);
}

} // namespace vorlix
