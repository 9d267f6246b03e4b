/*
 * Maps fixed absolute paths into a movable tree: path() vets the text first, then joins it to the
 * root() of that moment.
 */
#include "Base/Files/SystemPaths.h"

#include "Base/Files/AppPaths.h"

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace vorlix {

std::filesystem::path SystemPaths::root()
{
    if (const char* value = std::getenv("VORLIX_SYSTEM_ROOT"); value && *value) {
        std::filesystem::path path(value);
        if (path.is_absolute())
            return path;
    }
    return AppPaths::library() / "vorlix" / "system";
}

std::filesystem::path SystemPaths::path(std::string_view absolutePath)
{
    const std::filesystem::path given(absolutePath);
    if (!given.is_absolute())
        throw std::invalid_argument("Not an absolute system path: " + std::string(absolutePath));
    for (const auto& component : given) {
        if (component == "..")
            throw std::invalid_argument("System path leaves its root: " + std::string(absolutePath));
    }
    // The leading "/" must go before joining: appending an absolute path with / would discard the
    // root and answer the given path itself.
    return root() / given.relative_path();
}

} // namespace vorlix
