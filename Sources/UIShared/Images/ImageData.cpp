#include "UIShared/Images/ImageData.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>

namespace vorlix {

std::optional<QImage> imageFromData(const Data& bytes)
{
    QByteArray raw(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
    QBuffer buffer(&raw);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAllocationLimit(imageAllocationLimitMegabytes);
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    return image;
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
