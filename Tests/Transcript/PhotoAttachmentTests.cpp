/*
 * Checks how pictures become attachments, from pasted data or from files, and how large ones are
 * scaled down before use. Helpers encode plain pictures in memory and decode results again, so a
 * test can compare format and pixel size instead of exact bytes. One path goes through
 * PhotoAttachment::make, which gives nothing for input it refuses; the other goes through
 * downscaledCopy and reencodedData, which hand the bytes back unchanged when there is nothing to
 * do or they cannot be decoded.
 */
#include "Support/TemporaryHome.h"
#include "Transcript/Model/PhotoAttachment.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImageWriter>
#include <QMimeData>
#include <QMimeDatabase>

#include <QImageReader>

#include <cmath>
#include <filesystem>
#include <fstream>

namespace vorlix {
namespace {

// Width and height differ, so swapped sides would be noticed. EXPECT is used because ASSERT cannot
// be used in a function that returns a value.
QByteArray encodedImage(const char* format)
{
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format)) << format;
    return bytes;
}

QByteArray encodedImage(QSize size, const char* format)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format)) << format;
    return bytes;
}

Data dataOf(const QByteArray& bytes)
{
    return Data(bytes.begin(), bytes.end());
}

QMimeType mimeType(const char* name)
{
    return QMimeDatabase().mimeTypeForName(QString::fromLatin1(name));
}

// What the bytes decode as: their format and pixel size.
std::pair<QByteArray, QSize> pictureOf(const Data& data)
{
    // `raw` must live as long as the buffer, which reads from it without a copy.
    QByteArray raw(reinterpret_cast<const char*>(data.data()), static_cast<qsizetype>(data.size()));
    QBuffer buffer(&raw);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // No format is given to the reader, so this is what the content says and not what a name or
    // type claims. If decoding fails, the size below is empty.
    const QByteArray format = reader.format();
    return { format, reader.read().size() };
}

std::uint32_t crc32(const QByteArray& bytes)
{
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char c : bytes) {
        // char may be signed: without the cast a byte such as 0x89 would widen to 0xFFFFFF89 and
        // disturb the upper bits of the sum.
        crc ^= static_cast<std::uint8_t>(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A few bytes of PNG whose header claims a picture of `side` by `side` pixels.
QByteArray pngClaiming(std::uint32_t side)
{
    // PNG stores its numbers with the highest byte first: 40000 is 0x9C40 and becomes 00 00 9C 40.
    auto bigEndian = [](std::uint32_t value) {
        QByteArray out(4, 0);
        for (int i = 0; i < 4; ++i)
            out[i] = static_cast<char>((value >> (24 - 8 * i)) & 0xFF);
        return out;
    };
    // The length 5 is given because the literal contains zero bytes, at which the data would
    // otherwise end. The chunk's length field below is 13, two sides of 4 bytes plus these 5; the
    // four letters of the type are not counted there, but the checksum covers them.
    QByteArray header = "IHDR" + bigEndian(side) + bigEndian(side) + QByteArray("\x08\x02\x00\x00\x00", 5);
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + bigEndian(13) + header + bigEndian(crc32(header));
}

bool isUpperCaseUUID(const std::string& text)
{
    return text.size() == 36 && std::none_of(text.begin(), text.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

TEST(PhotoAttachment, PastedImagesKeepTheirFirstSupportedFormat)
{
    const QByteArray png = encodedImage("PNG");
    QMimeData item;
    item.setData("text/plain", "not a picture");
    item.setData("image/gif", "GIF89a but broken");
    // The formats before this one must be passed over: plain text is no picture, and the GIF bytes
    // do not decode. One broken format does not spoil the item.
    item.setData("image/png", png);
    const auto attachment = PhotoAttachment::make(item);
    ASSERT_TRUE(attachment);
    EXPECT_EQ(attachment->contentType.name(), "image/png");
    EXPECT_EQ(attachment->data, Data(png.begin(), png.end()));
    EXPECT_EQ(attachment->nsImage.size(), QSize(4, 3));
    EXPECT_TRUE(isUpperCaseUUID(attachment->id)) << attachment->id;
    // The same item gives a new identifier at every call, so equal pictures remain separate
    // attachments.
    EXPECT_NE(PhotoAttachment::make(item)->id, attachment->id);

    QMimeData text;
    text.setText("no image here");
    EXPECT_FALSE(PhotoAttachment::make(text));
    // TIFF support is a Qt plugin that may not be installed, so this part runs only where a TIFF
    // can be written.
    if (QImageWriter::supportedImageFormats().contains("tiff")) {
        QMimeData tiff;
        tiff.setData("image/tiff", encodedImage("TIFF"));
        const auto converted = PhotoAttachment::make(tiff);
        ASSERT_TRUE(converted);
        EXPECT_EQ(converted->contentType.name(), "image/png");
    }
}

TEST(PhotoAttachment, FilesAreReadByTheirExtension)
{
    const auto folder = test::temporaryRoot();
    const QByteArray png = encodedImage("PNG");
    // The stream is a temporary that closes at the end of its statement, so the file is complete
    // before its path is returned and read.
    auto write = [&](const std::string& name, const QByteArray& bytes) {
        std::ofstream(folder / name, std::ios::binary).write(bytes.constData(), bytes.size());
        return folder / name;
    };
    const auto attachment = PhotoAttachment::make(write("shot.png", png));
    ASSERT_TRUE(attachment);
    EXPECT_EQ(attachment->contentType.name(), "image/png");
    EXPECT_EQ(attachment->data.size(), static_cast<std::size_t>(png.size()));
    // The same good PNG bytes are refused under .txt, so the extension decides first; the next
    // line shows that a right extension does not save bytes that fail to decode.
    EXPECT_FALSE(PhotoAttachment::make(write("notes.txt", png)));
    EXPECT_FALSE(PhotoAttachment::make(write("broken.png", "not an image")));
    EXPECT_FALSE(PhotoAttachment::make(folder / "missing.png"));
}

TEST(PhotoAttachment, TheRecommendedSizeFollowsTheAspectRatioRows)
{
    struct Case {
        double width, height, maxWidth, maxHeight;
    };
    // The result is a box to fit into, not the picture's final size. For 4000 by 1000 the box is
    // 1568 by 1000, or 1.568 megapixels; times the root of 1.15 / 1.568, about 0.856, it becomes
    // 1342.8 by 856.4. A ratio of 1.4 is too far from both 4:3 and 3:2 to take a row.
    const Case cases[] = {
        { 4000, 3000, 1268, 951 }, // 4:3
        { 3000, 4000, 951, 1268 }, // portrait 4:3: the short limit is the width's
        { 3000, 2000, 1344, 896 }, // 3:2
        { 2000, 2000, 1092, 1092 }, // square
        { 3200, 1800, 1456, 819 }, // 16:9
        { 4000, 2000, 1568, 784 }, // 2:1
        { 1335, 1000, 1268, 951 }, // within half a percent of 4:3
        { 1000, 750, 1000, 750 }, // already within its row
        // No row: 1568 by 1000 is over 1.15 megapixels, so both shrink by the same factor.
        { 4000, 1000, 1568 * std::sqrt(1.15 / 1.568), 1000 * std::sqrt(1.15 / 1.568) },
        { 1400, 1000, 1400 * std::sqrt(1.15 / 1.4), 1000 * std::sqrt(1.15 / 1.4) },
        { 1000, 600, 1000, 600 }, // no row, under the megapixel bound
    };
    for (const Case& c : cases) {
        const auto size = PhotoAttachment::recommendedMaximumSize(c.width, c.height);
        EXPECT_NEAR(size.width, c.maxWidth, 0.01) << c.width << "x" << c.height;
        EXPECT_NEAR(size.height, c.maxHeight, 0.01) << c.width << "x" << c.height;
    }
    EXPECT_NEAR(PhotoAttachment::recommendedMaximumSize(4000, 1000).width, 1342.8, 0.05);
    EXPECT_NEAR(PhotoAttachment::recommendedMaximumSize(4000, 1000).height, 856.4, 0.05);
}

TEST(PhotoAttachment, LargePicturesAreWrittenAgainWithinTheirBoundsInTheirOwnFormat)
{
    struct Case {
        QSize size;
        const char* format;
        const char* mime;
        QSize expected; // empty: the bytes come back unchanged
    };
    // The 4000 by 1000 picture keeps its shape inside the box of 1342.8 by 856.4: the width is the
    // tighter side, and a quarter of it, 335.7, rounds to 336.
    const Case cases[] = {
        { { 4000, 3000 }, "JPEG", "image/jpeg", { 1268, 951 } },
        { { 1000, 750 }, "JPEG", "image/jpeg", {} },
        { { 3000, 2000 }, "PNG", "image/png", { 1344, 896 } },
        { { 4000, 1000 }, "PNG", "image/png", { 1343, 336 } },
        { { 3000, 4000 }, "JPEG", "image/jpeg", { 951, 1268 } },
    };
    for (const Case& c : cases) {
        const Data original = dataOf(encodedImage(c.size, c.format));
        // The preview is a 2 by 2 image unrelated to the data, so finding it equal in the copy
        // proves that it was carried over and not made anew from the smaller picture.
        const PhotoAttachment attachment { "A", QImage(2, 2, QImage::Format_RGB32), original, mimeType(c.mime) };
        const PhotoAttachment copy = attachment.downscaledCopy();
        EXPECT_EQ(copy.id, attachment.id);
        EXPECT_EQ(copy.nsImage, attachment.nsImage);
        EXPECT_EQ(copy.contentType, attachment.contentType);
        if (c.expected.isEmpty()) {
            // A picture within its bounds must come back byte for byte, since writing a JPEG again
            // would lose quality for nothing.
            EXPECT_EQ(copy.data, original) << c.size.width();
            continue;
        }
        const auto [format, size] = pictureOf(copy.data);
        EXPECT_EQ(format, QByteArray(c.format).toLower()) << c.size.width();
        EXPECT_EQ(size, c.expected) << c.size.width() << "x" << c.size.height();
    }

    // JPEG is written at quality 0.8: a thumbnail at full quality is larger.
    const Data photo = dataOf(encodedImage({ 4000, 3000 }, "JPEG"));
    const Data reencoded = PhotoAttachment::reencodedData(photo, mimeType("image/jpeg"));
    // Same size and colour as the scaled photo, so the quality setting is what makes the byte
    // counts differ.
    QImage thumbnail = QImage(1268, 951, QImage::Format_RGB32);
    thumbnail.fill(Qt::darkGreen);
    QByteArray best;
    QBuffer buffer(&best);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(100);
    ASSERT_TRUE(writer.write(thumbnail));
    EXPECT_LT(reencoded.size(), static_cast<std::size_t>(best.size()));

    // Bytes that are no picture, or a type no writer takes, come back as they were.
    const Data junk { 1, 2, 3 };
    EXPECT_EQ(PhotoAttachment::reencodedData(junk, mimeType("image/png")), junk);
    EXPECT_EQ(PhotoAttachment::reencodedData(photo, mimeType("text/plain")), photo);
}

TEST(PhotoAttachment, OversizedInputIsNotReadAndHugePicturesAreNotDecoded)
{
    const auto folder = test::temporaryRoot();
    // A file just past the read limit, however it starts.
    const auto big = folder / "big.png";
    {
        const QByteArray png = encodedImage("PNG");
        std::ofstream(big, std::ios::binary).write(png.constData(), png.size());
    }
    // The file still begins with a whole PNG and merely grows by filler, so its size is the one
    // reason to refuse it. The limit is 52428800 bytes and this is one more.
    std::filesystem::resize_file(big, 50 * 1024 * 1024 + 1);
    EXPECT_FALSE(PhotoAttachment::make(big));

    QMimeData pasted;
    QByteArray oversized = encodedImage("PNG");
    oversized.resize(50 * 1024 * 1024 + 1);
    pasted.setData("image/png", oversized);
    EXPECT_FALSE(PhotoAttachment::make(pasted));

    // A small file whose header claims 40000 by 40000 pixels (6.4 GB) fails without allocating.
    const QByteArray claim = pngClaiming(40000);
    QMimeData huge;
    huge.setData("image/png", claim);
    EXPECT_FALSE(PhotoAttachment::make(huge));
    const Data claimed = dataOf(claim);
    // The claim must also do no harm on the path that scales pictures: decoding fails there and
    // the same bytes come back.
    EXPECT_EQ(PhotoAttachment::reencodedData(claimed, mimeType("image/png")), claimed);
}

TEST(PhotoAttachment, PngIsPreferredOverTiffInOneItem)
{
    if (!QImageWriter::supportedImageFormats().contains("tiff"))
        GTEST_SKIP() << "no TIFF writer";
    const QByteArray png = encodedImage("PNG");
    QMimeData item;
    // TIFF is put in first, so taking the PNG cannot be the result of simply using the first
    // format listed.
    item.setData("image/tiff", encodedImage("TIFF"));
    item.setData("image/png", png);
    const auto attachment = PhotoAttachment::make(item);
    ASSERT_TRUE(attachment);
    EXPECT_EQ(attachment->contentType.name(), "image/png");
    // The type alone would not tell, as a TIFF is converted to PNG as well; equal bytes show that
    // the original PNG was taken.
    EXPECT_EQ(attachment->data, dataOf(png));
}

} // namespace
} // namespace vorlix
