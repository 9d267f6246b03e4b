/*
 * Packs folders and measures zip archives by passing each call to a function table from a
 * separately loaded library, which all callers share.
 */
#include "XcodeProject/Assets/ZipArchive.h"

#include "Base/Core/OwnLibrary.h"
#include "Base/Logging/Logger.h"
#include "XcodeProject/Assets/ArchiveLibrary.h"

namespace vorlix {

namespace {

const Logger& archiveLogger()
{
    static const Logger logger("XcodeProject", "ArchiveLibrary");
    return logger;
}

// Loaded at the first archive, once, from any thread.
const ArchiveFunctions* functions()
{
    // The first result is kept, null included, so a failed load is not tried again in this
    // process.
    static const ArchiveFunctions* const loaded
        = OwnLibrary { archiveLibraryName, archiveLibraryEntryPoint, VORLIX_ARCHIVE_LIBRARY }.load<ArchiveFunctions>(archiveLogger(), "archive library");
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
    // Without the library the answer is false: an archive that could not be measured counts as
    // over the limit.
    return library && library->zipUnpacksWithin(bytes, limit);
}

} // namespace vorlix
