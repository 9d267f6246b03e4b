#pragma once

#include "Base/Core/Data.h"

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>

namespace vorlix::test {

// A small image in one colour, as PNG bytes.
inline Data pngBytes(QColor color, int side = 4)
{
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return Data(bytes.begin(), bytes.end());
}

} // namespace vorlix::test
