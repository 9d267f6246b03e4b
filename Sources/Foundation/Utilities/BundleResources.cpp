/*
 * Finds installed resource files by choosing a folder afresh on each call and checking that the
 * named file exists in it.
 */
#include "Foundation/Utilities/BundleResources.h"

#include <cstdlib>
#include <system_error>

namespace vorlix {

namespace fs = std::filesystem;

fs::path BundleResources::folder()
{
    if (const char* value = std::getenv(variable)) {
        fs::path path(value);
        // An empty or relative value is ignored, and the folder beside the executable is used.
        if (path.is_absolute())
            return path;
    }
    std::error_code error;
    const fs::path executable = fs::read_symlink("/proc/self/exe", error);
    // This fallback is relative, so it resolves against the current working directory.
    if (error)
        return fs::path("Resources");
    return executable.parent_path() / "Resources";
}

std::optional<fs::path> BundleResources::url(std::string_view name, std::string_view extension)
{
    fs::path path = folder() / (std::string(name) + "." + std::string(extension));
    std::error_code error;
    if (!fs::is_regular_file(path, error))
        return std::nullopt;
    return path;
}

} // namespace vorlix
