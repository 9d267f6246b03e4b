/*
 * Reports a fixed status text without asking the system for anything.
 */
#include "Platform/LanguageModel/SystemLanguageModel.h"

namespace vorlix {

std::string SystemLanguageModel::availabilityStatus()
{
    return "os_not_supported";
}

} // namespace vorlix
