#include "Support/TemporaryHome.h"
#include "Transcript/Model/PhotoAttachment.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImageWriter>
#include <QMimeData>

#include <fstream>

namespace vorlix {
namespace {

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
    item.setData("image/png", png);
    const auto attachment = PhotoAttachment::make(item);
    ASSERT_TRUE(attachment);
    EXPECT_EQ(attachment->contentType.name(), "image/png");
    EXPECT_EQ(attachment->data, Data(png.begin(), png.end()));
    EXPECT_EQ(attachment->nsImage.size(), QSize(4, 3));
    EXPECT_TRUE(isUpperCaseUUID(attachment->id)) << attachment->id;
    EXPECT_NE(PhotoAttachment::make(item)->id, attachment->id);

    QMimeData text;
    text.setText("no image here");
    EXPECT_FALSE(PhotoAttachment::make(text));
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
    auto write = [&](const std::string& name, const QByteArray& bytes) {
        std::ofstream(folder / name, std::ios::binary).write(bytes.constData(), bytes.size());
        return folder / name;
    };
    const auto attachment = PhotoAttachment::make(write("shot.png", png));
    ASSERT_TRUE(attachment);
    EXPECT_EQ(attachment->contentType.name(), "image/png");
    EXPECT_EQ(attachment->data.size(), static_cast<std::size_t>(png.size()));
    EXPECT_FALSE(PhotoAttachment::make(write("notes.txt", png)));
    EXPECT_FALSE(PhotoAttachment::make(write("broken.png", "not an image")));
    EXPECT_FALSE(PhotoAttachment::make(folder / "missing.png"));
}

} // namespace
} // namespace vorlix
