#pragma once

#include <string>
#include <string_view>

namespace vorlix {

// A project named in logs by its first eight characters.
inline std::string shortProjectID(std::string_view projectID)
{
    return std::string(projectID.substr(0, 8));
}

} // namespace vorlix
