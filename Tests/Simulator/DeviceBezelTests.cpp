/*
 * Checks how a device's bezel is read from a PDF, from the raw bytes up to the image and outline.
 * Small PDFs are built in memory, and the parsers are tried on them separately: the outline from a
 * content stream, the page box, and the first compressed stream. The folder tests then write such
 * PDFs into a temporary device type bundle and ask for the image and outline together. They also
 * check that a later drawing no longer needs the file, and that direct reading and Qt PDF agree.
 */
#include "Base/Files/AtomicFile.h"
#include "Simulator/PrivateSimulatorBridge/DeviceBezel.h"
#include "Support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <filesystem>
#include <fmt/format.h>

namespace vorlix {
namespace {

namespace fs = std::filesystem;
using Path = VectorPath;

// Gives a whole zlib stream: two header bytes, the DEFLATE data, then a four-byte checksum. The
// expansion test below subtracts exactly these 6 bytes, so another container here would break its
// sizes.
std::string zlibData(std::string_view text)
{
    // The worst-case length is room enough for compress2, which then overwrites size with the
    // length it used. The resize has to follow it, or the result would end in zero bytes.
    uLongf size = compressBound(static_cast<uLong>(text.size()));
    std::string out(size, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(text.data()),
        static_cast<uLong>(text.size()), Z_BEST_COMPRESSION);
    out.resize(size);
    return out;
}

constexpr const char* page20x10 = "/MediaBox [0 0 20 10]";

// The smallest whole PDF Qt PDF renders: one page, 20 × 10 points unless `pageEntries` says
// otherwise, whose content is `body` (already encoded) as its only stream; `pagesEntries` go
// into the page tree's root.
std::string pdfWithStream(std::string_view body, std::string_view pageEntries = page20x10, std::string_view pagesEntries = "")
{
    // The position in this array fixes the object number: entry 0 is written as object 1. The
    // references 2 0 R, 3 0 R and 4 0 R in the dictionaries hold only while this order stays.
    const std::string objects[] = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        fmt::format("<< /Type /Pages /Kids [3 0 R] /Count 1 {} >>", pagesEntries),
        fmt::format("<< /Type /Page /Parent 2 0 R {} /Contents 4 0 R >>", pageEntries),
        fmt::format("<< /Length {} /Filter /FlateDecode >>\nstream\n{}\nendstream", body.size(), body),
    };
    std::string pdf = "%PDF-1.4\n";
    // Five entries: the free one for object 0 and one for each of the four objects. An entry must
    // be exactly 20 bytes long, hence the space before the line feed.
    std::string xref = "xref\n0 5\n0000000000 65535 f \n";
    for (int i = 0; i < 4; ++i) {
        // Taken before the object is appended, so it is the offset of the object's first byte. The
        // header is 9 bytes long, so object 1 is listed at 0000000009.
        xref += fmt::format("{:010d} 00000 n \n", pdf.size());
        pdf += fmt::format("{} 0 obj\n{}\nendobj\n", i + 1, objects[i]);
    }
    const std::size_t start = pdf.size();
    return pdf + xref + fmt::format("trailer\n<< /Size 5 /Root 1 0 R >>\nstartxref\n{}\n%%EOF\n", start);
}

// The span borrows the text and copies nothing, so a temporary string may be passed only if the
// span is used up within the same full expression.
std::span<const std::uint8_t> bytes(std::string_view text)
{
    return { reinterpret_cast<const std::uint8_t*>(text.data()), text.size() };
}

constexpr PDFMediaBox box20x10 { 0, 0, 20, 10 };
// What 0 0 m 0 5 5 10 10 10 c h becomes in a 20 × 10 box. Lengths are divided by 20 and y is
// flipped: (0, 0) gives (0, 10 / 20) = (0, 0.5), and the end (10, 10) gives (0.5, 0). CurveTo
// takes its end point first, before the two control points, unlike the PDF operator.
const Path curveInBox { { Path::MoveTo { { 0, 0.5 } }, Path::CurveTo { { 0.5, 0 }, { 0, 0.25 }, { 0.25, 0 } }, Path::Close {} } };

TEST(DeviceBezelTest, OutlineIsTheFirstPaintedPathWithACurve)
{
    // With leftover operands, m takes the last two of 1 2 3 4, so (3, 4) becomes (3 / 20, (10 - 4)
    // / 20) = (0.15, 0.3). An operator with too few operands is passed over and the path goes on.
    // The row ending in n shows that n completes a path here just as f, S and B* do.
    const struct {
        const char* name;
        const char* stream;
        std::optional<Path> expected;
    } cases[] = {
        { "no curve", "0 0 m 10 0 l 10 10 l h f", std::nullopt },
        { "curve, closed, filled", "0 0 m 0 5 5 10 10 10 c h f", curveInBox },
        { "leftover operands before m", "1 2 3 4 m 0 0 0 0 0 0 c f",
            Path { { Path::MoveTo { { 0.15, 0.3 } }, Path::CurveTo { { 0, 0.5 }, { 0, 0.5 }, { 0, 0.5 } } } } },
        { "b joins the next painted path", "0 0 m b 0 5 5 10 10 10 c h f", curveInBox },
        { "b* joins the next painted path", "0 0 m b* 0 5 5 10 10 10 c h S", curveInBox },
        { "never painted", "0 0 m 0 5 5 10 10 10 c h", std::nullopt },
        { "path without a curve skipped for a later one", "0 0 m 10 0 l f 0 0 m 0 5 5 10 10 10 c h B*", curveInBox },
        { "elements with too few operands and re skipped", "5 m 0 0 m 9 l 1 2 3 c 0 5 5 10 10 10 c 0 0 4 4 re h n",
            curveInBox },
        { "other operators drop their operands", "1 0 0 rg m 0 0 m 0 5 5 10 10 10 c h f",
            curveInBox },
        { "a curve too short to draw leaves nothing", "1 2 c f", std::nullopt },
        { "newlines and tabs split tokens", "0\t0\nm\r\n0 5 5 10 10 10\nc\nh\nf", curveInBox },
        { "numbers as a PDF writes them", "+0 .0 m 0.0 5 5.0 10 1e1 10 c h f", curveInBox },
    };
    for (const auto& c : cases)
        EXPECT_EQ(bezelPath(c.stream, box20x10), c.expected) << c.name;
}

TEST(DeviceBezelTest, OutlineIsScaledByTheLongerSideAndFlipped)
{
    // A tall page: the height is the unit, and the media box's origin plays no part.
    const auto path = bezelPath("10 40 m 0 0 0 0 20 0 c f", { 5, 5, 20, 40 });
    ASSERT_TRUE(path);
    // With 40 as the unit, (10, 40) becomes (10 / 40, (40 - 40) / 40) = (0.25, 0) and the end (20,
    // 0) becomes (0.5, 1). Subtracting the origin (5, 5) would shift both.
    EXPECT_EQ(path->elements.front(), Path::Element(Path::MoveTo { { 0.25, 0 } }));
    EXPECT_EQ(std::get<Path::CurveTo>(path->elements.back()).point, (Path::Point { 0.5, 1 }));
}

TEST(DeviceBezelTest, MediaBoxIsReadOnlyWhenThePageStatesItPlainly)
{
    const std::string content = zlibData("0 0 m 0 5 5 10 10 10 c h f");
    // Two corners become an origin and a size: [-10 -5 10 5] gives a width of 10 + 10 = 20 and a
    // height of 5 + 5 = 10 at (-10, -5). Corners in reverse order are sorted first. A side of
    // 14400 is accepted and 14401 is not. No value means that the page does not settle its size by
    // a plain box alone.
    const struct {
        const char* name;
        std::string pdf;
        std::optional<PDFMediaBox> expected;
    } cases[] = {
        { "plain", pdfWithStream(content), box20x10 },
        { "negative origin", pdfWithStream(content, "/MediaBox [-10 -5 10 5]"), PDFMediaBox { -10, -5, 20, 10 } },
        { "reals", pdfWithStream(content, "/MediaBox [0.5 -.25 20.25 +10.75]"), PDFMediaBox { 0.5, -0.25, 19.75, 11 } },
        { "corners the other way round", pdfWithStream(content, "/MediaBox [20 10 0 0]"), box20x10 },
        { "no white space", pdfWithStream(content, "/MediaBox[0 0 20 10]/Resources<</X(/CropBox)>>"), box20x10 },
        { "largest page", pdfWithStream(content, "/MediaBox [0 0 14400 14400]"), PDFMediaBox { 0, 0, 14400, 14400 } },
        { "keys in comments and streams not read",
            pdfWithStream(zlibData("/CropBox /Rotate"), "% /Rotate 90\n/MediaBox [0 0 20 10]"), box20x10 },
        { "missing", pdfWithStream(content, ""), std::nullopt },
        { "inherited from the page tree", pdfWithStream(content, "", page20x10), std::nullopt },
        { "in a dictionary inside the page", pdfWithStream(content, "/Resources << /MediaBox [0 0 20 10] >>"), std::nullopt },
        { "indirect", pdfWithStream(content, "/MediaBox 5 0 R"), std::nullopt },
        { "twice", pdfWithStream(content, "/MediaBox [0 0 20 10] /MediaBox [0 0 40 10]"), std::nullopt },
        { "a word for a number", pdfWithStream(content, "/MediaBox [0 0 abc 10]"), std::nullopt },
        { "an exponent", pdfWithStream(content, "/MediaBox [0 0 2e1 10]"), std::nullopt },
        { "two points", pdfWithStream(content, "/MediaBox [0 0 1.2.3 10]"), std::nullopt },
        { "a sign alone", pdfWithStream(content, "/MediaBox [0 0 - 10]"), std::nullopt },
        { "three numbers", pdfWithStream(content, "/MediaBox [0 0 20]"), std::nullopt },
        { "five numbers", pdfWithStream(content, "/MediaBox [0 0 20 10 5]"), std::nullopt },
        { "unclosed", "1 0 obj << /Type /Page /MediaBox [0 0 20 10", std::nullopt },
        { "empty", pdfWithStream(content, "/MediaBox [0 0 0 10]"), std::nullopt },
        { "wider than a page may be", pdfWithStream(content, "/MediaBox [0 0 14401 10]"), std::nullopt },
        { "huge numbers", pdfWithStream(content, "/MediaBox [-9999999999999999999999 0 9999999999999999999999 10]"), std::nullopt },
        { "longer than any number", pdfWithStream(content, "/MediaBox [0 0 " + std::string(40, '1') + " 10]"), std::nullopt },
        { "cropped", pdfWithStream(content, "/MediaBox [0 0 20 10] /CropBox [0 0 10 10]"), std::nullopt },
        { "turned, here or inherited", pdfWithStream(content, page20x10, "/Rotate 90"), std::nullopt },
        { "scaled", pdfWithStream(content, "/MediaBox [0 0 20 10] /UserUnit 2"), std::nullopt },
        { "a second page", pdfWithStream(content) + "5 0 obj << /Type /Page /MediaBox [0 0 20 10] >> endobj\n", std::nullopt },
        { "no page", "%PDF-1.4\n1 0 obj << /MediaBox [0 0 20 10] >> endobj\n", std::nullopt },
    };
    for (const auto& c : cases) {
        const auto box = bezelMediaBox(bytes(c.pdf));
        // An ASSERT, because the lines below read c.expected, which would be undefined if a box
        // were found where the row expects none.
        ASSERT_EQ(box.has_value(), c.expected.has_value()) << c.name;
        if (!box)
            continue;
        EXPECT_EQ(box->x, c.expected->x) << c.name;
        EXPECT_EQ(box->y, c.expected->y) << c.name;
        EXPECT_EQ(box->width, c.expected->width) << c.name;
        EXPECT_EQ(box->height, c.expected->height) << c.name;
    }
}

TEST(DeviceBezelTest, FirstStreamIsReadFromTheRawBytes)
{
    const std::string content = "0 0 m 0 5 5 10 10 10 c h f";
    // Bare fragments do as well as whole PDFs, since the search goes by the stream and endstream
    // keywords. Of the bytes between them, 2 header and 4 checksum bytes are set aside: six bytes
    // leave nothing to inflate, seven leave one. The seven-byte literal is split because the
    // escape \x03 would otherwise swallow the digits after it.
    const struct {
        const char* name;
        std::string pdf;
        // Text that is not valid UTF-8 is taken as Latin-1, so the byte e9 comes out as c3 a9.
        std::optional<std::string> expected;
    } cases[] = {
        { "zlib stream", pdfWithStream(zlibData(content)), content },
        { "only the first stream", pdfWithStream(zlibData(content)) + "stream\n" + zlibData("other") + "\nendstream", content },
        { "no stream keyword", "%PDF-1.4\nendstream\n", std::nullopt },
        { "stream keyword without a line feed", "stream\r" + zlibData(content) + "\nendstream", std::nullopt },
        { "no end", "stream\n" + zlibData(content), std::nullopt },
        { "six bytes", "stream\n123456\nendstream", std::nullopt },
        // The one middle byte is all the DEFLATE data there is, and it cannot hold a symbol.
        { "seven bytes", "stream\n12\x03" "4567\nendstream", std::nullopt },
        { "not DEFLATE", "stream\nxx\xff\xff\xff\xff\xff\xff\xff\xffyyyy\nendstream", std::nullopt },
        { "Latin-1 text", "stream\n" + zlibData("caf\xe9 m") + "\nendstream", "caf\xc3\xa9 m" },
        { "UTF-8 text kept", "stream\n" + zlibData("caf\xc3\xa9") + "\nendstream", "caf\xc3\xa9" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(bezelContentStream(bytes(c.pdf)), c.expected) << c.name;
}

TEST(DeviceBezelTest, StreamExpandingMoreThanTwentyfoldIsCutAtTwentyTimesItsSize)
{
    const std::string text(100000, '0');
    const std::string compressed = zlibData(text);
    // The limit is reckoned from the DEFLATE data alone. Counting the 6 bytes around it as well
    // would expect 6 * 20 = 120 bytes too many.
    const std::size_t deflateSize = compressed.size() - 6;
    ASSERT_GT(text.size(), 21 * deflateSize);
    const auto stream = bezelContentStream(bytes("stream\n" + compressed + "\nendstream"));
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->size(), 20 * deflateSize);

    EXPECT_EQ(inflateRawDeflate(bytes(compressed.substr(2, deflateSize)), 7), Data(7, '0'));
    // The low bits of ff ask for block type 3, which DEFLATE reserves, so inflating fails before
    // it gives a first byte.
    EXPECT_TRUE(inflateRawDeflate(bytes("\xff\xff\xff\xff"), 100).empty());
    EXPECT_TRUE(inflateRawDeflate({}, 100).empty());
}

// Lays out a device type bundle under the temporary root. The members are public because the
// arrange functions below call them through a BezelFolderTest reference, which protected access
// would not allow from a derived test class.
class BezelFolderTest : public ::testing::Test {
public:
    void SetUp() override { fs::create_directories(resources()); }
    fs::path bundle() const { return test::temporaryRoot() / "Phone.simdevicetype"; }
    fs::path resources() const { return bundle() / "Contents" / "Resources"; }
    void write(const std::string& name, const std::string& content) const { AtomicFile::write(resources() / name, content); }
    BezelAssets assets() const { return bezelAssets(bundle().string()); }
};

constexpr const char* bezelName = "8B1C2D3E-4F50-6172-8394-A5B6C7D8E9F0.pdf";
const std::string curvePDF = pdfWithStream(zlibData("0 0 m 0 5 5 10 10 10 c h f"));

TEST_F(BezelFolderTest, TheUUIDNamedPDFIsTakenOverAnyOther)
{
    // This outline starts at (0, 10) and has no h, so the path found tells which of the two files
    // was read.
    write("Bezel.pdf", pdfWithStream(zlibData("0 10 m 0 5 5 0 0 0 c f")));
    write(bezelName, curvePDF);
    const BezelAssets found = assets();
    ASSERT_TRUE(found.bezelImage);
    EXPECT_EQ(found.bezelImage->size(), QSize(20, 10));
    EXPECT_EQ(found.bezelPath, curveInBox);

    // Drawn when first asked for, from the page read above even when the file has gone since,
    // and once for every copy.
    const BezelImage copy = *found.bezelImage;
    fs::remove(resources() / bezelName);
    const QImage drawn = copy.image();
    EXPECT_EQ(drawn.size(), QSize(20, 10));
    // Copies of a QImage share one cache key, while a second drawing would get a new one even with
    // equal pixels. Equal keys therefore show a single drawing.
    EXPECT_EQ(found.bezelImage->image().cacheKey(), drawn.cacheKey());
}

TEST_F(BezelFolderTest, NoUsableFileGivesNeitherImageNorPath)
{
    const struct {
        const char* name;
        std::function<void(const BezelFolderTest&)> arrange;
    } cases[] = {
        { "names not UUIDs", [](const auto& t) { t.write("Bezel.pdf", curvePDF); t.write("8B1C2D3E.pdf", curvePDF); } },
        { "upper-case extension", [](const auto& t) { t.write("8B1C2D3E-4F50-6172-8394-A5B6C7D8E9F0.PDF", curvePDF); } },
        { "no resources folder", [](const auto& t) { fs::remove_all(t.resources()); } },
        { "a link out of the folder",
            [](const auto& t) {
                AtomicFile::write(test::temporaryRoot() / "elsewhere.pdf", curvePDF);
                fs::create_symlink(test::temporaryRoot() / "elsewhere.pdf", t.resources() / bezelName);
            } },
        { "larger than a bezel can be",
            [](const auto& t) {
                t.write(bezelName, curvePDF);
                // Resizing keeps the good PDF at the start and fills up with zeros, so only the
                // size can rule the file out.
                fs::resize_file(t.resources() / bezelName, maximumBezelFileSize + 1);
            } },
    };
    for (const auto& c : cases) {
        // SetUp runs once for the whole table, and a row may remove the folder or leave a file in
        // it.
        fs::remove_all(resources());
        fs::create_directories(resources());
        c.arrange(*this);
        const BezelAssets found = assets();
        EXPECT_FALSE(found.bezelImage) << c.name;
        EXPECT_FALSE(found.bezelPath) << c.name;
    }
}

TEST_F(BezelFolderTest, APageOurReaderLeavesToQtPDFGivesTheSameAssets)
{
    // A rotation of 0 changes nothing on the page but sends the file to Qt PDF for its size.
    const std::string content = zlibData("2 1 m 2 5 8 9 18 9 c h f");
    // The second box has a shifted origin and sides of 20.4 and 9.6, so both ways must round the
    // size alike. The third is taller than wide, which makes the height the outline's unit.
    for (const std::string box : { "/MediaBox [0 0 20 10]", "/MediaBox [-4 -2 16.4 7.6]", "/MediaBox [0 0 300 600]" }) {
        write(bezelName, pdfWithStream(content, box + " /Rotate 0"));
        const BezelAssets byQt = assets();
        write(bezelName, pdfWithStream(content, box));
        const BezelAssets byBox = assets();
        ASSERT_TRUE(byQt.bezelImage && byBox.bezelImage) << box;
        EXPECT_EQ(byBox.bezelImage->size(), byQt.bezelImage->size()) << box;
        EXPECT_EQ(byBox.bezelPath, byQt.bezelPath) << box;

        // The page is opened from the bytes read above, not from the file.
        fs::remove(resources() / bezelName);
        const QImage drawn = byBox.bezelImage->image();
        ASSERT_EQ(drawn.size(), byBox.bezelImage->size()) << box;
        EXPECT_EQ(drawn, byQt.bezelImage->image()) << box;
    }
}

TEST_F(BezelFolderTest, TheLazilyOpenedPageIsDrawnWithItsContent)
{
    write(bezelName, pdfWithStream(zlibData("0 0 0 rg 0 0 m 0 10 10 10 10 10 c 10 0 l h f")));
    const BezelAssets found = assets();
    ASSERT_TRUE(found.bezelImage);
    fs::remove(resources() / bezelName);
    const QImage drawn = found.bezelImage->image();
    // Pixel (8, 8) lies near y = 10 - 8.5 = 1.5 on the page, well below the curve. Column 16 is
    // beyond x = 10, where the shape ends.
    ASSERT_EQ(drawn.size(), QSize(20, 10));
    // Black inside the filled corner (PDF's y runs up, the image's down), not outside it.
    EXPECT_EQ(drawn.pixelColor(8, 8), QColor(Qt::black));
    EXPECT_NE(drawn.pixelColor(16, 5), QColor(Qt::black));
}

TEST_F(BezelFolderTest, APlainBoxIsTakenWithoutOpeningTheDocument)
{
    // Not a document Qt PDF can open (no page tree, no cross-reference table), yet its page box
    // and its stream read: the size and the outline come without a PDF reader, and only drawing
    // would find the document broken.
    write(bezelName, "%PDF-1.4\n1 0 obj << /Type /Page /MediaBox [0 0 20 10] >>\nstream\n"
            + zlibData("0 0 m 0 5 5 10 10 10 c h f") + "\nendstream\n");
    const BezelAssets found = assets();
    ASSERT_TRUE(found.bezelImage);
    EXPECT_EQ(found.bezelImage->size(), QSize(20, 10));
    EXPECT_EQ(found.bezelPath, curveInBox);
}

TEST_F(BezelFolderTest, AStreamThatIsNoOutlineStillGivesTheImage)
{
    // An image stream comes first: it inflates to bytes, not to a painted curve.
    write(bezelName, pdfWithStream(zlibData(std::string(64, '\x7f'))));
    // The byte 7f forms no number and no path operator, so the stream inflates but yields no
    // outline. The image does not depend on the outline.
    const BezelAssets found = assets();
    EXPECT_TRUE(found.bezelImage);
    EXPECT_FALSE(found.bezelPath);
}

} // namespace
} // namespace vorlix
