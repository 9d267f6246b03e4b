/*
 * Exercises the readers that take a display name, source folder, accent colour and icon from a
 * project on disk, and the function that packs a folder into a zip archive. Most tests are tables:
 * a row names a situation, gives its input and states the result, with an empty optional where
 * nothing may come back. Rows about parsing pass text straight in, while rows about files first
 * lay out a small project under the temporary root and then point the reader at it. Those layouts
 * use numbered folders, so that a file left by one row cannot satisfy the next.
 */
#include "AppServer/Projects/AccentColor.h"
#include "AppServer/Projects/ProjectDescription.h"
#include "ProjectProtocol/LocalFiles/ProjectFileReading.h"
#include "AppServer/Projects/ProjectIcon.h"
#include "XcodeProject/Assets/ZipArchive.h"
#include "Base/JSON/JSONCodec.h"
#include "Support/AwaitTask.h"
#include "Support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <fstream>

namespace vorlix {
namespace {

namespace fs = std::filesystem;
using test::awaitTask;

// Parent folders are made first because an output stream creates a file but no missing
// directories. An existing file is replaced.
void writeReaderFile(const fs::path& file, const std::string& text)
{
    fs::create_directories(file.parent_path());
    // Binary mode keeps the bytes as given, and the unnamed stream closes at the end of the
    // statement, so the text is on disk before a reader opens the file.
    std::ofstream(file, std::ios::binary) << text;
}

// Copies by the view's length instead of stopping at a terminator, so a zero byte within the text
// would be kept.
Data readerBytes(std::string_view text)
{
    return Data(text.begin(), text.end());
}

// Wraps one colour in a colour set with a single entry. The argument is spliced in unquoted, so it
// has to be a complete JSON object such as {"reference":"systemOrangeColor"}.
std::string colorSetJSON(const std::string& color)
{
    return R"({"info":{"author":"xcode","version":1},"colors":[{"idiom":"universal","color":)" + color + "}]}";
}

// Name and folder come from the same description but fall back separately: a lone framework gives
// no name, yet its folder is still "App". The name is sought in the display name, then the bundle
// name, then the key of the application target; an app extension listed before it is passed over.
TEST(ProjectDescriptionReader, NamesAndSourceFolders)
{
    // The folder is a plain string and the name an optional, because the folder has the default
    // "App" while a name may be absent.
    const struct {
        const char* name;
        const char* json;
        std::optional<std::string> displayName;
        std::string sourceFolder;
    } cases[] = {
        { "display name first", R"({"targets":{"Shop":{"type":"application","sources":["Sources/Shop"],"info":{"properties":{"CFBundleDisplayName":"Shop!","CFBundleName":"ShopBundle"}}}}})",
            "Shop!", "Sources/Shop" },
        { "an empty display name gives the bundle name", R"({"targets":{"Shop":{"type":"application","info":{"properties":{"CFBundleDisplayName":"","CFBundleName":"ShopBundle"}}}}})",
            "ShopBundle", "App" },
        { "no info gives the target's name", R"({"targets":{"Widget":{"type":"app-extension"},"Shop":{"type":"application"}}})", "Shop", "App" },
        { "a framework alone gives nothing", R"({"targets":{"Kit":{"type":"framework","sources":["Kit"]}}})", std::nullopt, "App" },
        { "a first source that is an object reads under App", R"({"targets":{"Shop":{"type":"application","sources":[{"path":"Shop"}]}}})", "Shop",
            "App" },
        { "an empty source list reads under App", R"({"targets":{"Shop":{"type":"application","sources":[]}}})", "Shop", "App" },
        { "targets that are no object give nothing", R"({"targets":["Shop"]})", std::nullopt, "App" },
        { "wrong types under info fall back to the target", R"({"targets":{"Shop":{"type":"application","info":{"properties":{"CFBundleDisplayName":3}}}}})",
            "Shop", "App" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows here are well-formed JSON with unexpected shapes. Text that does not parse is
        // covered by the next test, through the overload that takes a file.
        const JSON description = JSONDecoder::parse(c.json);
        EXPECT_EQ(project_description::appDisplayName(description), c.displayName);
        EXPECT_EQ(project_description::applicationSourceFolder(description), c.sourceFolder);
    }
}

TEST(ProjectDescriptionReader, FilesThatCannotBeReadGiveNoName)
{
    const auto root = test::temporaryRoot();
    writeReaderFile(root / "malformed.json", "{\"targets\":");
    writeReaderFile(root / "array.json", "[1,2]");
    writeReaderFile(root / "good.json", R"({"targets":{"Shop":{"type":"application"}}})");
    // Reading the good file first shows that the path and the waiting work, so the empty results
    // below come from the files themselves.
    EXPECT_EQ(awaitTask(project_description::appDisplayName(root / "good.json")), "Shop");
    // A description past the bound is not read, however well formed.
    const std::string shop = R"({"targets":{"Shop":{"type":"application"}}})";
    // The padding brings the file to exactly one byte over the maximum: the description's own size
    // plus (maximum + 1 - that size) spaces. Trailing spaces are valid JSON, which leaves the size
    // as the sole reason to refuse it.
    writeReaderFile(root / "large.json", shop + std::string(project_files::maximumDescriptionSize + 1 - shop.size(), ' '));
    for (const char* file : { "malformed.json", "array.json", "missing.json", "large.json" })
        EXPECT_FALSE(awaitTask(project_description::appDisplayName(root / file))) << file;
}

// The description decides where the reader looks, and the row decides where the colour set really
// is. A colour is expected when the two agree and the folder stays within the project.
TEST(ProjectDescriptionReader, AccentColourIsReadUnderTheSourceFolder)
{
    // Components are scaled to bytes: 0.478 * 255 = 121.89, which rounds to 122, or 7A, so this
    // colour reads as #007AFF.
    const std::string blue = colorSetJSON(R"({"color-space":"srgb","components":{"red":"0.000","green":"0.478","blue":"1.000","alpha":"1.000"}})");
    const struct {
        const char* name;
        std::optional<std::string> description;
        const char* colorSetFolder;
        std::optional<std::string> expected;
    } cases[] = {
        { "a missing description reads under App", std::nullopt, "App", "#007AFF" },
        { "a source folder of its own", R"({"targets":{"Shop":{"type":"application","sources":["Sources/MyApp"]}}})", "Sources/MyApp", "#007AFF" },
        { "the default folder is not read when the description names another",
            R"({"targets":{"Shop":{"type":"application","sources":["Sources/MyApp"]}}})", "App", std::nullopt },
        { "a source folder leading out of the project is not read", R"({"targets":{"Shop":{"type":"application","sources":["../elsewhere"]}}})",
            "../elsewhere", std::nullopt },
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The project sits one level below the numbered folder so that "../elsewhere" still lands
        // in the row's own space: the fourth row writes to p3/elsewhere, beside p3/project.
        const auto project = test::temporaryRoot() / ("p" + std::to_string(index++)) / "project";
        fs::create_directories(project);
        if (c.description)
            writeReaderFile(project / "Project.json", *c.description);
        // Written for each row, including those that expect nothing, so an empty result means the
        // reader did not accept that place, not that no file was there.
        writeReaderFile(project / c.colorSetFolder / "Assets.xcassets/AccentColor.colorset/Contents.json", blue);
        EXPECT_EQ(awaitTask(project_description::accentColorText(project)), c.expected);
    }
}

// A reference of the form system...Color wins over components and yields the lower-cased middle
// part, so "systemBlueColor" gives "blue"; with an empty middle the result is nothing, even beside
// valid components. Other reference names are ignored in favour of the components. The first entry
// decides alone: a usable second one does not make up for it.
TEST(AccentColor, ColourSets)
{
    const struct {
        const char* name;
        std::string json;
        std::optional<std::string> expected;
    } cases[] = {
        { "fractions", colorSetJSON(R"({"components":{"red":"0.000","green":"0.478","blue":"1.000"}})"), "#007AFF" },
        { "hexadecimal bytes", colorSetJSON(R"({"components":{"red":"0x00","green":"0x7A","blue":"0xFF"}})"), "#007AFF" },
        { "a system colour, whatever the components", colorSetJSON(R"({"platform":"ios","reference":"systemBlueColor","components":{"red":"1","green":"1","blue":"1"}})"),
            "blue" },
        { "a system colour of two words", colorSetJSON(R"({"reference":"systemOrangeColor"})"), "orange" },
        { "an empty system name", colorSetJSON(R"({"reference":"systemColor","components":{"red":"1","green":"1","blue":"1"}})"), std::nullopt },
        { "a named colour with components", colorSetJSON(R"({"reference":"AccentColorPrimary","components":{"red":"1","green":"0","blue":"0"}})"), "#FF0000" },
        { "a named colour without components", colorSetJSON(R"({"reference":"AccentColorPrimary"})"), std::nullopt },
        { "a non-numeric component", colorSetJSON(R"({"components":{"red":"abc","green":"0","blue":"0"}})"), std::nullopt },
        { "a component written as a number", colorSetJSON(R"({"components":{"red":1,"green":"0","blue":"0"}})"), std::nullopt },
        { "a missing component", colorSetJSON(R"({"components":{"red":"1","green":"0"}})"), std::nullopt },
        { "a first entry without a colour", R"({"colors":[{"idiom":"universal"},{"color":{"components":{"red":"1","green":"0","blue":"0"}}}]})",
            std::nullopt },
        { "no colours", R"({"info":{"version":1}})", std::nullopt },
        { "not JSON", "colour", std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The reader is handed raw bytes, not parsed JSON, so the row that is not JSON takes the
        // same route as the others.
        EXPECT_EQ(accentColorText(readerBytes(c.json)), c.expected);
    }
}

// Decimal text is a fraction held to the range 0 to 1 and scaled by 255, so "1.2" gives FF and
// "-0.1" gives 00. Text with 0x is already a byte value and is not held to two digits: "0x1FF"
// stays 1FF. Spaces and tabs around the number are accepted, a leading newline is not, and
// trailing letters or "nan" give nothing.
TEST(AccentColor, HexColorComponent)
{
    const struct {
        const char* text;
        std::optional<std::string> expected;
    } cases[] = {
        { "0.5", "80" }, // 127.5 rounds away from zero
        { "1", "FF" },
        { "1.2", "FF" },
        { "-0.1", "00" },
        { "0.478", "7A" },
        { "0x1f", "1F" },
        { " 0xFF ", "FF" },
        { "\t0.5\t", "80" },
        { "0x1FF", "1FF" },
        { "0x", std::nullopt },
        { "0xZZ", std::nullopt },
        { "abc", std::nullopt },
        { "0.5x", std::nullopt },
        { "\n0.5", std::nullopt },
        { "", std::nullopt },
        { "nan", std::nullopt },
    };
    // The quotes in the message make blanks, tabs and the empty text visible when a row fails.
    for (const auto& c : cases)
        EXPECT_EQ(hexColorComponent(c.text), c.expected) << '"' << c.text << '"';
}

// Both functions run on the same folder because they differ when a bundle cannot be packed: load
// gives up there, while forUpload goes on to the PNG in the asset catalogue.
TEST(ProjectIcon, LoadingAndUpload)
{
    // A hexadecimal escape runs on for as long as hexadecimal digits follow. It ends here because
    // P is not one; keep that in mind when changing the text after it.
    const std::string png = "\x89PNG-bytes";
    const std::string jpeg = "\xff\xd8jpeg-bytes";
    const auto pngData = readerBytes(png);
    // An empty media type means no icon may come back. Empty uploadedBytes means the bytes are not
    // compared, as in the bundle row.
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> arrange;
        std::optional<AppIcon::MediaType> loaded;
        std::optional<AppIcon::MediaType> uploaded;
        std::optional<Data> uploadedBytes;
    };
    const std::vector<Case> cases {
        { "the bundle beats the PNG",
            [&](const fs::path& p) {
                writeReaderFile(p / "Project.json", "{}");
                writeReaderFile(p / "AppIcon.icon/icon.json", "{}");
                writeReaderFile(p / "App/Assets.xcassets/AppIcon.appiconset/Icon.png", png);
            },
            AppIcon::MediaType::iconComposer, AppIcon::MediaType::iconComposer, std::nullopt },
        { "an unzippable bundle loads nothing but uploads the PNG",
            [&](const fs::path& p) {
                writeReaderFile(p / "Project.json", "{}");
                // The link's target is never created, so the bundle's name exists in the project
                // but there is no folder behind it to pack.
                fs::create_directory_symlink(p / "nowhere", p / "AppIcon.icon");
                writeReaderFile(p / "App/Assets.xcassets/AppIcon.appiconset/Icon.png", png);
            },
            std::nullopt, AppIcon::MediaType::png, pngData },
        { "the PNG alone", [&](const fs::path& p) {
             writeReaderFile(p / "Project.json", "{}");
             writeReaderFile(p / "App/Assets.xcassets/AppIcon.appiconset/Icon.png", png);
         },
            AppIcon::MediaType::png, AppIcon::MediaType::png, pngData },
        { "no icon at all", [&](const fs::path& p) { writeReaderFile(p / "Project.json", "{}"); }, std::nullopt, std::nullopt, std::nullopt },
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto project = test::temporaryRoot() / ("icon" + std::to_string(index++));
        fs::create_directories(project);
        c.arrange(project);
        const auto loaded = project_icon::load(project);
        // Reducing the icon to an optional media type lets one comparison cover both whether there
        // is an icon and which kind it is.
        EXPECT_EQ(loaded ? std::optional(loaded->mediaType) : std::nullopt, c.loaded);
        const auto uploaded = project_icon::forUpload(project);
        EXPECT_EQ(uploaded ? std::optional(uploaded->mediaType) : std::nullopt, c.uploaded);
        // A missing upload has already failed the check above; the second condition keeps this one
        // from dereferencing an empty optional.
        if (c.uploadedBytes && uploaded) {
            EXPECT_EQ(uploaded->imageData(), c.uploadedBytes);
        }
    }

    // An imported project's icon is whatever the importer found, by its extension.
    const struct {
        // The same JPEG-like bytes are stored under each name, so PNG for "icon.PNG" shows that
        // the extension decides, in either case, and not the content. An extension that is not
        // recognised gives no icon although the file exists.
        const char* file;
        std::optional<AppIcon::MediaType> loaded;
    } imported[] = { { "Icon.JPG", AppIcon::MediaType::jpeg }, { "icon.jpeg", AppIcon::MediaType::jpeg }, { "icon.PNG", AppIcon::MediaType::png },
        { "icon.heic", std::nullopt } };
    for (const auto& c : imported) {
        SCOPED_TRACE(c.file);
        // The index carries on from the loop above, so the first of these folders is "imported4".
        const auto project = test::temporaryRoot() / ("imported" + std::to_string(index++));
        writeReaderFile(project / "Art" / c.file, jpeg);
        // The callback stands in for the importer: it gets the project folder and answers with the
        // icon's path.
        const auto icon = project_icon::load(project, [&](const fs::path& folder) { return std::optional(folder / "Art" / c.file); });
        EXPECT_EQ(icon ? std::optional(icon->mediaType) : std::nullopt, c.loaded);
        if (icon) {
            EXPECT_EQ(icon->imageData(), readerBytes(jpeg));
        }
    }
}

// The link sits exactly where the previous test found its PNG, so the empty results are due to
// where it leads and not to its place or name.
TEST(ProjectIcon, AnIconLinkedFromOutsideTheProjectIsNotRead)
{
    const auto outside = test::temporaryRoot() / "private.png";
    writeReaderFile(outside, "private");
    const auto project = test::temporaryRoot() / "project";
    writeReaderFile(project / "Project.json", "{}");
    fs::create_directories(project / "App/Assets.xcassets/AppIcon.appiconset");
    fs::create_symlink(outside, project / "App/Assets.xcassets/AppIcon.appiconset/Icon.png");
    EXPECT_FALSE(project_icon::load(project));
    EXPECT_FALSE(project_icon::forUpload(project));
}

// Entry names are stored uncompressed in a zip file, so a plain search of the bytes finds them
// without unpacking anything.
TEST(ZipArchive, HoldsTheFolderItselfAsItsTopEntry)
{
    const auto bundle = test::temporaryRoot() / "AppIcon.icon";
    writeReaderFile(bundle / "icon.json", R"({"groups":[]})");
    writeReaderFile(bundle / "Assets/layer.png", "layer");
    // The target lies outside the bundle and the link need not be followed for this test: what is
    // looked for below is the link's own name among the entries.
    fs::create_symlink("/etc/passwd", bundle / "Assets/link");
    const auto archive = zipArchiveData(bundle);
    // The lines below dereference the archive, so the test has to stop here if there is none.
    ASSERT_TRUE(archive);
    const std::string text(archive->begin(), archive->end());
    // These four bytes open a zip file's local file header, so the archive begins directly with an
    // entry.
    EXPECT_TRUE(text.starts_with("PK\x03\x04"));
    for (const char* name : { "AppIcon.icon/", "AppIcon.icon/icon.json", "AppIcon.icon/Assets/layer.png", "AppIcon.icon/Assets/link" })
        EXPECT_NE(text.find(name), std::string::npos) << name;

    // Neither a path that does not exist nor a plain file can be packed; the second is a real file
    // from the bundle above, which rules out absence as its reason.
    EXPECT_FALSE(zipArchiveData(test::temporaryRoot() / "missing.icon"));
    EXPECT_FALSE(zipArchiveData(bundle / "icon.json"));
}

} // namespace
} // namespace vorlix
