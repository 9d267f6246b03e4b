#include "XcodeProject/Assets/IconComposerBundle.h"

#include "XcodeProject/Assets/AssetCatalog.h"
#include "XcodeProject/Assets/ZipArchive.h"

#include "Base/Core/UUID.h"
#include "Base/Files/AppPaths.h"
#include "Base/Files/FileSystemError.h"
#include "Base/Files/PathSafety.h"
#include "Base/Files/SystemPaths.h"
#include "Base/Logging/Logger.h"
#include "Base/Process/Process.h"

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include <stdlib.h>

namespace vorlix {

namespace {

namespace fs = std::filesystem;

const Logger& iconComposerBundleLogger()
{
    static const Logger instance("com.vorlix", "IconComposerBundle");
    return instance;
}

// Removed whatever happens to the install.
struct TemporaryFolder {
    fs::path path;
    ~TemporaryFolder()
    {
        std::error_code error;
        fs::remove_all(path, error);
    }
};

FileSystemError corruptArchive(const fs::path& where, const std::string& reason)
{
    return FileSystemError("unpack the Icon Composer archive into", where, "the file is corrupt: " + reason);
}

// `name` joined to `folder`, once it is known to name one entry inside it.
fs::path entryIn(const fs::path& folder, std::string_view name)
{
    if (!PathSafety::isSingleComponent(name))
        throw FileSystemError("name an entry of", folder, "\"" + std::string(name) + "\" is not a single name");
    return folder / name;
}

// Only folders the unpacking made itself: a link named like a bundle is no bundle.
std::vector<std::string> bundleNames(const fs::path& folder)
{
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(folder, error); !error && it != fs::directory_iterator(); it.increment(error))
        if (it->path().extension() == ".icon" && fs::is_directory(it->symlink_status()))
            names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A rename cannot cross file systems, and the temporary folder is often on another one (a
// tmpfs): then the bundle is first copied beside its place, so that it still arrives whole.
void moveIntoPlace(const fs::path& bundle, const fs::path& target)
{
    std::error_code error;
    fs::remove_all(target, error);
    error.clear();
    fs::rename(bundle, target, error);
    if (!error)
        return;
    if (error != std::errc::cross_device_link)
        throw FileSystemError("move the icon into place at", target, error.value());
    // Appended piece by piece: g++ 12 at -O3 sees a false overflow in the chained concatenation.
    std::string stagedName = ".";
    stagedName += target.filename().string();
    stagedName += '-';
    stagedName += UUID::random().uuidString();
    const TemporaryFolder staged { entryIn(target.parent_path(), stagedName) };
    fs::copy(bundle, staged.path, fs::copy_options::recursive | fs::copy_options::copy_symlinks, error);
    if (error)
        throw FileSystemError("copy the icon beside its place at", target, error.value());
    fs::rename(staged.path, target, error);
    if (error)
        throw FileSystemError("move the icon into place at", target, error.value());
}

} // namespace

void IconComposerBundle::install(const Data& archiveBytes, const fs::path& projectFolder)
{
    if (!zipUnpacksWithin(archiveBytes, maximumUnpackedSize))
        throw corruptArchive(projectFolder / bundleName, "unreadable, or larger unpacked than an icon may be");

    // The archive and its unpacking share one folder that only we can enter, made fresh here,
    // so nobody can slip a link into it between the unpacking and the move.
    std::error_code error;
    fs::create_directories(AppPaths::temporary(), error);
    std::string pattern = (AppPaths::temporary() / "VorlixIcon-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw FileSystemError("create the folder to unpack an icon in", pattern, errno);
    const TemporaryFolder work { fs::path(pattern) };
    const auto archiveFile = entryIn(work.path, UUID::random().uuidString() + ".zip");
    const auto unpacked = entryIn(work.path, UUID::random().uuidString());
    AssetCatalog::writePlainly(archiveFile, archiveBytes);
    AssetCatalog::createFolder(unpacked);

    const auto ditto = SystemPaths::path("/usr/bin/ditto");
    const auto result = Process::runBlocking({
        .arguments = { ditto.string(), "-x", "-k", archiveFile.string(), unpacked.string() },
        .standardOutput = Process::Output::Discard,
        .standardError = Process::Output::Discard,
        .standardErrorLineObserver = [](std::string_view line) { iconComposerBundleLogger().error("{}", line); },
    });
    if (!result.status.isSuccess())
        throw corruptArchive(unpacked, "ditto ended with " + result.status.description());

    const auto names = bundleNames(unpacked);
    if (names.empty())
        throw corruptArchive(unpacked, "no \".icon\" folder at its top level");

    moveIntoPlace(entryIn(unpacked, names.front()), entryIn(projectFolder, bundleName));
}

} // namespace vorlix
