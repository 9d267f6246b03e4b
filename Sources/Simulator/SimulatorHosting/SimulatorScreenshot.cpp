#include "Simulator/SimulatorHosting/SimulatorScreenshot.h"

#include <QBuffer>
#include <QImage>
#include <QTransform>

namespace vorlix {

std::string SimulatorScreenshot::RotationError::description() const
{
    switch (m_cause) {
    case Case::invalidImageData: return "invalidImageData";
    case Case::failedToCreateContext: return "failedToCreateContext";
    case Case::failedToCreateImage: return "failedToCreateImage";
    case Case::failedToEncodePNG: return "failedToEncodePNG";
    }
    return "unknown";
}

SimulatorScreenshot SimulatorScreenshot::rotated(DeviceOrientation orientation) const
{
    using Case = RotationError::Case;
    if (orientation == DeviceOrientation::portrait)
        return *this;
    QImage image;
    if (!image.loadFromData(reinterpret_cast<const uchar*>(data.data()), static_cast<int>(data.size())) || image.isNull())
        throw RotationError(Case::invalidImageData);
    // Quarter and half turns move pixels exactly; nothing is resampled. Qt's y axis points
    // down, so its positive angles turn clockwise.
    QTransform turn;
    switch (orientation) {
    case DeviceOrientation::landscapeLeft: turn.rotate(-90); break;
    case DeviceOrientation::portraitUpsideDown: turn.rotate(180); break;
    case DeviceOrientation::landscapeRight: turn.rotate(90); break;
    case DeviceOrientation::portrait: break;
    }
    const QImage canvas = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    if (canvas.isNull())
        throw RotationError(Case::failedToCreateContext);
    const QImage turned = canvas.transformed(turn, Qt::FastTransformation);
    if (turned.isNull())
        throw RotationError(Case::failedToCreateImage);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly) || !turned.save(&buffer, "PNG"))
        throw RotationError(Case::failedToEncodePNG);
    return { url, Data(bytes.begin(), bytes.end()) };
}

} // namespace vorlix
