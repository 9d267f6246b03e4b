/*
 * Decodes pictures from memory or a file and encodes them as PNG, answering nullopt on failure.
 * Both decoders share readWithin, which checks the announced size before it reads any pixels.
 */
#include "UIShared/Images/ImageData.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>

namespace vorlix {

bool fitsAllocationLimit(QImageReader& reader)
{
    reader.setAllocationLimit(imageAllocationLimitMegabytes);
    // Checked before decoding: a scaled read may otherwise decode the full picture first.
    const QSize size = reader.size();
    // Some pictures do not announce a size; they pass here, and the limit set on the reader still
    // applies while decoding.
    if (!size.isValid())
        return true;
    // Counts four bytes a pixel, in double so that large sides cannot overflow an int: 10000 by
    // 10000 makes 400 million bytes.
    const auto bytes = static_cast<double>(size.width()) * size.height() * 4;
    return bytes <= static_cast<double>(imageAllocationLimitMegabytes) * 1024 * 1024;
}

namespace {

std::optional<QImage> readWithin(QImageReader& reader)
{
    if (!fitsAllocationLimit(reader))
        return std::nullopt;
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    return image;
}

} // namespace

std::optional<QImage> imageFromData(const Data& bytes)
{
    QByteArray raw(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
    QBuffer buffer(&raw);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    return readWithin(reader);
}

std::optional<QImage> imageFromFile(const std::filesystem::path& file)
{
    QImageReader reader(QString::fromStdString(file.string()));
    return readWithin(reader);
}

std::optional<Data> pngData(const QImage& image)
{
    if (image.isNull())
        return std::nullopt;
    QByteArray raw;
    QBuffer buffer(&raw);
    buffer.open(QIODevice::WriteOnly);
    // The format is named because a buffer has no file extension to tell it.
    QImageWriter writer(&buffer, "png");
    if (!writer.write(image))
        return std::nullopt;
    return Data(raw.begin(), raw.end());
}

} // namespace vorlix
