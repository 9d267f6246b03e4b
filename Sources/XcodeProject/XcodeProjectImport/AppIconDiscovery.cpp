/*
 * Finds an image file to stand for an app by reading the icon sets in its targets' asset catalogs.
 * The search goes through targets and their catalog roots in order and stops at the first icon set
 * that yields a file. Within a set, Contents.json is decoded, entries without an existing PNG or
 * JPEG file are dropped, and the rest compete by idiom, then described pixel area, then file name.
 * Missing or malformed input gives no result instead of an error, so the search moves on to the
 * next catalog.
 */
#include "XcodeProject/XcodeProjectImport/AppIconDiscovery.h"

#include "Base/Files/PathSafety.h"
#include "Base/JSON/CodingPath.h"
#include "Foundation/PropertyList/PropertyListFile.h"
#include "XcodeProject/XcodeProjectImport/FinderOrder.h"
#include "XcodeProject/XcodeProjectImport/StandardizedPath.h"

#include <cctype>
#include <charconv>

namespace vorlix {

namespace fs = std::filesystem;

namespace {

// Icon-set descriptions are a few kilobytes; a larger file is not one Xcode wrote.
constexpr std::size_t contentsSizeLimit = 4 * 1024 * 1024;

std::optional<double> parsedNumber(std::string_view text)
{
    // The parser takes one sign, "+" included, and nothing around the number.
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        // With the "+" removed, from_chars would accept a following "-" and read "+-3" as -3.
        if (text.starts_with('+') || text.starts_with('-'))
            return std::nullopt;
    }
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be used up: "20" is a number, "20pt" is not, and neither is an empty
    // text.
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

bool existsAt(const fs::path& path)
{
    std::error_code error;
    return fs::exists(path, error);
}

} // namespace

int AppIconSetContents::Image::idiomRank() const
{
    // An entry without an idiom ranks with the unknown ones.
    if (!idiom)
        return 1;
    if (*idiom == "ios-marketing")
        return 4;
    if (*idiom == "universal")
        return 3;
    if (*idiom == "iphone" || *idiom == "ipad" || *idiom == "mac")
        return 2;
    return 1;
}

double AppIconSetContents::Image::pixelArea() const
{
    double factor = 1;
    // The last character is dropped unread as the "x", so "3x" gives 3. The test for empty text
    // keeps size() - 1 from wrapping around. A scale that does not parse counts as 1.
    if (scale && !scale->empty())
        factor = parsedNumber(std::string_view(*scale).substr(0, scale->size() - 1)).value_or(1);
    if (size) {
        std::string_view rest = *size;
        std::string_view first;
        // Skips empty pieces before an "x", so "60x60" and "x60" both give "60". With scale "3x"
        // the area is 60 * 60 * 3 * 3 = 32400.
        while (first.empty() && !rest.empty()) {
            const auto x = rest.find('x');
            first = rest.substr(0, x);
            rest = x == std::string_view::npos ? std::string_view() : rest.substr(x + 1);
        }
        if (!first.empty())
            if (const auto side = parsedNumber(first))
                return *side * *side * factor * factor;
    }
    // Reached when the size is missing or its first side is no number. The marketing image is then
    // taken as 1024 by 1024; others get 0 and lose to a sized image of equal rank.
    return idiom && *idiom == "ios-marketing" ? 1024.0 * 1024.0 : 0;
}

std::optional<AppIconSetContents> AppIconSetContents::decode(std::string_view json)
{
    // With exceptions turned off, a syntax error gives a discarded value, which is tested next.
    const auto document = JSON::parse(json, nullptr, false);
    if (document.is_discarded() || !document.is_object())
        return std::nullopt;
    const auto images = document.find("images");
    if (images == document.end() || !images->is_array())
        return std::nullopt;
    AppIconSetContents contents;
    for (const auto& entry : *images) {
        // One malformed entry rejects the whole set, not just itself.
        if (!entry.is_object())
            return std::nullopt;
        Image image;
        const std::pair<const char*, std::optional<std::string>*> fields[] = {
            {"filename", &image.filename}, {"idiom", &image.idiom}, {"scale", &image.scale}, {"size", &image.size}};
        for (const auto& [key, field] : fields) {
            const auto value = entry.find(key);
            if (value == entry.end() || value->is_null())
                continue;
            if (!value->is_string())
                return std::nullopt;
            *field = value->get<std::string>();
        }
        contents.images.push_back(std::move(image));
    }
    return contents;
}

std::optional<fs::path> bestAppIconFile(const fs::path& iconSet)
{
    const auto contentsFile = iconSet / "Contents.json";
    if (!existsAt(contentsFile))
        return std::nullopt;
    const auto bytes = readBoundedFile(contentsFile, contentsSizeLimit);
    if (!bytes)
        return std::nullopt;
    const auto contents = AppIconSetContents::decode(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    if (!contents)
        return std::nullopt;

    struct Candidate {
        fs::path file;
        int rank;
        double area;
    };
    std::optional<Candidate> best;
    for (const auto& image : contents->images) {
        // An image of the set is a file inside it, as Xcode reads it: a name that leads
        // elsewhere ("../../Pictures/x.png") names no image of the project.
        if (!image.filename || !PathSafety::isSingleComponent(*image.filename))
            continue;
        const auto file = appendingPathComponent(iconSet, *image.filename);
        if (!existsAt(file))
            continue;
        // Lower-cased so that "Icon.PNG" is accepted. The cast to unsigned char is needed because
        // tolower is undefined for other negative values than EOF.
        auto extension = file.extension().string();
        for (auto& c : extension)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (extension != ".png" && extension != ".jpg" && extension != ".jpeg")
            continue;
        Candidate candidate {file, image.idiomRank(), image.pixelArea()};
        // Rank decides before area, so a small universal image beats a large iPhone one. Reads
        // `best`, so it may be called only once there is one; the test below sees to that by its
        // order. A full tie keeps the earlier entry.
        const auto greater = [&] {
            if (candidate.rank != best->rank)
                return candidate.rank > best->rank;
            if (candidate.area != best->area)
                return candidate.area > best->area;
            return localizedStandardCompare(candidate.file.filename().native(), best->file.filename().native()) > 0;
        };
        if (!best || greater())
            best = std::move(candidate);
    }
    if (!best)
        return std::nullopt;
    return best->file;
}

std::optional<fs::path> appIconURL(const std::vector<DiscoveredAppTargetWithIcon>& targets)
{
    for (const auto& target : targets) {
        // A target that names no icon set is searched for "AppIcon.appiconset".
        const auto setName = target.appIconName.value_or("AppIcon") + ".appiconset";
        for (const auto& root : target.assetCatalogRoots)
            if (auto file = bestAppIconFile(appendingPathComponent(root, setName)))
                return file;
    }
    return std::nullopt;
}

} // namespace vorlix
