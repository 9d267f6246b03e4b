/*
 * Paints a ribbon from back to front: the two flaps, the band, the fold lines at its ends and last
 * the label. Every measure is a share of the frame, so the ribbon scales with the icon. The render
 * function stretches the source over a transparent picture and then paints the ribbon in the same
 * frame. Painter state changed on the way is restored at the end of paint.
 */
#include "UIShared/Icons/AppIconRibbon.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>

#include <cmath>

namespace vorlix {

namespace {

constexpr double labelFontShare = 0.72;
constexpr double smallestLabelScale = 0.3;
constexpr double foldLineShare = 0.006;

} // namespace

const AppIconRibbon::Style& AppIconRibbon::Style::standard()
{
    // The values go by position, so the four numbers must keep the order of the fields: vertical
    // position, height, icon inset, flap length.
    static const Style style {
        QColor::fromRgbF(0.85f, 0.15f, 0.15f, 1.0f),
        QColor::fromRgbF(0.55f, 0.08f, 0.08f, 1.0f),
        QColor(Qt::white),
        0.62,
        0.18,
        0.08,
        0.06,
    };
    return style;
}

QPainterPath flapPath(const QRectF& rect, bool notchOnLeft)
{
    QPainterPath path;
    // The tip of the V is the rectangle's centre, so a flap 6 wide is cut 3 deep at half its
    // height.
    const QPointF middle(rect.center());
    if (notchOnLeft) {
        path.moveTo(rect.right(), rect.top());
        path.lineTo(rect.left(), rect.top());
        path.lineTo(middle);
        path.lineTo(rect.left(), rect.bottom());
        path.lineTo(rect.right(), rect.bottom());
    } else {
        path.moveTo(rect.left(), rect.top());
        path.lineTo(rect.right(), rect.top());
        path.lineTo(middle);
        path.lineTo(rect.right(), rect.bottom());
        path.lineTo(rect.left(), rect.bottom());
    }
    path.closeSubpath();
    return path;
}

void AppIconRibbon::paint(QPainter& painter, const QRectF& frame) const
{
    const double width = frame.width(), height = frame.height();
    const double inset = width * style.iconInset;
    const double right = width - inset;
    const double bandWidth = width - 2 * inset;
    const double bandHeight = style.height * height;
    // The vertical position names the band's middle: in a frame 100 high the standard style gives
    // 62 - 9, a band from 53 to 71.
    const double bandTop = style.verticalPosition * height - 0.5 * bandHeight;
    const double flap = style.flapLength * width;
    const double line = foldLineShare * width;
    const auto at = [&](double x, double y, double w, double h) { return QRectF(frame.left() + x, frame.top() + y, w, h); };

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The flaps lie outside the band and touch its ends: at width 100 the standard left one spans
    // 2 to 8 and the right one 92 to 98.
    painter.fillPath(flapPath(at(inset - flap, bandTop, flap, bandHeight), true), style.shadow);
    painter.fillPath(flapPath(at(right, bandTop, flap, bandHeight), false), style.shadow);
    painter.fillRect(at(inset, bandTop, bandWidth, bandHeight), style.foreground);
    QColor fold = style.shadow;
    fold.setAlphaF(fold.alphaF() * 0.55f);
    painter.fillRect(at(inset, bandTop, line, bandHeight), fold);
    painter.fillRect(at(right - line, bandTop, line, bandHeight), fold);

    if (!label.empty() && bandHeight > 0) {
        const QRectF labelFrame = at(inset + 0.05 * bandWidth, bandTop, 0.9 * bandWidth, bandHeight);
        const QString text = QString::fromStdString(label);
        QFont font = QGuiApplication::font();
        font.setBold(true);
        const double fullSize = labelFontShare * bandHeight;
        // Qt takes only pixel sizes above zero, hence the floor of 1 for very thin bands.
        font.setPixelSize(std::max(1, static_cast<int>(std::lround(fullSize))));
        // Shrinks to fit the band, down to a floor; what is still too long is cut short.
        const double natural = QFontMetricsF(font).horizontalAdvance(text);
        if (natural > labelFrame.width() && natural > 0) {
            // Rounded down below so that the shrunk text does not outgrow the band. A full size of
            // 12.96 with text twice too wide gives 6.48, so 6 pixels; text five times too wide
            // stops at the 0.3 floor and gets 3, and the elision cuts the rest.
            const double scale = std::max(smallestLabelScale, labelFrame.width() / natural);
            font.setPixelSize(std::max(1, static_cast<int>(std::floor(fullSize * scale))));
        }
        painter.setFont(font);
        painter.setPen(style.text);
        const QString shown = QFontMetricsF(font).elidedText(text, Qt::ElideRight, labelFrame.width());
        painter.drawText(labelFrame, Qt::AlignCenter | Qt::TextSingleLine, shown);
    }
    painter.restore();
}

QImage AppIconRibbon::render(const QImage& onto, const std::string& label, const Style& style, QSizeF size)
{
    const int width = static_cast<int>(std::lround(size.width()));
    const int height = static_cast<int>(std::lround(size.height()));
    // Tested after rounding, so a side of 0.4 counts as 0 and gives the source back.
    if (width <= 0 || height <= 0)
        return onto;
    QImage picture(width, height, QImage::Format_ARGB32_Premultiplied);
    // A picture whose memory could not be allocated is null.
    if (picture.isNull())
        return onto;
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF frame(0, 0, width, height);
    painter.drawImage(frame, onto);
    AppIconRibbon { label, style }.paint(painter, frame);
    painter.end();
    return picture;
}

} // namespace vorlix
