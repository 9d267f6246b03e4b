#pragma once

#include "ProjectProtocol/LocalFiles/LocalProjectAppIconResolver.h"
#include "Service/Records/AppIcon.h"

#include <filesystem>
#include <optional>
#include <string_view>

namespace vorlix::project_icon {

// Where a generated project keeps its icon: an Icon Composer bundle at the root, else a PNG in
// the asset catalog.
inline constexpr std::string_view bundleName = "AppIcon.icon";
inline constexpr std::string_view appIconImagePath = "App/Assets.xcassets/AppIcon.appiconset/Icon.png";

// The icon the project's folder shows, as the resolver finds it: an image with its media type
// by extension ("png"; "jpg", "jpeg"; nothing else), or the bundle zipped. None for no icon, an
// unknown extension, an unreadable file or a bundle that does not zip.
std::optional<AppIcon> load(const std::filesystem::path& projectURL, LocalProjectAppIconResolver::ImportedIconLocator importedIconLocator = {});

// The icon sent to the service: the bundle zipped when one is there and zips, else the
// catalog's PNG (as PNG whatever its bytes); none when neither can be had.
std::optional<AppIcon> forUpload(const std::filesystem::path& projectURL);

} // namespace vorlix::project_icon
