/*
 * Follows an app icon from the text of its colours to its finished pixels, then tests the picker
 * that selects a project's colour. The renderer's PNG bytes are decoded to ARGB first, so single
 * pixels and their alpha can be read and compared. Tests that write files keep to folders of their
 * own under the temporary root. The picker tests hold the selection in a local variable that the
 * picker reads and writes through a Binding capturing it by reference, so the variable must
 * outlive the picker.
 */
#include "Support/TemporaryHome.h"
#include "UIShared/Controls/ProjectColorPicker.h"
#include "Graphics/Geometry/AppIconShape.h"
#include "UIShared/Icons/AppIconRibbon.h"
#include "Graphics/Icons/ComposedIcon.h"
#include "Graphics/Icons/IconColor.h"
#include "Graphics/Icons/VorlixIconRenderer.h"
#include "Graphics/Images/ImageData.h"

#include <QComboBox>
#include <QPainter>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <set>
#include <vector>

namespace vorlix {
namespace {

std::string textOf(const std::optional<QColor>& color)
{
    if (!color)
        return "none";
    // Alpha comes last here, while hexadecimal text has it first: "80FF0000" reads as
    // "255,0,0,128".
    return QString::asprintf("%d,%d,%d,%d", color->red(), color->green(), color->blue(), color->alpha()).toStdString();
}

QImage decodedPNG(const Data& bytes)
{
    auto image = imageFromData(bytes);
    // One pixel format for all comparisons. Bytes that do not decode give a null image of size 0
    // by 0, which the size checks catch before a pixel is read.
    return image ? image->convertToFormat(QImage::Format_ARGB32) : QImage();
}

TEST(IconColor, HexTextsReadByTheirLengthAfterTrimming)
{
    // Three digits are doubled, so "abc" is AA, BB, CC or 170, 187, 204. Six digits are opaque
    // red, green and blue, eight put opacity first, and five are not read at all.
    const std::pair<std::string, std::string> cases[] = {
        { "#FFF", "255,255,255,255" },
        { "FFF", "255,255,255,255" },
        { " fff ", "255,255,255,255" },
        { "#00FF00", "0,255,0,255" },
        { "80FF0000", "255,0,0,128" },
        { "#12345", "none" },
        { "", "none" },
        // Three characters, none of them hexadecimal at the start: the scanner reads 0.
        { "Red", "0,0,0,255" },
        { "abc", "170,187,204,255" },
        { "#ffffff", "255,255,255,255" },
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(textOf(IconColor::fromHex(text)), expected) << '"' << text << '"';
}

TEST(IconColor, NamesResolveExactlyAndAccentStandsInOnce)
{
    const QColor blue = *IconColor::systemColor("blue");
    const QColor red = *IconColor::systemColor("red");
    using Text = std::optional<std::string>;
    // The accent counts only when the name is exactly "accentColor"; a missing name gives blue
    // even beside a red accent. An accent that is itself "accentColor" also ends at blue instead
    // of being looked up again. Text that is no known name is tried as hexadecimal, and falls back
    // to blue when its length does not fit.
    const std::tuple<Text, Text, QColor> cases[] = {
        { std::nullopt, std::nullopt, blue },
        { "accentColor", std::nullopt, blue },
        { "accentColor", "accentColor", blue },
        { "accentColor", "#FF0000", QColor(255, 0, 0) },
        { "accentColor", "red", red },
        { std::nullopt, "red", blue },
        { "red", std::nullopt, red },
        // Case-sensitive: not the name, and read as hexadecimal instead.
        { "Red", std::nullopt, QColor(0, 0, 0) },
        { "no such colour", std::nullopt, blue },
        { "#00FF00", std::nullopt, QColor(0, 255, 0) },
    };
    for (const auto& [name, accent, expected] : cases)
        EXPECT_EQ(IconColor::named(name, accent), expected) << name.value_or("(none)") << " / " << accent.value_or("(none)");
    // The scheme takes part in the lookup: the same name gives another red in the dark.
    EXPECT_NE(IconColor::named("red", std::nullopt, ColorScheme::dark), red);
}

TEST(IconColor, HexStringRoundsAndWritesOpacityFirst)
{
    // 0.5 x 255 is 127.5, which rounds up to 128, or 80 in hexadecimal; cutting it off would give
    // 7F.
    EXPECT_EQ(IconColor::hexString(std::vector<float> { 1, 0.5f, 0 }), "#FF8000");
    EXPECT_EQ(IconColor::hexString(std::vector<float> { 1, 0, 0, 0.5f }), "#80FF0000");
    EXPECT_EQ(IconColor::hexString(std::vector<float> { 0, 0, 1, 1 }), "#0000FF");
    // A grey with two components (white and opacity) has no text form.
    EXPECT_EQ(IconColor::hexString(std::vector<float> { 0.5f, 1 }), std::nullopt);
    EXPECT_EQ(IconColor::hexString(QColor()), std::nullopt);
    // Text of both lengths must survive reading and writing, so no opacity is lost on the way.
    for (const std::string text : { "#FF8000", "#80FF0000" })
        EXPECT_EQ(IconColor::hexString(*IconColor::fromHex(text)), text);
}

TEST(IconColor, TheBackgroundIsWarmOffWhiteInTheLightAndBlackInTheDark)
{
    EXPECT_EQ(IconColor::hexString(VorlixBackgroundShapeStyle::resolve(ColorScheme::light)), "#FAF7F2");
    EXPECT_EQ(VorlixBackgroundShapeStyle::resolve(ColorScheme::dark), QColor(Qt::black));
}

TEST(AppIconShape, CentresASquareAndInsetsCornersWithIt)
{
    const QRectF wide(0, 0, 200, 100);
    // The side is the shorter edge, 100, and the spare width is split evenly: (200 - 100) / 2 puts
    // the left edge at 50.
    EXPECT_EQ(AppIconShape {}.path(wide).boundingRect(), QRectF(50, 0, 100, 100));
    EXPECT_EQ(AppIconShape { 10 }.path(wide).boundingRect(), QRectF(60, 10, 80, 80));
    EXPECT_EQ(AppIconShape {}.insetBy(10).inset, 10);
    // The corner is cut: the square's own corner lies outside, its middle inside.
    const auto path = AppIconShape {}.path(wide);
    // For a circular corner of radius 22.5 the arc's centre is (72.5, 22.5). The point (51, 1) is
    // about 30.4 from it, outside, and (57, 7) below is about 21.9 from it, just inside.
    EXPECT_FALSE(path.contains(QPointF(51, 1)));
    EXPECT_TRUE(path.contains(QPointF(100, 50)));
    // Radius 22.5: a point 22.5 in from both edges along the diagonal is just inside the curve.
    EXPECT_TRUE(path.contains(QPointF(50 + 7, 7)));
}

TEST(VorlixIconRenderer, RendersSquarePNGsTransparentOutsideRoundedCorners)
{
    const QImage rounded = decodedPNG(VorlixIconRenderer::pngData("star.fill", "white", "blue", 1024, true));
    ASSERT_EQ(rounded.size(), QSize(1024, 1024));
    for (const QPoint corner : { QPoint(0, 0), QPoint(1023, 0), QPoint(0, 1023), QPoint(1023, 1023) })
        EXPECT_EQ(qAlpha(rounded.pixel(corner)), 0) << corner.x() << "," << corner.y();
    EXPECT_EQ(qAlpha(rounded.pixel(512, 40)), 255);
    // The symbol is drawn in the foreground colour at the middle.
    EXPECT_EQ(QColor(rounded.pixel(512, 512)), QColor(Qt::white));

    const QImage square = decodedPNG(VorlixIconRenderer::pngData("star", "white", "red", 64, false));
    ASSERT_EQ(square.size(), QSize(64, 64));
    // ASSERT ends the test at the first pixel that is not opaque, where EXPECT could report up to
    // 4096.
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            ASSERT_EQ(qAlpha(square.pixel(x, y)), 255) << x << "," << y;
}

// The last icon drawn is kept for the next ask; one that differs in anything it is drawn from is
// drawn anew, and the kept one is not handed out for it.
TEST(VorlixIconRenderer, DrawsAnyOtherIconAnewAfterKeepingTheLast)
{
    const Data first = VorlixIconRenderer::pngData("star.fill", "white", "blue", 128, false);
    EXPECT_EQ(VorlixIconRenderer::pngData("star.fill", "white", "blue", 128, false), first);
    struct Case {
        const char* name;
        // Held as a function so that the drawing happens inside the loop, after the first icon has
        // become the last one drawn.
        std::function<Data()> draw;
    };
    // Each case changes one argument of the first icon, so its name tells which part was ignored
    // if the check fails.
    const std::vector<Case> others {
        { "symbol", [] { return VorlixIconRenderer::pngData("star", "white", "blue", 128, false); } },
        { "foreground", [] { return VorlixIconRenderer::pngData("star.fill", "black", "blue", 128, false); } },
        { "background", [] { return VorlixIconRenderer::pngData("star.fill", "white", "red", 128, false); } },
        { "size", [] { return VorlixIconRenderer::pngData("star.fill", "white", "blue", 64, false); } },
        { "corners", [] { return VorlixIconRenderer::pngData("star.fill", "white", "blue", 128, true); } },
    };
    for (const auto& other : others) {
        EXPECT_NE(other.draw(), first) << other.name;
        // Also sets up the next round: the first icon is the last one asked for again before
        // another case differs from it.
        EXPECT_EQ(VorlixIconRenderer::pngData("star.fill", "white", "blue", 128, false), first) << other.name;
    }
}

TEST(VorlixIconRenderer, UnknownSymbolFailsBeforeAnythingIsWritten)
{
    const auto folder = test::temporaryRoot() / "icons" / "deep";
    try {
        VorlixIconRenderer::writePNG("no.such.symbol", "white", "blue", 1024, false, folder / "Icon.png");
        FAIL() << "no error";
    } catch (const VorlixIconRenderError& error) {
        EXPECT_EQ(error.errorCase(), VorlixIconRenderError::Case::invalidSymbol);
        EXPECT_EQ(error.description(), "Invalid SF Symbol: 'no.such.symbol'");
    }
    // Looks at the upper of the two missing folders, so creating either one before the symbol is
    // checked would fail here.
    EXPECT_FALSE(std::filesystem::exists(test::temporaryRoot() / "icons"));
}

TEST(VorlixIconRenderer, WritesThroughMissingFoldersAndReplacesAFile)
{
    const auto file = test::temporaryRoot() / "a" / "b" / "Icon.png";
    VorlixIconRenderer::writePNG("heart.fill", "#FF0000", "white", 32, false, file);
    const auto first = std::filesystem::file_size(file);
    VorlixIconRenderer::writePNG("heart.fill", "#FF0000", "white", 128, true, file);
    EXPECT_NE(std::filesystem::file_size(file), first);
    std::ifstream in(file, std::ios::binary);
    // The extra parentheses round the first iterator keep this from being parsed as a function
    // declaration.
    Data bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(decodedPNG(bytes).size(), QSize(128, 128));

    // A folder where the file should go cannot be written over.
    std::filesystem::create_directories(test::temporaryRoot() / "taken" / "Icon.png");
    try {
        VorlixIconRenderer::writePNG("star", "white", "blue", 16, false, test::temporaryRoot() / "taken" / "Icon.png");
        FAIL() << "no error";
    } catch (const VorlixIconRenderError& error) {
        EXPECT_EQ(error.errorCase(), VorlixIconRenderError::Case::fileWriteFailed);
        EXPECT_FALSE(error.description().empty());
    }
}

TEST(VorlixIconRenderer, BackgroundNamesAreStableAndRandomOnesFromThePalette)
{
    EXPECT_EQ(VorlixIconRenderer::background(""), "teal");
    EXPECT_EQ(VorlixIconRenderer::background("Weather"), VorlixIconRenderer::background("Weather"));
    std::set<std::string> seen;
    for (const std::string name : { "a", "b", "c", "d", "e", "f", "Weather", "Notes" })
        seen.insert(VorlixIconRenderer::background(name));
    EXPECT_GT(seen.size(), 2u);
    const std::set<std::string_view> palette(VorlixIconRenderer::backgroundPalette.begin(), VorlixIconRenderer::backgroundPalette.end());
    std::set<std::string> random;
    // Random draws cannot be compared with fixed names, so 200 of them are checked for two things:
    // each is in the palette, and at least seven differ.
    for (int i = 0; i < 200; ++i)
        random.insert(VorlixIconRenderer::randomBackground());
    for (const auto& name : random)
        EXPECT_TRUE(palette.contains(name)) << name;
    EXPECT_GT(random.size(), 6u);
}

TEST(ComposedIcon, UnknownOrMissingSymbolsDrawTheStar)
{
    EXPECT_TRUE(ComposedIcon::isValidSymbol("star.fill"));
    EXPECT_FALSE(ComposedIcon::isValidSymbol(std::nullopt));
    EXPECT_FALSE(ComposedIcon::isValidSymbol("no.such"));
    EXPECT_FALSE(ComposedIcon::isValidCustomSymbol("no.such"));
    const auto drawn = [](std::optional<std::string> symbol, bool custom) {
        // Only the symbol and its custom flag vary, so two pictures that differ do so because of
        // the symbol.
        return ComposedIcon { 96, false, std::move(symbol), custom, std::nullopt, "white", "black" }.image(1, ColorScheme::light);
    };
    const QImage star = drawn("star.fill", false);
    EXPECT_EQ(drawn(std::nullopt, false), star);
    EXPECT_EQ(drawn("no.such", false), star);
    EXPECT_EQ(drawn("no.such", true), star);
    // Without this check, an image() that drew the star for every symbol would pass the ones
    // above.
    EXPECT_NE(drawn("heart.fill", false), star);
}

TEST(AppIconRibbon, DrawsBandAndFlapsWhereTheStyleSays)
{
    QImage blank(200, 200, QImage::Format_ARGB32);
    blank.fill(Qt::white);
    const QImage ribbon = AppIconRibbon::render(blank, "", AppIconRibbon::Style::standard(), QSizeF(200, 200));
    ASSERT_EQ(ribbon.size(), QSize(200, 200));
    const auto at = [&](int x, int y) { return ribbon.pixel(x, y) & 0xffffff; };
    const QRgb band = AppIconRibbon::Style::standard().foreground.rgb() & 0xffffff;
    const QRgb shadow = AppIconRibbon::Style::standard().shadow.rgb() & 0xffffff;
    const QRgb white = 0xffffff;
    // Band from 0.08 to 0.92 across, 0.53 to 0.71 down; flaps 0.06 beyond each end, their
    // notches half as deep.
    EXPECT_EQ(at(100, 124), band);
    // At 200 pixels the band runs from x 16 to 184 and y 106 to 142, so these two points lie 6
    // above and 8 below it.
    EXPECT_EQ(at(100, 100), white);
    EXPECT_EQ(at(100, 150), white);
    // The left flap spans x 4 to 16 and its notch reaches 6 in, to x 10 at y 124. So x 13 is still
    // flap, x 7 is in the notch and x 2 is past the end; the right side mirrors this, with its
    // point at x 190.
    EXPECT_EQ(at(6, 108), shadow); // left flap, near its outer top corner
    EXPECT_EQ(at(13, 124), shadow); // left flap, beside the notch's point
    EXPECT_EQ(at(7, 124), white); // inside the notch
    EXPECT_EQ(at(193, 124), white); // inside the right notch
    EXPECT_EQ(at(187, 124), shadow);
    EXPECT_EQ(at(2, 108), white); // beyond the flap

    const QImage labelled = AppIconRibbon::render(blank, "A label far too long to fit on any ribbon at all", AppIconRibbon::Style::standard(), QSizeF(200, 200));
    EXPECT_NE(labelled, ribbon);
    // Nothing to draw on: the picture comes back.
    EXPECT_EQ(AppIconRibbon::render(blank, "x", AppIconRibbon::Style::standard(), QSizeF(0, 0)), blank);
}

TEST(ProjectColorPicker, ChooseColorTurnsANamedColourIntoTheStandardBlue)
{
    ProjectColor selection = ProjectColor::named(ProjectColor::NamedColor::red);
    Binding<ProjectColor> binding([&] { return selection; }, [&](ProjectColor next) { selection = std::move(next); });
    ProjectColorPicker picker("Accent Color", binding, ProjectColorSelection::accentOptions());
    EXPECT_FALSE(picker.isColorWellShown());

    // "custom" is an entry tag, not a colour: a named colour has no hexadecimal text to keep, so
    // the selection starts from #007AFF.
    picker.choose("custom");
    EXPECT_EQ(selection.rawValue(), "#007AFF");
    EXPECT_TRUE(picker.isColorWellShown());
    picker.pickCustomColor(QColor(16, 32, 48));
    EXPECT_EQ(selection.rawValue(), "#102030");
    // Choosing it again keeps the custom colour.
    picker.choose("custom");
    EXPECT_EQ(selection.rawValue(), "#102030");
    picker.choose("green");
    EXPECT_EQ(selection.rawValue(), "green");
    EXPECT_FALSE(picker.isColorWellShown());
}

TEST(ProjectColorPicker, AccentOptionsAreThirteenWithoutAccentBlackOrWhite)
{
    ProjectColor selection = ProjectColor::named(ProjectColor::NamedColor::blue);
    Binding<ProjectColor> binding([&] { return selection; }, [&](ProjectColor next) { selection = std::move(next); });
    ProjectColorPicker picker("Accent Color", binding, ProjectColorSelection::accentOptions());
    const QStringList titles = picker.entryTitles();
    // Thirteen colours at 0 to 12 and the custom entry at 13; the check also guards the index
    // below.
    ASSERT_EQ(titles.size(), 14);
    EXPECT_EQ(titles.front(), "Red");
    EXPECT_EQ(titles[12], "Gray");
    EXPECT_EQ(titles.back(), "Choose Color\u2026");
    for (const char* absent : { "Accent", "Black", "White" })
        EXPECT_FALSE(titles.contains(absent)) << absent;

    // A chosen colour the options lack still shows as the current value.
    selection = ProjectColor::named(ProjectColor::NamedColor::black);
    ProjectColorPicker black("Accent Color", binding, ProjectColorSelection::accentOptions());
    auto* menu = black.findChild<QComboBox*>();
    ASSERT_TRUE(menu);
    // currentText() is empty when no entry is current, so Black has an entry here although the
    // options lack it.
    EXPECT_EQ(menu->currentText(), "Black");
    // A custom colour shows its text in the closed menu, beside the colour well.
    selection = ProjectColor::hex("#102030");
    ProjectColorPicker custom("Accent Color", binding, ProjectColorSelection::accentOptions());
    EXPECT_EQ(custom.findChild<QComboBox*>()->placeholderText(), "#102030");
    // No entry is current, and that is when a closed combo box shows its placeholder.
    EXPECT_EQ(custom.findChild<QComboBox*>()->currentIndex(), -1);
    EXPECT_TRUE(custom.isColorWellShown());
}

TEST(ProjectColorPicker, SwatchesAndTitles)
{
    const auto accent = ProjectColor::named(ProjectColor::NamedColor::accentColor);
    EXPECT_EQ(ProjectColorSelection::title(accent), "Accent");
    EXPECT_EQ(ProjectColorSelection::title(ProjectColor::named(ProjectColor::NamedColor::gray)), "Gray");
    EXPECT_EQ(ProjectColorSelection::title(ProjectColor::hex("#ab12cd")), "#AB12CD");
    // Accent has no colour of its own: the swatch takes the project's accent, or blue when there
    // is none.
    EXPECT_EQ(ProjectColorSelection::swatchColor(accent, std::nullopt), *IconColor::systemColor("blue"));
    EXPECT_EQ(ProjectColorSelection::swatchColor(accent, ProjectColor::named(ProjectColor::NamedColor::red)), *IconColor::systemColor("red"));
    // Unreadable custom text shows the standard blue and is kept as it is.
    EXPECT_EQ(ProjectColorSelection::customColor(ProjectColor::hex("#zz")), *IconColor::systemColor("blue"));
    EXPECT_EQ(ProjectColorSelection::pickerTag(ProjectColor::hex("#zz")), "custom");
    // An unknown tag gives no colour at all, rather than a fallback such as the standard blue.
    EXPECT_EQ(ProjectColorSelection::withPickerTag(ProjectColor::hex("#zz"), "nonsense"), std::nullopt);
}

} // namespace
} // namespace vorlix
