#pragma once

#include "Base/Core/Data.h"
#include "Base/JSON/JSONCodec.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vorlix {

// The three "Contents.json" files of an app's asset catalog ("Assets.xcassets" with
// "AppIcon.appiconset" and "AccentColor.colorset") in Xcode's format. Each value knows its
// JSON; every "info" is author "xcode", version 1.
struct AssetCatalogInfo {
    std::string author = "xcode";
    std::int64_t version = 1;
    JSON json() const;
    bool operator==(const AssetCatalogInfo&) const = default;
};

struct AssetCatalogContents {
    AssetCatalogInfo info;
    JSON json() const;
};

struct AppIconContents {
    struct Image {
        std::string filename;
        std::string idiom;
        std::string platform;
        std::string size;
        bool operator==(const Image&) const = default;
    };
    std::vector<Image> images;
    AssetCatalogInfo info;

    // No images: an Icon Composer project's icon set.
    AppIconContents() = default;
    // One universal 1024x1024 image of that file per platform name, in the order given.
    AppIconContents(const std::string& filename, const std::vector<std::string>& platforms);
    JSON json() const;
};

struct ColorSetContents {
    struct SystemColor {
        std::string platform;
        std::string reference;
        bool operator==(const SystemColor&) const = default;
    };
    struct Components {
        std::string red, green, blue, alpha;
        bool operator==(const Components&) const = default;
    };
    struct HexColor {
        std::string colorSpace;
        Components components;
        bool operator==(const HexColor&) const = default;
    };
    using ColorValue = std::variant<SystemColor, HexColor>;
    struct ColorEntry {
        std::string idiom;
        std::optional<ColorValue> color;
        bool operator==(const ColorEntry&) const = default;
    };
    std::vector<ColorEntry> colors;
    AssetCatalogInfo info;

    // "#" and six characters gives their three pairs as "0x.." components (case kept, not
    // checked to be hexadecimal), alpha "1.000"; "#" with any other length gives none; any
    // other text names a system colour ("blue" is systemBlueColor).
    static std::optional<ColorSetContents> make(std::string_view accentColor);
    // One universal entry without a colour: what a project without a usable accent colour gets.
    static ColorSetContents defaultAccentColor();
    JSON json() const;
};

struct AssetCatalog {
    AssetCatalogContents catalog;
    AppIconContents appIcon;
    ColorSetContents accentColor;

    // Creates the icon and colour set folders in `folder`/"Assets.xcassets" and writes the three
    // "Contents.json" files atomically, in that order; other files there stay. The first
    // failure is thrown.
    void write(const std::filesystem::path& folder) const;

    // With any missing parents; one that exists is fine.
    static void createFolder(const std::filesystem::path& folder);
    static std::filesystem::path appIconSetFolder(const std::filesystem::path& folder);
    // Pretty printed with sorted keys, written atomically.
    static void writeContents(const std::filesystem::path& file, const JSON& contents);
    // An image or archive, written as it is (not atomically).
    static void writePlainly(const std::filesystem::path& file, const Data& bytes);
};

} // namespace vorlix
