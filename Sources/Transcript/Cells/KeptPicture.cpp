#include "Transcript/Cells/KeptPicture.h"

#include <QPaintDevice>
#include <QPainter>

namespace vorlix {

void KeptPicture::draw(QPainter& painter, const Key& key, const std::function<void(QPainter&)>& paint)
{
    if (key.bounds.isEmpty())
        return;
    const QTransform::TransformationType transform = painter.transform().type();
    if (transform > QTransform::TxTranslate || !painter.device()) {
        clear();
        paint(painter);
        return;
    }
    const qreal ratio = painter.device()->devicePixelRatio();
    if (!m_key || !(*m_key == key) || m_devicePixelRatio != ratio) {
        m_image = QImage(key.bounds.size() * ratio, QImage::Format_ARGB32_Premultiplied);
        m_image.setDevicePixelRatio(ratio);
        m_image.fill(Qt::transparent);
        QPainter picture(&m_image);
        picture.setRenderHints(painter.renderHints());
        picture.translate(-key.bounds.topLeft());
        paint(picture);
        picture.end();
        m_key = key;
        m_devicePixelRatio = ratio;
    }
    painter.drawImage(key.bounds.topLeft(), m_image);
}

void KeptPicture::clear()
{
    m_key.reset();
    m_image = QImage();
}

} // namespace vorlix
