/*
 * Draws an app icon in layers: a gradient-filled outline, a centred picture or symbol, then a
 * faint border when the corners are rounded. paint() works in the caller's coordinates; image()
 * hands it a scaled painter on a transparent picture. Names that match nothing end in the fallback
 * symbol, so a caller who wants to refuse them has to ask the validity checks first.
 */
#include "Graphics/Icons/ComposedIcon.h"

#include "Graphics/Geometry/AppIconShape.h"
#include "Graphics/Symbols/Icons.h"

#include <QFile>
#include <QLinearGradient>
#include <QPainter>
#include <QSvgRenderer>

#include <cmath>

namespace vorlix {

namespace {

// The application's own pictures that an icon may name instead of a symbol.
QString customSymbolResource(const std::string& name)
{
    // The SVG is tried first and wins when both exist.
    for (const char* extension : { ".svg", ".png" }) {
        const QString path = QStringLiteral(":/AppAssets/") + QString::fromStdString(name) + QLatin1String(extension);
        if (QFile::exists(path))
            return path;
    }
    return {};
}

// The soft top-to-bottom gradient a flat colour is given on an icon: a little lighter above.
QLinearGradient backgroundGradient(const QColor& color, const QRectF& square)
{
    QLinearGradient gradient(square.topLeft(), square.bottomLeft());
    QColor top = color;
    // Each channel moves 18% of its remaining way to 1, so 0 becomes 0.18 and 1 stays 1; the
    // opacity is kept.
    top.setRgbF(std::min(1.0f, color.redF() + (1 - color.redF()) * 0.18f), std::min(1.0f, color.greenF() + (1 - color.greenF()) * 0.18f),
        std::min(1.0f, color.blueF() + (1 - color.blueF()) * 0.18f), color.alphaF());
    gradient.setColorAt(0, top);
    gradient.setColorAt(1, color);
    return gradient;
}

} // namespace

bool ComposedIcon::isValidSymbol(const std::optional<std::string>& name)
{
    return name && hasSymbol(QString::fromStdString(*name));
}

bool ComposedIcon::isValidCustomSymbol(const std::optional<std::string>& name)
{
    return name && !name->empty() && !customSymbolResource(*name).isEmpty();
}

void ComposedIcon::paint(QPainter& painter, QPointF origin, ColorScheme scheme) const
{
    const QRectF square(origin, QSizeF(size, size));
    const QColor backgroundColor = IconColor::named(background, accent, scheme);
    const QColor foregroundColor = IconColor::named(foreground, accent, scheme);

    // The hints and the composition mode set below must not leak into the caller's later drawing.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QPainterPath outline = roundCorners ? AppIconShape {}.path(square) : [&] {
        QPainterPath rectangle;
        rectangle.addRect(square);
        return rectangle;
    }();
    painter.fillPath(outline, backgroundGradient(backgroundColor, square));

    // With a size of 100 the symbol square is 60 a side and starts 20 in from each edge.
    const double glyph = size * symbolShare;
    const QRectF symbolSquare(square.center().x() - glyph / 2, square.center().y() - glyph / 2, glyph, glyph);
    QString resource;
    if (customSymbol && iconSymbol)
        resource = customSymbolResource(*iconSymbol);
    // A picture keeps its own colours; the foreground goes to catalogue symbols only.
    if (!resource.isEmpty()) {
        if (resource.endsWith(".svg"))
            QSvgRenderer(resource).render(&painter, symbolSquare);
        else
            painter.drawImage(symbolSquare, QImage(resource));
    } else {
        // A custom name without a picture is not looked up in the catalogue, even if it is there;
        // it gets the fallback.
        const bool named = !customSymbol && isValidSymbol(iconSymbol);
        paintSymbol(painter, QString::fromStdString(named ? *iconSymbol : fallbackSymbol), symbolSquare, foregroundColor);
    }

    if (roundCorners) {
        // A hairline inside the outline, so the edge of a pale icon shows on a pale background.
        const bool dark = scheme == ColorScheme::dark;
        QPen pen(dark ? QColor(255, 255, 255, 13) : QColor(0, 0, 0, 13), 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
        pen.setMiterLimit(10);
        painter.setCompositionMode(dark ? QPainter::CompositionMode_Lighten : QPainter::CompositionMode_Darken);
        // The pen is 1 wide and straddles its path, so an inset of 0.5 keeps the stroke within the
        // outline.
        painter.strokePath(AppIconShape { 0.5 }.path(square), pen);
    }
    painter.restore();
}

QImage ComposedIcon::image(double scale, ColorScheme scheme) const
{
    const int pixels = static_cast<int>(std::lround(size * scale));
    if (pixels <= 0)
        return {};
    QImage picture(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    if (picture.isNull())
        return {};
    picture.fill(Qt::transparent);
    {
        // The inner block ends the painter before the picture is changed and returned.
        QPainter painter(&picture);
        painter.scale(scale, scale);
        paint(painter, QPointF(0, 0), scheme);
    }
    // Set after drawing: a painter opened on a picture with this ratio would apply it on top of
    // scale().
    picture.setDevicePixelRatio(scale);
    return picture;
}

} // namespace vorlix
