#pragma once

#include "Base/Core/Data.h"

#include <filesystem>
#include <optional>
#include <string>
#include <variant>

namespace vorlix {

// Changes the app icon of a project folder that exists, in place: the image in the app icon
// set or the Icon Composer bundle at the root, the icon set's "Contents.json", and the bundle's
// entry among the app target's sources in "Project.json". Not for two callers on one folder at
// once.
class AppIconInstaller {
public:
    struct Image {
        Data data;
    };
    struct IconComposer {
        Data archive;
    };
    using IconType = std::variant<Image, IconComposer>;

    static constexpr std::string_view appIconSetPath = "App/Assets.xcassets/AppIcon.appiconset";

    // The current icon goes first (so a failed install leaves none): an image becomes
    // "Icon.png", named by the icon set; an archive is unpacked as the project's bundle with an
    // icon set without images. The first failing step is thrown.
    static void install(const IconType& icon, const std::filesystem::path& projectURL);
    // Deletes the image and the bundle (missing ones are fine), empties the icon set's images
    // when the icon set exists and drops the bundle from the sources; throws when a rewrite fails.
    static void removeIcon(const std::filesystem::path& projectURL);

    AppIconInstaller() = delete;
};

// The icon set the installer writes: with a file, one universal iOS image at 1024x1024 and one
// Mac image at 512x512@2x, both of that file; without, no images. A file name that is not a
// single name inside the icon set is refused (FileSystemError) before anything is written.
struct AppIconAssetCatalog {
    static void writeContents(const std::filesystem::path& iconSetFolder, const std::optional<std::string>& filename);
};

} // namespace vorlix
