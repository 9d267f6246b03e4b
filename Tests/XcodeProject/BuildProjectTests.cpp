/*
 * Checks the path from what a user supplies to what a base project is built from: the capability
 * table, the icon data, single files and the record of a classic project. Images are made and
 * decoded with Qt inside the tests, and their different sizes reveal which source an icon came
 * from. Bad input is expected to be skipped or replaced by a fallback, except for a file path that
 * leaves its folder, which must throw. The resources folder is set before the tests start, because
 * the capability table is read once per process.
 */
#include "ArchiveFixture.h"

#include "BuildPipeline/Build/BuildProject.h"
#include "Service/Classic/ClassicProject.h"
#include "Support/TemporaryHome.h"
#include "XcodeProject/BaseProject/BaseProject.h"

#include <QBuffer>
#include <QImage>
#include <gtest/gtest.h>

#include <cstdlib>

namespace vorlix {
namespace {

namespace fs = std::filesystem;
using MediaType = BaseProject::AppIconSource::MediaType;

// The shipped table is read once per process: the folder the build copies it into is chosen
// before any test runs.
const bool capabilityResourcesChosen = [] {
    ::setenv("VORLIX_RESOURCES_DIR", VORLIX_TEST_RESOURCES_DIR, 1);
    // The value itself carries no information. It gives the initializer a reason to run while the
    // program's static objects are set up, which is before a test could ask for the table.
    return true;
}();

// Encodes a plain red square in the given format. The side length serves as a mark that survives
// the encoding, so a test can recognise the image by its size.
Data imageBytes(const char* format, int side = 8)
{
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return Data(bytes.begin(), bytes.end());
}

// Data that can't be decoded gives a null image of size 0 by 0, so a comparison with an expected
// size fails instead of crashing.
QImage decoded(const Data& bytes)
{
    QImage image;
    image.loadFromData(bytes.data(), static_cast<int>(bytes.size()), "PNG");
    return image;
}

TEST(BaseProjectCapabilities, TheTableSkipsMalformedEntriesDropsUnknownKeysAndTheLaterKeyWins)
{
    const auto entry = [](const std::string& body) { return "<dict>" + body + "</dict>"; };
    const auto table = [](const std::string& body) {
        return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><array>") + body + "</array></plist>";
    };
    const auto path = test::temporaryRoot() / "Capabilities.plist";
    // Of the six entries two survive. The second "camera" replaces the first, so its keys are B
    // and not A, and its unknown "name" is dropped. "noKeys" has no list, "mixedKeys" has a number
    // in its list, and the fifth has a number as its key, so these three are skipped. "odd" stays,
    // because an empty list is valid and entitlements of the wrong type count as none.
    test::writeText(path,
        table(entry("<key>key</key><string>camera</string><key>infoPlistKeys</key><array><string>A</string></array>")
            + entry("<key>key</key><string>camera</string><key>name</key><string>Camera</string><key>infoPlistKeys</key>"
                    "<array><string>B</string></array><key>entitlements</key><dict><key>e</key><true/></dict>")
            + entry("<key>key</key><string>noKeys</string>")
            + entry("<key>key</key><string>mixedKeys</string><key>infoPlistKeys</key><array><string>A</string><integer>1</integer></array>")
            + entry("<key>key</key><integer>3</integer><key>infoPlistKeys</key><array/>")
            + entry("<key>key</key><string>odd</string><key>infoPlistKeys</key><array/><key>entitlements</key><string>x</string>")));
    const auto definitions = BaseProject::loadCapabilityDefinitions(path);
    const BaseProject::CapabilityDefinitions expected {
        { "camera", { { "B" }, JSON { { "e", true } } } },
        { "odd", { {}, std::nullopt } },
    };
    EXPECT_EQ(definitions, expected);

    // Here the whole table is lost, not a single entry: an array element that is no dictionary
    // spoils even the valid entry before it. A dictionary at the root and a text that is no
    // property list give an empty table as well.
    for (const auto& broken : { table(entry("<key>key</key><string>a</string><key>infoPlistKeys</key><array/>") + "<string>x</string>"),
             std::string("<plist><dict/></plist>"), std::string("not a property list") }) {
        test::writeText(path, broken);
        EXPECT_TRUE(BaseProject::loadCapabilityDefinitions(path).empty()) << broken;
    }
    EXPECT_TRUE(BaseProject::loadCapabilityDefinitions(test::temporaryRoot() / "absent.plist").empty());
    EXPECT_TRUE(BaseProject::loadCapabilityDefinitions(std::nullopt).empty());
}

TEST(BaseProjectCapabilities, KeysBecomeCapabilitiesWithOneLineMessagesWhenKnownAndGiven)
{
    // An ASSERT, since a missing table would make the results below meaningless and the definition
    // is dereferenced further down.
    ASSERT_TRUE(BaseProject::capabilityDefinition("camera")) << "the shipped table is read";
    // A key needs both a definition and a message. "teleport" gets a message from the callback but
    // has no definition, and "location" gets no message, so "camera" alone remains.
    const auto capabilities = BaseProject::capabilitiesForKeys({ "camera", "teleport", "location" }, [](const std::string& key) -> std::optional<std::string> {
        if (key == "location")
            return std::nullopt;
        return "Scans \"codes\"\nand\nlabels";
    });
    ASSERT_EQ(capabilities.size(), 1u);
    EXPECT_EQ(capabilities[0].key, "camera");
    // The line breaks turn into spaces and the quotes are kept, so the message fits on one line.
    EXPECT_EQ(capabilities[0].message, "Scans \"codes\" and labels");
    EXPECT_EQ(capabilities[0].plistKeys, BaseProject::capabilityDefinition("camera")->infoPlistKeys);
    EXPECT_EQ(BaseProject::capabilityDefinition("teleport"), std::nullopt);
}

TEST(BaseProjectAppIcon, KeepsPNGAndIconComposerConvertsJPEGAndDrawsTheRest)
{
    // The fallback is 4 pixels wide and the uploaded PNG 8, so the two differ in their bytes and a
    // mix-up would show.
    const Data drawn = imageBytes("PNG", 4);
    const auto fallback = [&drawn]() -> std::optional<Data> { return drawn; };
    const Data png = imageBytes("PNG");
    const Data composer { 'P', 'K', 3, 4 };
    // Starts with the two bytes that open a JPEG, but no image follows, so it has to fail in
    // decoding.
    const Data junk { 0xff, 0xd8, 'x' };

    EXPECT_EQ(BaseProject::AppIconSource::make(png, MediaType::png, fallback), BaseProject::AppIconSource::png(png));
    EXPECT_EQ(BaseProject::AppIconSource::make(composer, MediaType::iconComposer, fallback), BaseProject::AppIconSource::iconComposer(composer));
    EXPECT_EQ(BaseProject::AppIconSource::make(junk, MediaType::jpeg, fallback), BaseProject::AppIconSource::png(drawn));
    EXPECT_EQ(BaseProject::AppIconSource::make(std::nullopt, MediaType::png, fallback), BaseProject::AppIconSource::png(drawn));
    // Valid image data without a media type is not examined to find its type; the fallback is
    // used.
    EXPECT_EQ(BaseProject::AppIconSource::make(png, std::nullopt, fallback), BaseProject::AppIconSource::png(drawn));
    // If the fallback has nothing to give either, the result is a PNG source with no data rather
    // than an error.
    EXPECT_EQ(BaseProject::AppIconSource::make(std::nullopt, std::nullopt, [] { return std::optional<Data>(); }),
        BaseProject::AppIconSource::png({}));

    const auto converted = BaseProject::AppIconSource::make(imageBytes("JPEG", 16), MediaType::jpeg, fallback);
    EXPECT_FALSE(converted.isIconComposer());
    EXPECT_EQ(decoded(converted.data()).size(), QSize(16, 16)) << "the JPEG's own image, as PNG";

    // Each type must survive the way to its text and back. The reading is exact about case, as the
    // last check shows with "PNG".
    for (const auto type : { MediaType::png, MediaType::jpeg, MediaType::iconComposer })
        EXPECT_EQ(BaseProject::AppIconSource::mediaType(BaseProject::AppIconSource::rawText(type)), type);
    EXPECT_EQ(BaseProject::AppIconSource::mediaType("PNG"), std::nullopt);
}

// A JPEG's header is checked before it is decoded: a side over 16,384 pixels is refused
// whatever the rest holds, and the icon is drawn instead.
TEST(BaseProjectAppIcon, AJPEGWithASideOverTheLimitIsDrawnInsteadOfDecoded)
{
    // The images are long strips, so that a side can reach the limit at little cost: 16,384 by 8
    // pixels with 4 bytes each take 524,288 bytes.
    const auto jpeg = [](int width, int height) {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(Qt::blue);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "JPEG");
        return Data(bytes.begin(), bytes.end());
    };
    const Data drawn = imageBytes("PNG", 4);
    const auto fallback = [&drawn]() -> std::optional<Data> { return drawn; };
    // The limit is inclusive and holds for width and height separately: 16,384 is still converted
    // and 16,385 is not, whichever side it is.
    const struct {
        int width;
        int height;
        bool converted;
    } cases[] = { { 16384, 8, true }, { 8, 16384, true }, { 16385, 8, false }, { 8, 16385, false } };
    for (const auto& c : cases) {
        const auto icon = BaseProject::AppIconSource::make(jpeg(c.width, c.height), MediaType::jpeg, fallback);
        if (c.converted)
            EXPECT_EQ(decoded(icon.data()).size(), QSize(c.width, c.height)) << c.width << "x" << c.height;
        else
            EXPECT_EQ(icon, BaseProject::AppIconSource::png(drawn)) << c.width << "x" << c.height;
    }
}

TEST(BaseProjectFile, WritesBelowTheFolderMakingOnlyTheFoldersBetween)
{
    const auto folder = test::temporaryRoot() / "files";
    fs::create_directories(folder);
    // App/Views doesn't exist yet, so `write` has to make both folders before it can open the
    // file.
    BaseProject::File { "App/Views/ContentView.swift", "struct V {}" }.write(folder);
    BaseProject::File { "README.md", "hi" }.write(folder);
    EXPECT_EQ(test::readText(folder / "App/Views/ContentView.swift"), "struct V {}");
    EXPECT_EQ(test::readText(folder / "README.md"), "hi");
    // The parentheses around the braces keep the macro from splitting its argument at the comma.
    // The throw alone is not enough: the next check makes sure that no file was left beside the
    // folder.
    EXPECT_ANY_THROW(BaseProject::File({ "../escaped.swift", "" }).write(folder));
    EXPECT_FALSE(fs::exists(folder.parent_path() / "escaped.swift"));
}

TEST(BuildProject, AClassicProjectBuildsForTheIPhoneAloneWithItsRecordsFields)
{
    ClassicProject classic;
    classic.id = ClassicProjectID("proj-1");
    classic.name = "Tips";
    classic.version = "2.1";
    classic.minOSVersion = "17.0";
    classic.iconSymbol = "star.fill";
    classic.accentColor = "green";
    classic.foregroundColor = "white";
    classic.backgroundColor = "blue";
    classic.capabilities.enable("camera", "Scan");
    // Both kinds go through the same checks, because the kind of a classic project must not change
    // the platforms or any of the copied fields.
    for (const auto kind : { ClassicProject::ProjectKind::app, ClassicProject::ProjectKind::giftCard }) {
        classic.kind = kind;
        const BuildProject project(classic);
        EXPECT_EQ(project.supportedPlatforms, SupportedPlatforms(true, false, false, false));
        EXPECT_EQ(project.projectID(), "proj-1");
        EXPECT_EQ(project.reference.classicProjectID(), classic.id);
        EXPECT_EQ(project.name, "Tips");
        EXPECT_EQ(project.version, "2.1");
        EXPECT_EQ(project.minOSVersion, "17.0");
        EXPECT_EQ(project.capabilities, classic.capabilities);
        EXPECT_EQ(project.appIcon, std::nullopt);
        // The configuration takes the symbol, accent, foreground and background in this order;
        // four different texts make a swap visible.
        EXPECT_EQ(project.iconConfiguration, (SymbolAppIconConfiguration { "star.fill", "green", "white", "blue" }));
    }
}

TEST(BuildProject, TheIconInputIsTheUploadWhenItDecodesAndTheSymbolIconOtherwise)
{
    const SymbolAppIconConfiguration configuration { "star.fill", "green", "white", "blue" };
    // Serves as the reference for the failing cases below. The drawing is 1024 by 1024 pixels, the
    // size the icon set declares.
    const auto symbol = BuildProject::appIconInput(std::nullopt, configuration);
    EXPECT_FALSE(symbol.isIconComposer());
    EXPECT_EQ(decoded(symbol.data()).size(), QSize(1024, 1024));

    // The icon is built directly from its stored text instead of through `make`, so that the text
    // can be invalid base64. The type says PNG, but without data the symbol is drawn.
    EXPECT_EQ(BuildProject::appIconInput(AppIcon { AppIcon::MediaType::png, "not base64!" }, configuration), symbol);
    const Data composer { 'P', 'K', 3, 4 };
    EXPECT_EQ(BuildProject::appIconInput(AppIcon::make(AppIcon::MediaType::iconComposer, composer), configuration),
        BaseProject::AppIconSource::iconComposer(composer));
    const auto jpeg = BuildProject::appIconInput(AppIcon::make(AppIcon::MediaType::jpeg, imageBytes("JPEG", 12)), configuration);
    // A side of 12 shows that the upload itself was converted, since a drawn symbol would measure
    // 1024.
    EXPECT_EQ(decoded(jpeg.data()).size(), QSize(12, 12));
    // A symbol that doesn't exist can't be drawn, so there is neither an upload nor a fallback,
    // and the result is an empty PNG source.
    EXPECT_EQ(BuildProject::appIconInput(std::nullopt, { "no.such.symbol", "green", "white", "blue" }), BaseProject::AppIconSource::png({}));
}

} // namespace
} // namespace vorlix
