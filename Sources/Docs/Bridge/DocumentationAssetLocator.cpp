#include "Docs/Bridge/DocumentationAssetLocator.h"

#include "Base/Files/SystemPaths.h"
#include "Docs/Bridge/BridgeError.h"
#include "Docs/Bridge/PlatformError.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace vorlix {

namespace {

struct Version {
    std::filesystem::path url;
    // Nanoseconds since the epoch; none reads as the distant past.
    std::optional<long long> modified;
};

std::string placeText(const std::filesystem::path& path)
{
    std::string text = path.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

// Opens for reading and closes at once, as the check that a version is usable; failure is
// the file manager's error.
void checkReadable(const std::filesystem::path& file)
{
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw PlatformError::fromFileSystem(errno, file);
    ::close(fd);
}

// The listing with the entries' modification dates, hidden names left out. The dates are
// read here, with the listing, so the sort reads no file again.
std::vector<Version> listVersions(const std::filesystem::path& root, std::exception_ptr& dateFailure)
{
    DIR* folder = ::opendir(root.c_str());
    if (!folder)
        throw PlatformError::fromFileSystem(errno, root);
    std::vector<Version> versions;
    while (const dirent* entry = ::readdir(folder)) {
        const std::string name = entry->d_name;
        if (name.empty() || name.front() == '.')
            continue;
        const std::filesystem::path url = root / name;
        if (url.extension() != ".asset")
            continue;
        struct stat info { };
        if (::lstat(url.c_str(), &info) != 0) {
            dateFailure = std::make_exception_ptr(PlatformError::fromFileSystem(errno, url));
            break;
        }
        versions.push_back({ url, static_cast<long long>(info.st_mtim.tv_sec) * 1'000'000'000LL + info.st_mtim.tv_nsec });
    }
    ::closedir(folder);
    return versions;
}

} // namespace

std::filesystem::path DocumentationAssetLocator::defaultAssetRootURL()
{
    return SystemPaths::path("/System/Library/AssetsV2/com_apple_MobileAsset_AppleDeveloperDocumentation");
}

std::filesystem::path DocumentationAssetLocator::locateIndexDirectory() const
{
    std::vector<Version> listed;
    // A version that vanishes after the listing is not a missing root: its error is kept
    // apart and ends the search where its date is needed.
    std::exception_ptr dateFailure;
    try {
        listed = listVersions(assetRootURL, dateFailure);
    } catch (...) {
        auto error = std::current_exception();
        if (isNoSuchFileError(error))
            throw BridgeError(BridgeErrorCode::assetNotFound, "Documentation asset root is missing at " + placeText(assetRootURL), error);
        throw;
    }

    std::vector<Version> usable;
    for (auto& version : listed) {
        try {
            checkReadable(version.url / "AssetData" / "documentation-db" / "index.sql");
            usable.push_back(std::move(version));
        } catch (...) {
            if (!isNoSuchFileError(std::current_exception()))
                throw;
        }
    }
    if (dateFailure)
        std::rethrow_exception(dateFailure);
    std::stable_sort(usable.begin(), usable.end(), [](const Version& a, const Version& b) {
        return a.modified.value_or(std::numeric_limits<long long>::min()) > b.modified.value_or(std::numeric_limits<long long>::min());
    });
    if (usable.empty())
        throw BridgeError(
            BridgeErrorCode::assetNotFound, "No AppleDeveloperDocumentation asset was found under " + placeText(assetRootURL));

    const auto indexFolder = usable.front().url / "AssetData" / "documentation-db";
    const auto indexFile = indexFolder / "index.sql";
    try {
        checkReadable(indexFile);
    } catch (...) {
        auto error = std::current_exception();
        if (isNoSuchFileError(error))
            throw BridgeError(BridgeErrorCode::assetNotFound, "Documentation index is missing at " + placeText(indexFile), error);
        throw;
    }
    return indexFolder;
}

} // namespace vorlix
