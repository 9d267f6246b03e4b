#pragma once

#include "Base/Core/Data.h"

#include <filesystem>
#include <variant>

namespace vorlix {

// A project's app icon as the application shows it. An image travels as its file's bytes
// (PNG, JPEG…), known to decode: views decode it at the size they draw, and a list of projects
// holds compressed icons rather than bitmaps.
struct AgentAppIcon {
    struct Image {
        Data data;
        bool operator==(const Image&) const = default;
    };
    // An icon-composer document on disk, unread.
    struct IconComposer {
        std::filesystem::path url;
        bool operator==(const IconComposer&) const = default;
    };
    // An icon-composer document packed as a zip archive.
    struct IconComposerArchive {
        Data data;
        bool operator==(const IconComposerArchive&) const = default;
    };

    std::variant<Image, IconComposer, IconComposerArchive> value;

    bool operator==(const AgentAppIcon&) const = default;
};

} // namespace vorlix
