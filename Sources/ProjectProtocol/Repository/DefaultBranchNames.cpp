/*
 * Trims the name and looks it up among the fixed candidates: " main " matches, "Main" does not.
 */
#include "ProjectProtocol/Repository/DefaultBranchNames.h"

#include "Base/Text/Text.h"

#include <algorithm>

namespace vorlix {

bool DefaultBranchNames::contains(std::string_view name)
{
    auto branch = trimmed(name);
    return std::find(candidates.begin(), candidates.end(), branch) != candidates.end();
}

} // namespace vorlix
