#pragma once

#include "XcodeProject/XcodeProjectImport/XcodeProjectInspector.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vorlix {

// The part of an app-icon set's Contents.json the icon choice reads.
struct AppIconSetContents {
    struct Image {
        std::optional<std::string> filename;
        std::optional<std::string> idiom;
        std::optional<std::string> scale;
        std::optional<std::string> size;

        // The marketing image first, then universal, then device images, then the rest.
        int idiomRank() const;
        // Pixels of the image as its entry describes it, from the first side of its size.
        double pixelArea() const;
    };
    std::vector<Image> images;

    // None when the text is not JSON, lacks "images", or holds something other than text or
    // null under one of the four keys.
    static std::optional<AppIconSetContents> decode(std::string_view json);
};

// The image of an icon set that best stands for the app; none when the set has no usable one.
std::optional<std::filesystem::path> bestAppIconFile(const std::filesystem::path& iconSet);

// The first icon found along the targets' icon-set names and catalogs, in their order.
std::optional<std::filesystem::path> appIconURL(const std::vector<DiscoveredAppTargetWithIcon>& targets);

} // namespace vorlix
