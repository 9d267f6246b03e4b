/*
 * Shows a picture, or a placeholder when there is none to show, in a square near the right edge,
 * with an error button beyond it when the item has failed. The bytes are decoded once when the
 * content changes, and painting uses the kept image. The room that pictureRect() leaves and the
 * place resizeEvent() gives the button come from the same symbol slot, so they must stay in step.
 */
#include "Transcript/Cells/UserImageItemCell.h"

#include "Transcript/Cells/TranscriptStyle.h"
#include "Transcript/Cells/TranscriptSymbols.h"

#include <QPainter>
#include <QPainterPath>

namespace vorlix {

UserImageItemCell::UserImageItemCell(QWidget* parent)
    : TranscriptCell(Kind::userImage, parent), m_error(new SymbolButton("exclamationmark.circle", QStringLiteral("Error"), this))
{
    m_error->setTint(TranscriptStyle::red());
    m_error->hide();
}

QRectF UserImageItemCell::pictureRect() const
{
    const auto* image = content().as<TranscriptCellContent::UserImage>();
    const qreal trailing = image && image->hasError ? TranscriptStyle::symbolSlot(environment().font).width() + TranscriptStyle::bubbleSpacing : 0;
    const qreal side = TranscriptStyle::imageSide;
    // In a cell 300 wide the square starts at 236; an error slot 19 wide and the gap of 8 move it
    // to 209.
    return { width() - trailing - side, 0, side, side };
}

void UserImageItemCell::contentChanged()
{
    const auto* image = content().as<TranscriptCellContent::UserImage>();
    // Reset first, so that content without data does not keep the previous picture. Bytes that
    // cannot be decoded also leave a null image, which paintEvent() tests for.
    m_image = {};
    if (image && image->data)
        m_image = QImage::fromData(image->data->data(), int(image->data->size()));
    resizeEvent(nullptr);
}

void UserImageItemCell::resizeEvent(QResizeEvent*)
{
    const auto* image = content().as<TranscriptCellContent::UserImage>();
    const bool shown = image && image->hasError;
    m_error->setVisible(shown);
    if (shown) {
        const QSizeF slot = TranscriptStyle::symbolSlot(environment().font);
        m_error->setGeometry(QRectF(QPointF(width() - slot.width(), (TranscriptStyle::imageSide - slot.height()) / 2), slot).toAlignedRect());
        // The opacity set on the painter in paintEvent() does not reach a child widget, so the
        // button is told separately.
        m_error->setDrawOpacity(opacity());
    }
}

void UserImageItemCell::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setOpacity(opacity());
    const QRectF picture = pictureRect();
    QPainterPath shape;
    shape.addRoundedRect(picture, TranscriptStyle::cornerRadius, TranscriptStyle::cornerRadius);
    if (m_image.isNull()) {
        painter.fillPath(shape, TranscriptStyle::quaternaryFill(palette()));
        const qreal symbol = TranscriptStyle::symbolSlot(environment().font).height();
        TranscriptSymbols::draw(painter, "photo", QRectF(picture.center() - QPointF(symbol / 2, symbol / 2), QSizeF(symbol, symbol)),
            TranscriptStyle::secondary(palette()));
        return;
    }
    // Scaled to fill the square, the overflow cut off.
    const QSizeF scaled = QSizeF(m_image.size()).scaled(picture.size(), Qt::KeepAspectRatioByExpanding);
    // An 800 by 400 image is scaled to 128 by 64 and centred, so this clip cuts 32 from its left
    // and right as well as rounding the corners.
    painter.setClipPath(shape);
    painter.drawImage(QRectF(picture.center() - QPointF(scaled.width() / 2, scaled.height() / 2), scaled), m_image);
}

} // namespace vorlix
