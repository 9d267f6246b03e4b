#include "Base/Core/OwnLibrary.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>
#include <vector>

namespace vorlix {

void* OwnLibrary::loadEntry(std::string& failure) const
{
    std::vector<std::filesystem::path> candidates;
    std::error_code error;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error)
        candidates.push_back(program.parent_path() / fileName);
    if (builtAt)
        candidates.emplace_back(builtAt);
    failure.clear();
    for (const auto& path : candidates) {
        if (!std::filesystem::exists(path, error))
            continue;
        // Its own symbols stay its own: two of our libraries may link different things alike named.
        void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (void* entry = library ? ::dlsym(library, entryPoint) : nullptr)
            return entry;
        const char* reason = library ? nullptr : ::dlerror();
        failure += (failure.empty() ? "" : "; ") + (reason ? std::string(reason) : path.string() + " has no " + entryPoint);
    }
    if (failure.empty())
        failure = std::string("no ") + fileName + " beside the program";
    return nullptr;
}

} // namespace vorlix
