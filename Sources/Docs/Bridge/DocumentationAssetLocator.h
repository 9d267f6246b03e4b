#pragma once

#include <filesystem>

namespace vorlix {

// Finds the newest installed version of the developer documentation asset that holds an
// index. Keeps nothing between calls; safe to use from any thread.
struct DocumentationAssetLocator {
    // "/System/Library/AssetsV2/com_apple_MobileAsset_AppleDeveloperDocumentation" under
    // SystemPaths.
    static std::filesystem::path defaultAssetRootURL();

    std::filesystem::path assetRootURL = defaultAssetRootURL();

    // The "AssetData/documentation-db" folder of the newest usable version. Throws
    // BridgeError assetNotFound, or the file system's PlatformError unchanged for any
    // failure other than a missing file.
    std::filesystem::path locateIndexDirectory() const;
};

} // namespace vorlix
