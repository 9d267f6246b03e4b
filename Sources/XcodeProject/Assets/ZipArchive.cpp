#include "XcodeProject/Assets/ZipArchive.h"

#include "Base/Logging/Logger.h"
#include "XcodeProject/Assets/ArchiveLibrary.h"

#include <dlfcn.h>

#include <string>
#include <system_error>
#include <vector>

namespace vorlix {

namespace {

const Logger& archiveLogger()
{
    static const Logger logger("XcodeProject", "ArchiveLibrary");
    return logger;
}

// Beside the program, as installed; programs of tests and benchmarks, elsewhere in the build,
// find it where it was built.
std::vector<std::filesystem::path> candidates()
{
    std::vector<std::filesystem::path> paths;
    std::error_code error;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error)
        paths.push_back(program.parent_path() / archiveLibraryName);
#ifdef VORLIX_ARCHIVE_LIBRARY
    paths.emplace_back(VORLIX_ARCHIVE_LIBRARY);
#endif
    return paths;
}

const ArchiveFunctions* load()
{
    std::string failures;
    for (const auto& path : candidates()) {
        std::error_code error;
        if (!std::filesystem::exists(path, error))
            continue;
        // Never unloaded: it is small, and what it has packed may still be in use.
        void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        using Entry = const ArchiveFunctions* (*)();
        auto entry = library ? reinterpret_cast<Entry>(::dlsym(library, archiveLibraryEntryPoint)) : nullptr;
        if (const ArchiveFunctions* functions = entry ? entry() : nullptr)
            return functions;
        const char* reason = library ? nullptr : ::dlerror();
        failures += (failures.empty() ? "" : "; ") + (reason ? std::string(reason) : path.string() + " has no " + archiveLibraryEntryPoint);
    }
    if (failures.empty())
        failures = std::string("no ") + archiveLibraryName + " beside the program";
    archiveLogger().error("The archive library cannot be loaded: {}", failures);
    return nullptr;
}

// Loaded at the first archive, once, from any thread.
const ArchiveFunctions* functions()
{
    static const ArchiveFunctions* const loaded = load();
    return loaded;
}

} // namespace

std::optional<Data> zipArchiveData(const std::filesystem::path& folder)
{
    return packageData(folder, PackageFormat::zip);
}

std::optional<Data> packageData(const std::filesystem::path& folder, PackageFormat format, const std::string& parentEntry)
{
    const ArchiveFunctions* library = functions();
    return library ? library->packageData(folder, format, parentEntry) : std::nullopt;
}

bool zipUnpacksWithin(const Data& bytes, std::uint64_t limit)
{
    const ArchiveFunctions* library = functions();
    return library && library->zipUnpacksWithin(bytes, limit);
}

} // namespace vorlix
