/*
 * Cleans paths by their text alone, without touching the disk or following symbolic links, so that
 * two spellings of one path can serve as the same map key.
 */
#include "XcodeProject/XcodeProjectImport/StandardizedPath.h"

namespace vorlix {

std::filesystem::path standardizedPath(const std::filesystem::path& path)
{
    auto text = path.lexically_normal().native();
    // A lone "/" keeps its slash, since the root would otherwise become an empty path.
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return std::filesystem::path(text);
}

std::filesystem::path appendingPathComponent(const std::filesystem::path& folder, std::string_view component)
{
    // An absolute right-hand side would make operator/ drop the folder, so leading slashes go
    // first.
    while (!component.empty() && component.front() == '/')
        component.remove_prefix(1);
    return standardizedPath(folder / std::filesystem::path(component));
}

} // namespace vorlix
