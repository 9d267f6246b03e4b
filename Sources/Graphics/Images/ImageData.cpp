/*
 * Moves pictures between encoded bytes, files and QImage, with failure reported as an absent
 * value. The two decoders each set up a QImageReader and hand it to readWithin, which asks
 * fitsAllocationLimit first and decodes only if the announced size fits. readFileWithin bounds raw
 * bytes instead of pixels and decodes nothing, so its result can go on to imageFromData under a
 * separate pixel limit.
 */
#include "Graphics/Images/ImageData.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>

namespace vorlix {

bool fitsAllocationLimit(QImageReader& reader, int limitMegabytes)
{
    reader.setAllocationLimit(limitMegabytes);
    // Checked before decoding: a scaled read may otherwise decode the full picture first.
    const QSize size = reader.size();
    if (!size.isValid())
        return true;
    // Worked out in doubles because the product can pass an int's range: 40000 by 40000 needs 6.4
    // billion bytes, against 67,108,864 for a limit of 64.
    const auto bytes = static_cast<double>(size.width()) * size.height() * 4;
    return bytes <= static_cast<double>(limitMegabytes) * 1024 * 1024;
}

namespace {

std::optional<QImage> readWithin(QImageReader& reader, int limitMegabytes = imageAllocationLimitMegabytes)
{
    if (!fitsAllocationLimit(reader, limitMegabytes))
        return std::nullopt;
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    return image;
}

} // namespace

std::optional<QImage> imageFromData(const Data& bytes, int limitMegabytes)
{
    QByteArray raw(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
    QBuffer buffer(&raw);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    return readWithin(reader, limitMegabytes);
}

std::optional<QImage> imageFromFile(const std::filesystem::path& file)
{
    QImageReader reader(QString::fromStdString(file.string()));
    return readWithin(reader);
}

std::optional<Data> readFileWithin(const std::filesystem::path& file, qint64 limit)
{
    QFile reader(QString::fromStdString(file.string()));
    if (!reader.open(QIODevice::ReadOnly) || reader.isSequential())
        return std::nullopt;
    // One byte past the limit tells a file that grew after the size was asked from one that fits.
    if (reader.size() > limit)
        return std::nullopt;
    const QByteArray bytes = reader.read(limit + 1);
    // An empty file also reads as no bytes, but without an error, and gives empty Data rather than
    // an absent value.
    if (bytes.size() > limit || (bytes.isEmpty() && reader.error() != QFileDevice::NoError))
        return std::nullopt;
    return Data(bytes.begin(), bytes.end());
}

std::optional<Data> pngData(const QImage& image)
{
    if (image.isNull())
        return std::nullopt;
    QByteArray raw;
    QBuffer buffer(&raw);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(image))
        return std::nullopt;
    return Data(raw.begin(), raw.end());
}

} // namespace vorlix
