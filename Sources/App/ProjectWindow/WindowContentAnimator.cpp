#include "App/ProjectWindow/WindowContentAnimator.h"

#include <QEasingCurve>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace vorlix {

// The old picture over the new one, at the old one's opacity. It covers the whole animator
// and paints every pixel, so it tells the widgets system it is opaque.
class WindowContentAnimator::CrossFade final : public QWidget {
public:
    CrossFade(QPixmap from, QWidget* parent) : QWidget(parent), m_from(std::move(from))
    {
        setObjectName(QStringLiteral("window-content-snapshot"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

    // The opacity stays 1 (the old picture alone shows) until the fade, which sets the target first.
    void setTarget(QPixmap to) { m_to = std::move(to); }
    void setOpacity(qreal opacity)
    {
        m_opacity = opacity;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), palette().window());
        painter.drawPixmap(0, 0, m_to);
        painter.setOpacity(m_opacity);
        painter.drawPixmap(0, 0, m_from);
    }

private:
    QPixmap m_from;
    QPixmap m_to;
    qreal m_opacity = 1.0;
};

WindowContentAnimator::WindowContentAnimator(bool value, MakeContent content, QWidget* parent)
    : QWidget(parent)
    , m_makeContent(std::move(content))
    , m_renderValue(value)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    install(value);
}

WindowContentAnimator::~WindowContentAnimator() = default;

void WindowContentAnimator::install(bool value)
{
    auto made = m_makeContent ? m_makeContent(value) : std::make_unique<QWidget>();
    // Deleted from the event loop: the change may come from inside the old content.
    if (m_content) {
        layout()->removeWidget(m_content);
        m_content->hide();
        m_content->deleteLater();
    }
    m_content = made.release();
    m_content->setParent(this);
    layout()->addWidget(m_content);
    m_content->show();
}

void WindowContentAnimator::setValue(bool value)
{
    if (value == m_renderValue)
        return;
    // The old content as it looked (mid-fade, the picture over it), laid over the swap.
    QPixmap picture;
    if (isVisible() && m_content && !size().isEmpty())
        picture = grab();
    if (m_overlay)
        delete m_overlay.data();
    if (!picture.isNull()) {
        m_overlay = new CrossFade(std::move(picture), this);
        m_overlay->setGeometry(rect());
        m_overlay->show();
    }
    m_renderValue = value;
    install(value);
    if (!m_overlay)
        return;
    m_overlay->raise();
    // From the event loop, once the new content is in place.
    QTimer::singleShot(0, m_overlay.data(), [this] { startFade(); });
}

void WindowContentAnimator::startFade()
{
    // Posted with the overlay as its context: it runs only while the overlay is there.
    auto* overlay = static_cast<CrossFade*>(m_overlay.data());
    // The new content is drawn once, laid out at the animator's size.
    layout()->activate();
    QPixmap target;
    if (m_content && !m_content->size().isEmpty())
        target = m_content->grab();
    if (target.isNull()) {
        // Nothing to fade to: the switch stands as it is.
        overlay->deleteLater();
        return;
    }
    overlay->setTarget(std::move(target));
    auto* fade = new QVariantAnimation(overlay);
    fade->setDuration(fadeMilliseconds);
    fade->setStartValue(1.0);
    fade->setEndValue(0.0);
    fade->setEasingCurve(QEasingCurve::InOutQuad);
    // Both end with the overlay, which owns the animation.
    QObject::connect(
        fade, &QVariantAnimation::valueChanged, overlay, [overlay](const QVariant& opacity) { overlay->setOpacity(opacity.toReal()); });
    QObject::connect(fade, &QVariantAnimation::finished, overlay, [overlay] { overlay->deleteLater(); });
    fade->start();
}

} // namespace vorlix
