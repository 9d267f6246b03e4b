/*
 * Works out where the screen sits and how it is turned, purely from the layout's fields and the
 * rectangles passed in. The steps chain: the display ratio shapes the turned rectangle,
 * unrotatedRect() swaps its sides back for landscape, and screenTransform() turns shapes drawn
 * there onto the shown screen.
 */
#include "SimulatorViews/SimulatorCanvasLayout.h"

#include <QTransform>

#include <numbers>

namespace vorlix {

namespace {

bool isLandscape(DeviceOrientation orientation)
{
    return orientation == DeviceOrientation::landscapeLeft || orientation == DeviceOrientation::landscapeRight;
}

} // namespace

std::optional<double> SimulatorCanvasLayout::intrinsicAspectRatio() const
{
    if (aspectRatio)
        return aspectRatio;
    if (bezelPath) {
        const QRectF box = bezelPath->boundingRect();
        if (box.width() > 0 && box.height() > 0)
            return box.width() / box.height();
        return std::nullopt;
    }
    if (bezelImageSize && bezelImageSize->width() > 0 && bezelImageSize->height() > 0)
        return double(bezelImageSize->width()) / bezelImageSize->height();
    return std::nullopt;
}

std::optional<double> SimulatorCanvasLayout::displayAspectRatio() const
{
    const auto ratio = intrinsicAspectRatio();
    if (!ratio)
        return std::nullopt;
    // An upright ratio of 0.5 becomes 2 when the device lies on its side.
    return isLandscape(orientation) ? 1 / *ratio : *ratio;
}

QRectF SimulatorCanvasLayout::screenRect(const QRectF& bounds) const
{
    const double margin = strokeWidth + outerPadding;
    const QRectF space = bounds.adjusted(margin, margin, -margin, -margin);
    // Bounds of 52 or less in either direction leave no space, and an empty rectangle avoids
    // negative sizes below.
    if (space.width() <= 0 || space.height() <= 0)
        return QRectF(space.center(), QSizeF(0, 0));
    const auto ratio = displayAspectRatio();
    if (!ratio || *ratio <= 0)
        return space;
    // Full width is tried first. In a space of 200 × 400 a ratio of 0.4 would need a height of
    // 500, so height limits instead and gives 160 × 400.
    QSizeF size(space.width(), space.width() / *ratio);
    if (size.height() > space.height())
        size = QSizeF(space.height() * *ratio, space.height());
    QRectF screen(QPointF(0, 0), size);
    screen.moveCenter(space.center());
    return screen;
}

double SimulatorCanvasLayout::angle() const
{
    switch (orientation) {
    case DeviceOrientation::portrait: return 0;
    case DeviceOrientation::landscapeLeft: return -std::numbers::pi / 2;
    case DeviceOrientation::portraitUpsideDown: return std::numbers::pi;
    case DeviceOrientation::landscapeRight: return std::numbers::pi / 2;
    }
    return 0;
}

QRectF SimulatorCanvasLayout::unrotatedRect(const QRectF& screen) const
{
    QRectF rect(QPointF(0, 0), isLandscape(orientation) ? screen.size().transposed() : screen.size());
    rect.moveCenter(screen.center());
    return rect;
}

QTransform SimulatorCanvasLayout::screenTransform(const QRectF& screen) const
{
    const QPointF centre = screen.center();
    QTransform transform;
    // Qt applies the last call to a point first: the centre moves to the origin, the turn happens
    // there, and the point moves back.
    transform.translate(centre.x(), centre.y());
    transform.rotateRadians(angle());
    transform.translate(-centre.x(), -centre.y());
    return transform;
}

} // namespace vorlix
