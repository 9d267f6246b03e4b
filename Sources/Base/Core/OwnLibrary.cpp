#include "Base/Core/OwnLibrary.h"

#include <dlfcn.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

namespace vorlix {

namespace {

// The entry points found so far, by library and name; a library that could not be loaded is
// looked for again at the next call, which finds one installed meanwhile.
std::mutex foundMutex;
std::map<std::pair<std::string, std::string>, void*> found;

} // namespace

void* OwnLibrary::loadEntry(std::string& failure) const
{
    failure.clear();
    const auto folder = FolderOverride::current();
    const std::pair<std::string, std::string> key(fileName, entryPoint);
    std::lock_guard lock(foundMutex);
    if (!folder) {
        if (const auto known = found.find(key); known != found.end())
            return known->second;
    }
    std::vector<std::filesystem::path> candidates;
    std::error_code error;
    if (folder) {
        candidates.push_back(*folder / fileName);
    } else {
        const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
        if (!error)
            candidates.push_back(program.parent_path() / fileName);
        if (builtAt)
            candidates.emplace_back(builtAt);
    }
    for (const auto& path : candidates) {
        if (!std::filesystem::exists(path, error))
            continue;
        // Its own symbols stay its own: two of our libraries may link different things alike
        // named. Its functions are bound at their first call, as those of the libraries the
        // program starts with are: binding all of them, and of all the library brings, at once
        // costs more than the few the program calls.
        void* library = ::dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
        if (void* entry = library ? ::dlsym(library, entryPoint) : nullptr) {
            if (!folder)
                found.emplace(key, entry);
            return entry;
        }
        const char* reason = library ? nullptr : ::dlerror();
        failure += (failure.empty() ? "" : "; ") + (reason ? std::string(reason) : path.string() + " has no " + entryPoint);
    }
    if (failure.empty())
        failure = std::string("no ") + fileName + (folder ? " in " + folder->string() : std::string(" beside the program"));
    return nullptr;
}

} // namespace vorlix
