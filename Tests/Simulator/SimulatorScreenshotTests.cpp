/*
 * Rotates a small picture with known colours for each device orientation, then checks its new
 * size, where its top-left pixel lands and that the url is carried over. Pictures go in as PNG
 * bytes and are decoded again before comparing, so the checks concern pixels and not encoded
 * bytes. Bytes that are no image come back unchanged for portrait and raise a typed error for
 * another turn.
 */
#include "Simulator/SimulatorHosting/SimulatorScreenshot.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>

namespace vorlix {
namespace {

// Three by two, every pixel its own colour, so a turn shows where each one went.
QImage sample()
{
    QImage image(3, 2, QImage::Format_RGBA8888);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            image.setPixelColor(x, y, QColor(40 * x + 10, 100 * y + 20, 200, 255));
    return image;
}

// PNG is lossless, so colours can be compared exactly after a round trip.
Data png(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return Data(bytes.begin(), bytes.end());
}

QImage decoded(const Data& data)
{
    QImage image;
    image.loadFromData(reinterpret_cast<const uchar*>(data.data()), static_cast<int>(data.size()));
    return image;
}

TEST(SimulatorScreenshot, TurnsThePictureForEachOrientationAndKeepsTheFile)
{
    const QImage original = sample();
    const SimulatorScreenshot shot { "/tmp/VorlixSimulatorScreenshot-x.png", png(original) };
    const QColor topLeft = original.pixelColor(0, 0);
    struct Row {
        DeviceOrientation orientation;
        QSize size;
        QPoint topLeftLandsAt;
    };
    // A quarter turn swaps 3 by 2 into 2 by 3. Pixel (0, 0) goes to the bottom left (0, 2)
    // counter-clockwise, to the top right (1, 0) clockwise, and to (2, 1) after a half turn.
    for (const Row& row : { Row { DeviceOrientation::landscapeLeft, { 2, 3 }, { 0, 2 } }, Row { DeviceOrientation::landscapeRight, { 2, 3 }, { 1, 0 } },
             Row { DeviceOrientation::portraitUpsideDown, { 3, 2 }, { 2, 1 } } }) {
        SCOPED_TRACE(static_cast<int>(row.orientation));
        const auto turned = shot.rotated(row.orientation);
        EXPECT_EQ(turned.url, shot.url);
        const QImage image = decoded(turned.data);
        EXPECT_EQ(image.size(), row.size);
        EXPECT_EQ(image.pixelColor(row.topLeftLandsAt), topLeft);
    }
    // Two quarter turns to the left are a half turn; the file name stays the capture's.
    const auto twice = shot.rotated(DeviceOrientation::landscapeLeft).rotated(DeviceOrientation::landscapeLeft);
    EXPECT_EQ(decoded(twice.data), decoded(shot.rotated(DeviceOrientation::portraitUpsideDown).data));
    EXPECT_EQ(twice.url, shot.url);
}

TEST(SimulatorScreenshot, PortraitPassesAnythingAndOtherTurnsNeedAnImage)
{
    const SimulatorScreenshot garbage { "/tmp/x.png", Data { 1, 2, 3 } };
    EXPECT_EQ(garbage.rotated(DeviceOrientation::portrait), garbage);
    try {
        (void)garbage.rotated(DeviceOrientation::landscapeRight);
        // Without this line a call that returned normally would pass, since the catch block would
        // not run.
        ADD_FAILURE() << "no error";
    } catch (const SimulatorScreenshot::RotationError& error) {
        EXPECT_EQ(error.cause(), SimulatorScreenshot::RotationError::Case::invalidImageData);
    }
}

} // namespace
} // namespace vorlix
