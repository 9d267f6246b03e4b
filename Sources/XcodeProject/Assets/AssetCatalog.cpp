/*
 * Builds the JSON of an asset catalog's parts and writes it to disk. Plain values are filled in
 * first, by the constructors or from an accent colour's text, then each json() turns its value
 * into a tree, and AssetCatalog::write creates the folders and stores the trees through
 * writeContents. Failures to create a folder or to write a plain file surface as FileSystemError,
 * while unusable colour text only gives an empty optional.
 */
#include "XcodeProject/Assets/AssetCatalog.h"

#include "Base/Files/AtomicFile.h"
#include "Base/Files/FileSystemError.h"
#include "Base/JSON/JSONWriter.h"

#include <QString>

#include <cerrno>
#include <cstdio>
#include <memory>

namespace vorlix {

namespace fs = std::filesystem;

JSON AssetCatalogInfo::json() const
{
    return JSON { { "author", author }, { "version", version } };
}

JSON AssetCatalogContents::json() const
{
    return JSON { { "info", info.json() } };
}

// Platforms "ios" and "watchos" give two entries that differ only in their platform.
AppIconContents::AppIconContents(const std::string& filename, const std::vector<std::string>& platforms)
{
    for (const auto& platform : platforms)
        images.push_back(Image { filename, "universal", platform, "1024x1024" });
}

JSON AppIconContents::json() const
{
    // Started as an array so that an icon set without images is written as an empty list, not as
    // null.
    JSON list = JSON::array();
    for (const auto& image : images)
        list.push_back(JSON { { "filename", image.filename }, { "idiom", image.idiom }, { "platform", image.platform }, { "size", image.size } });
    return JSON { { "images", std::move(list) }, { "info", info.json() } };
}

std::optional<ColorSetContents> ColorSetContents::make(std::string_view accentColor)
{
    ColorSetContents set;
    if (accentColor.starts_with("#")) {
        // Counted as characters, so a multi-byte character is one.
        const auto text = QString::fromUtf8(accentColor.data() + 1, static_cast<qsizetype>(accentColor.size() - 1)).toUcs4();
        if (text.size() != 6)
            return std::nullopt;
        // Takes two characters from position `at`: "#FF8000" gives "0xFF" for red, "0x80" for
        // green and "0x00" for blue. The length check above keeps all three pairs in range.
        const auto pair = [&](int at) { return "0x" + QString::fromUcs4(reinterpret_cast<const char32_t*>(text.data() + at), 2).toStdString(); };
        set.colors.push_back(ColorEntry { "universal", HexColor { "extended-srgb", Components { pair(0), pair(2), pair(4), "1.000" } } });
        return set;
    }
    std::string reference = "system";
    if (!accentColor.empty()) {
        const auto text = QString::fromUtf8(accentColor.data(), static_cast<qsizetype>(accentColor.size()));
        // Only the first letter changes and the rest keeps its case: "orange" becomes
        // "systemOrangeColor". Going through QString keeps a multi-byte first letter whole.
        reference += (text.left(1).toUpper() + text.mid(1)).toStdString();
    }
    reference += "Color";
    set.colors.push_back(ColorEntry { "universal", SystemColor { "universal", reference } });
    return set;
}

ColorSetContents ColorSetContents::defaultAccentColor()
{
    ColorSetContents set;
    set.colors.push_back(ColorEntry { "universal", std::nullopt });
    return set;
}

JSON ColorSetContents::json() const
{
    JSON list = JSON::array();
    for (const auto& entry : colors) {
        JSON item { { "idiom", entry.idiom } };
        // An entry without a colour gets no "color" key at all, which is how defaultAccentColor is
        // written.
        if (entry.color) {
            if (const auto* system = std::get_if<SystemColor>(&*entry.color)) {
                item["color"] = JSON { { "platform", system->platform }, { "reference", system->reference } };
            } else {
                const auto& hex = std::get<HexColor>(*entry.color);
                item["color"] = JSON { { "color-space", hex.colorSpace },
                    { "components",
                        JSON { { "alpha", hex.components.alpha }, { "blue", hex.components.blue }, { "green", hex.components.green },
                            { "red", hex.components.red } } } };
            }
        }
        list.push_back(std::move(item));
    }
    return JSON { { "colors", std::move(list) }, { "info", info.json() } };
}

void AssetCatalog::createFolder(const fs::path& folder)
{
    std::error_code error;
    // A folder that already exists sets no error, so calling this again is harmless.
    fs::create_directories(folder, error);
    if (error)
        throw FileSystemError("create", folder, error.value());
}

fs::path AssetCatalog::appIconSetFolder(const fs::path& folder)
{
    return folder / "Assets.xcassets" / "AppIcon.appiconset";
}

void AssetCatalog::write(const fs::path& folder) const
{
    const auto catalogFolder = folder / "Assets.xcassets";
    const auto iconSet = appIconSetFolder(folder);
    const auto colorSet = catalogFolder / "AccentColor.colorset";
    // Both folders are made before the first file, so a folder that cannot be created leaves the
    // existing "Contents.json" files untouched.
    createFolder(iconSet);
    createFolder(colorSet);
    writeContents(catalogFolder / "Contents.json", catalog.json());
    writeContents(iconSet / "Contents.json", appIcon.json());
    writeContents(colorSet / "Contents.json", accentColor.json());
}

void AssetCatalog::writeContents(const fs::path& file, const JSON& contents)
{
    // Sorted keys make the text independent of the order in which the values above were put
    // together, so equal contents give equal files.
    AtomicFile::write(file, writeJSON(contents, JSONOutputFormatting::prettyPrinted | JSONOutputFormatting::sortedKeys));
}

void AssetCatalog::writePlainly(const fs::path& file, const Data& bytes)
{
    // Opening with "wb" empties an existing file at once, so a later failure leaves it cut short.
    // The deleter closes the stream when one of the throws below leaves early.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> stream(std::fopen(file.c_str(), "wb"), &std::fclose);
    if (!stream)
        throw FileSystemError("write", file, errno);
    // Empty data skips the write, as its pointer may be null; the result is an empty file.
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), stream.get()) != bytes.size())
        throw FileSystemError("write", file, errno);
    // Buffered bytes may reach the disk only at the close, so a full disk can first show here. The
    // stream is released beforehand so that the deleter does not close it a second time.
    if (std::fclose(stream.release()) != 0)
        throw FileSystemError("write", file, errno);
}

} // namespace vorlix
