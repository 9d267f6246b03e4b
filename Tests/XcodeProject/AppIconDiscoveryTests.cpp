/*
 * Writes small asset catalogs to disk and checks which image file is picked as an app's icon. The
 * choice is tested in layers: first the rank and pixel area computed for one entry, then the
 * winner within a single icon set, then the search through several targets and their catalogs.
 * Within a set, rank decides before area, and area before file name, while across catalogs the
 * order of the search decides. Contents that can't be decoded, or sets without a usable image, are
 * expected to give an empty result and not an exception.
 */
#include "XcodeFixtureTree.h"

#include "XcodeProject/XcodeProjectImport/AppIconDiscovery.h"

#include <gtest/gtest.h>

namespace vorlix {
namespace {

namespace fs = std::filesystem;
using Image = AppIconSetContents::Image;

// Only the icon name and the catalogs vary between the search tests; the remaining fields are
// fixed filler. Without an icon name, the tests expect the search to look for "AppIcon".
DiscoveredAppTargetWithIcon iconTarget(std::optional<std::string> iconName, std::vector<fs::path> catalogs)
{
    DiscoveredAppTarget target {ImportedXcodeProject::Container::xcodeProject("/p/App.xcodeproj"), "App", "App", "id",
                                "App.app", "com.apple.product-type.application", {}, {}, std::nullopt};
    return {std::move(target), std::move(iconName), std::move(catalogs)};
}

// An empty argument leaves its key out altogether, so entry("b.png", "iphone", "", "") gives
// {"filename":"b.png","idiom":"iphone"}. Values are inserted unescaped and must hold no quotes or
// backslashes.
std::string entry(const std::string& file, const std::string& idiom, const std::string& size, const std::string& scale)
{
    std::string text = "{";
    const auto add = [&](const char* key, const std::string& value) {
        // The text starts as a lone brace, so a size above 1 means that a member is already there
        // and a comma is due.
        if (!value.empty())
            text += std::string(text.size() > 1 ? "," : "") + "\"" + key + "\":\"" + value + "\"";
    };
    add("filename", file);
    add("idiom", idiom);
    add("size", size);
    add("scale", scale);
    return text + "}";
}

// An icon set in a fresh folder with the listed entries and the named image files on disk.
fs::path iconSet(const std::string& name, std::initializer_list<std::string> entries, std::initializer_list<std::string> files)
{
    std::string images;
    for (const auto& e : entries)
        images += (images.empty() ? "" : ",") + e;
    const auto root = test::xcodeTree(name, {{"Assets.xcassets/AppIcon.appiconset/Contents.json",
                                             "{\"images\":[" + images + "],\"info\":{\"version\":1}}"}});
    // The files hold three letters and no picture, so these tests rely on names, entries and
    // presence on disk, not on decoded pixels.
    for (const auto& file : files)
        std::ofstream(root / "Assets.xcassets/AppIcon.appiconset" / file) << "png";
    return root / "Assets.xcassets/AppIcon.appiconset";
}

TEST(AppIconDiscovery, RanksIdiomsAndMeasuresAreasFromTheFirstSide)
{
    struct Row {
        // After the file name and idiom, the scale comes before the size here, the reverse of the
        // order entry() takes them in.
        Image image;
        int rank;
        double area;
    };
    // The area is the first side times the scale factor, squared: "60x60" at "3x" gives 180 * 180
    // = 32400. An unreadable factor counts as 1 and an unreadable size as 0, except for
    // "ios-marketing", which falls back to 1024 * 1024 = 1048576. Idioms are matched by exact
    // case, so "Universal" drops to rank 1.
    const Row rows[] = {
        {{"a", "ios-marketing", "1x", "1024x1024"}, 4, 1048576},
        {{"a", "ios-marketing", std::nullopt, std::nullopt}, 4, 1048576},
        {{"a", "ios-marketing", "2x", "nope"}, 4, 1048576}, // the fallback takes no scale
        {{"a", "universal", std::nullopt, "1024x1024"}, 3, 1048576},
        {{"a", "iphone", "3x", "60x60"}, 2, 32400},
        {{"a", "ipad", "2", "76x76"}, 2, 5776},             // "2" leaves an empty factor: 1
        {{"a", "mac", "2x", "x16x"}, 2, 1024},              // empty pieces dropped
        {{"a", "iphone", "2x", "40x60"}, 2, 6400},          // only the first side counts
        {{"a", "iphone", " 2x", "40"}, 2, 1600},            // blanks make no number
        {{"a", "car", "1.5x", "20x20"}, 1, 900},
        {{"a", "Universal", std::nullopt, std::nullopt}, 1, 0},
        {{"a", std::nullopt, std::nullopt, "x"}, 1, 0},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(row.image.idiomRank(), row.rank) << row.image.idiom.value_or("-");
        EXPECT_DOUBLE_EQ(row.image.pixelArea(), row.area) << row.image.size.value_or("-") << " @" << row.image.scale.value_or("-");
    }
}

TEST(AppIconDiscovery, ChoosesTheBestImageOfASet)
{
    struct Row {
        const char* name;
        std::vector<std::string> entries;
        std::vector<std::string> files;
        std::optional<std::string> expected;
    };
    // Both "finder-order" rows tie at 32 * 32 = 1024 pixels and list the same files in opposite
    // order, so the later name must win whatever the order of entries. Names compare by number,
    // which puts "Icon10" after "Icon9". A sizeless marketing image counts as 1048576 and beats
    // 1000 * 1000. A number under "scale" spoils the whole list, whereas null reads as absent.
    const Row rows[] = {
        {"marketing-over-phone", {entry("phone.png", "iphone", "60x60", "3x"), entry("store.png", "ios-marketing", "1024x1024", "1x")},
         {"phone.png", "store.png"}, "store.png"},
        {"small-marketing-wins", {entry("universal.png", "universal", "1024x1024", ""), entry("store.png", "ios-marketing", "512x512", "1x")},
         {"universal.png", "store.png"}, "store.png"},
        {"sizeless-marketing", {entry("big.png", "ios-marketing", "", ""), entry("small.png", "ios-marketing", "1000x1000", "1x")},
         {"big.png", "small.png"}, "big.png"},
        {"finder-order-a-first", {entry("A.png", "universal", "16x16", "2x"), entry("B.png", "universal", "32x32", "1x")},
         {"A.png", "B.png"}, "B.png"},
        {"finder-order-b-first", {entry("B.png", "universal", "32x32", "1x"), entry("A.png", "universal", "16x16", "2x")},
         {"A.png", "B.png"}, "B.png"},
        {"numeric-names", {entry("Icon10.png", "universal", "16x16", ""), entry("Icon9.png", "universal", "16x16", "")},
         {"Icon9.png", "Icon10.png"}, "Icon10.png"},
        {"wide-is-first-side", {entry("wide.png", "iphone", "40x60", "1x"), entry("square.png", "iphone", "50x50", "1x")},
         {"wide.png", "square.png"}, "square.png"},
        {"upper-case-png", {entry("Icon.PNG", "iphone", "60x60", "1x"), "{\"idiom\":\"ios-marketing\",\"size\":\"1024x1024\"}"},
         {"Icon.PNG"}, "Icon.PNG"},
        {"skips-missing-and-other-types", {entry("gone.png", "ios-marketing", "", ""), entry("vector.pdf", "ios-marketing", "", ""),
                                           entry("photo.heic", "universal", "", ""), entry("ok.jpeg", "iphone", "20x20", "1x")},
         {"vector.pdf", "photo.heic", "ok.jpeg"}, "ok.jpeg"},
        {"nothing-usable", {entry("gone.png", "iphone", "", "")}, {}, std::nullopt},
        {"number-under-scale", {"{\"filename\":\"a.png\",\"idiom\":\"iphone\",\"scale\":2}"}, {"a.png"}, std::nullopt},
        {"null-values", {"{\"filename\":\"a.png\",\"idiom\":null,\"scale\":null,\"platform\":7}"}, {"a.png"}, "a.png"},
        // A name that leads out of the set names none of its images, whatever lies there.
        {"names-that-lead-out", {entry("../beside.png", "ios-marketing", "", ""), entry("sub/in.png", "ios-marketing", "", ""),
                                 entry("ok.png", "iphone", "20x20", "1x")},
         {"../beside.png", "ok.png"}, "ok.png"},
    };
    for (const auto& row : rows) {
        const auto folder = [&] {
            // The set is created empty to get its folder, then its "Contents.json" is overwritten
            // with the row's entries.
            auto set = iconSet(std::string("icon-") + row.name, {}, {});
            std::string list;
            for (const auto& e : row.entries)
                list += (list.empty() ? "" : ",") + e;
            std::ofstream(set / "Contents.json") << "{\"images\":[" << list << "]}";
            // "../beside.png" really is written, next to the set, so that entry has to be refused
            // for its name and not for a missing file.
            for (const auto& file : row.files)
                std::ofstream(set / file) << "png";
            return set;
        }();
        const auto found = bestAppIconFile(folder);
        EXPECT_EQ(found ? std::optional(found->filename().string()) : std::nullopt, row.expected) << row.name;
        // The file name alone would also match an image of the same name in another folder.
        if (found) {
            EXPECT_EQ(found->parent_path(), folder) << row.name;
        }
    }
}

TEST(AppIconDiscovery, UnreadableContentsYieldNothing)
{
    // The image stays on disk throughout, so each empty result below comes from the contents and
    // not from a missing picture.
    const auto set = iconSet("icon-unreadable", {entry("a.png", "iphone", "", "")}, {"a.png"});
    for (const char* text : {"not json", "{}", "{\"images\":{}}", "[1]", "{\"images\":[3]}"}) {
        std::ofstream(set / "Contents.json") << text;
        EXPECT_EQ(bestAppIconFile(set), std::nullopt) << text;
    }
    fs::remove(set / "Contents.json");
    EXPECT_EQ(bestAppIconFile(set), std::nullopt);
    EXPECT_EQ(bestAppIconFile(set / "missing"), std::nullopt);
}

TEST(AppIconDiscovery, SearchesTargetsThenCatalogsInOrderStoppingAtTheFirstImage)
{
    const auto first = iconSet("icon-search-first", {entry("small.png", "iphone", "20x20", "1x")}, {"small.png"}).parent_path();
    // This image outranks the one in the first catalog, so finding "small.png" below shows that
    // the search stops at the first hit instead of comparing catalogs.
    const auto second = iconSet("icon-search-second", {entry("big.png", "ios-marketing", "", "")}, {"big.png"}).parent_path();
    const auto brand = test::xcodeTree("icon-search-brand", {{"Assets.xcassets/Brand.appiconset/Contents.json",
                                                             "{\"images\":[" + entry("b.png", "iphone", "", "") + "]}"},
                                                            {"Assets.xcassets/Brand.appiconset/b.png", "png"}}) / "Assets.xcassets";
    const auto empty = test::xcodeTree("icon-search-empty", {{"Assets.xcassets/", ""}}) / "Assets.xcassets";

    EXPECT_EQ(appIconURL({iconTarget(std::nullopt, {first, second})}), first / "AppIcon.appiconset/small.png");
    EXPECT_EQ(appIconURL({iconTarget(std::nullopt, {empty}), iconTarget(std::nullopt, {second})}), second / "AppIcon.appiconset/big.png");
    // The first catalog holds an "AppIcon" but no "Brand", so it is passed over: a target's own
    // icon name has no fallback to the default one, as the "Missing" case confirms.
    EXPECT_EQ(appIconURL({iconTarget("Brand", {first, brand})}), brand / "Brand.appiconset/b.png");
    EXPECT_EQ(appIconURL({iconTarget("Missing", {first, second}), iconTarget(std::nullopt, {})}), std::nullopt);
    EXPECT_EQ(appIconURL({}), std::nullopt);
}

} // namespace
} // namespace vorlix
