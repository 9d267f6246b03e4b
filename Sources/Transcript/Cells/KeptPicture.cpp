/*
 * Compares keys to decide when an image pays off: the first draw of a key only records it, the
 * second fills the image, and later ones copy it until another key is drawn or the picture is
 * cleared.
 */
#include "Transcript/Cells/KeptPicture.h"

#include <QPaintDevice>
#include <QPainter>

namespace vorlix {

void KeptPicture::draw(QPainter& painter, const Key& key, const std::function<void(QPainter&)>& paint)
{
    if (key.bounds.isEmpty())
        return;
    if (!painter.device() || painter.transform().type() > QTransform::TxTranslate) {
        paint(painter);
        return;
    }
    const qreal ratio = painter.device()->devicePixelRatio();
    const Drawn drawn { key, ratio };
    if (m_kept == drawn) {
        painter.drawImage(key.bounds.topLeft(), m_image);
        return;
    }
    const QSize size = key.bounds.size() * ratio;
    if (m_drawn != drawn || qint64(size.width()) * size.height() > maxPixels) {
        clear();
        m_drawn = drawn;
        paint(painter);
        return;
    }
    m_image = QImage(size, QImage::Format_ARGB32_Premultiplied);
    m_image.setDevicePixelRatio(ratio);
    m_image.fill(Qt::transparent);
    QPainter picture(&m_image);
    picture.setRenderHints(painter.renderHints());
    // `paint` draws in the cell's coordinates, so the bounds' corner is moved to the image's
    // origin.
    picture.translate(-key.bounds.topLeft());
    paint(picture);
    picture.end();
    m_kept = drawn;
    painter.drawImage(key.bounds.topLeft(), m_image);
}

void KeptPicture::clear()
{
    m_kept.reset();
    m_drawn.reset();
    m_image = QImage();
}

} // namespace vorlix
