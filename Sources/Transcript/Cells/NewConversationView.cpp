/*
 * Paints a full-width marker in two stages: the capsule with its words erased goes into an
 * off-screen image, which is then drawn between two lines. The static height uses the same bold
 * font and paddings as the painting, so both must change together.
 */
#include "Transcript/Cells/NewConversationView.h"

#include "Transcript/Cells/TextBlock.h"
#include "Transcript/Cells/TranscriptStyle.h"

#include <QPainter>
#include <QPainterPath>

namespace vorlix {

namespace {

const QString label = QStringLiteral("Cleared Context");
constexpr qreal labelHorizontalPadding = 8;
constexpr qreal labelVerticalPadding = 4;

QFont boldFont(const QFont& font)
{
    QFont bold = font;
    bold.setBold(true);
    return bold;
}

} // namespace

NewConversationView::NewConversationView(QWidget* parent) : TranscriptCell(Kind::newConversation, parent) { }

qreal NewConversationView::height(const QFont& font)
{
    const TextBlock text(label, boldFont(font), 10000, {}, TextBlock::Wrap::never);
    return 2 * TranscriptStyle::markerPadding + text.height() + 2 * labelVerticalPadding;
}

void NewConversationView::paintEvent(QPaintEvent*)
{
    const TextBlock text(label, boldFont(environment().font), 10000, {}, TextBlock::Wrap::never);
    const bool dark = TranscriptStyle::isDark(palette());
    QColor marker = dark ? QColor(Qt::white) : QColor(Qt::black);
    marker.setAlphaF(dark ? 0.32f : 0.28f);
    // Rounded up so that the last letter is not cut at the capsule's padding.
    const QSizeF capsule(std::ceil(text.width()) + 2 * labelHorizontalPadding, text.height() + 2 * labelVerticalPadding);
    const qreal ratio = devicePixelRatioF();

    // The capsule and its cut-out words are drawn as one group, so the words erase only the capsule.
    QImage group((capsule * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    group.setDevicePixelRatio(ratio);
    group.fill(Qt::transparent);
    {
        QPainter painter(&group);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(QPointF(0, 0), capsule), capsule.height() / 2, capsule.height() / 2);
        painter.fillPath(shape, marker);
        // Erases by the source's alpha, so black matters here only for being opaque.
        painter.setCompositionMode(QPainter::CompositionMode_DestinationOut);
        text.draw(painter, QPointF(labelHorizontalPadding, labelVerticalPadding), Qt::black);
    }

    // The inner painter has ended with its block, so the image is finished before it is drawn.
    QPainter painter(this);
    painter.setOpacity(opacity());
    const qreal middle = TranscriptStyle::markerPadding + capsule.height() / 2;
    const qreal left = (width() - capsule.width()) / 2;
    // One device pixel: 0.5 at a ratio of 2.
    const qreal hairline = 1 / ratio;
    // The lines stop at the capsule's edges; the marker colour is translucent and would show
    // darker where they overlapped.
    painter.fillRect(QRectF(0, middle - hairline / 2, left, hairline), marker);
    painter.fillRect(QRectF(left + capsule.width(), middle - hairline / 2, width() - left - capsule.width(), hairline), marker);
    painter.drawImage(QPointF(left, TranscriptStyle::markerPadding), group);
}

} // namespace vorlix
