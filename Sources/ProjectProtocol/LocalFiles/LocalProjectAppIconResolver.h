#pragma once

#include "ProjectProtocol/Records/AgentAppIcon.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

namespace vorlix {

// Which file of a project folder is its app icon. A project generated from "Project.json" keeps
// it at fixed places; an imported Xcode project's icon is found by `importedIconLocator` (the
// Xcode project importer's lookup, xcodeProjectIconLocator(); none: no icon). Only existence is
// tested, every call looks at the disk again, and nothing fails.
struct LocalProjectAppIconResolver {
    struct Source {
        enum class Kind { iconComposer, image };
        Kind kind;
        std::filesystem::path url;
        bool operator==(const Source&) const = default;
    };
    // The media types an icon is sent with.
    enum class MediaType { jpeg, png, iconComposer };
    using ImportedIconLocator = std::function<std::optional<std::filesystem::path>(const std::filesystem::path& projectFolder)>;

    std::filesystem::path projectURL;
    ImportedIconLocator importedIconLocator {};

    std::optional<Source> source() const;
    // The icon ready to show: an image source's bytes when they decode as an image (nothing
    // otherwise), an icon-composer source as its location.
    std::optional<AgentAppIcon> appIcon() const;
    // By the extension, lower-cased: "png"; "jpg" or "jpeg"; nothing else.
    static std::optional<MediaType> mediaType(std::string_view pathExtension);
    // The Xcode project importer's icon lookup, with a fresh default importer for each call.
    static ImportedIconLocator xcodeProjectIconLocator();
    // A resolver of the folder that finds an imported project's icon with that lookup.
    static LocalProjectAppIconResolver forFolder(std::filesystem::path projectURL);
};

} // namespace vorlix
