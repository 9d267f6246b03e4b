#include "App/ProjectWindow/WindowContentAnimator.h"

#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPropertyAnimation>
#include <QTimer>
#include <QVBoxLayout>

namespace vorlix {

WindowContentAnimator::WindowContentAnimator(bool value, MakeContent content, QWidget* parent)
    : QWidget(parent), m_makeContent(std::move(content)), m_renderValue(value)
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
    // The old content as it looked, laid over the swap.
    QPixmap picture;
    if (isVisible() && m_content && !size().isEmpty())
        picture = grab();
    if (m_overlay)
        delete m_overlay.data();
    if (!picture.isNull()) {
        m_overlay = new QLabel(this);
        m_overlay->setObjectName(QStringLiteral("window-content-snapshot"));
        m_overlay->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_overlay->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        m_overlay->setPixmap(picture);
        m_overlay->setGeometry(rect());
        m_overlay->show();
    }
    m_renderValue = value;
    install(value);
    if (!m_overlay)
        return;
    m_overlay->raise();
    // From the event loop, once the new content is in place.
    QPointer<QLabel> overlay = m_overlay;
    QTimer::singleShot(0, this, [overlay] {
        if (!overlay)
            return;
        auto* effect = new QGraphicsOpacityEffect(overlay);
        effect->setOpacity(1.0);
        overlay->setGraphicsEffect(effect);
        auto* fade = new QPropertyAnimation(effect, "opacity", overlay);
        fade->setDuration(fadeMilliseconds);
        fade->setStartValue(1.0);
        fade->setEndValue(0.0);
        fade->setEasingCurve(QEasingCurve::InOutQuad);
        QObject::connect(fade, &QPropertyAnimation::finished, overlay, [overlay] {
            if (overlay)
                overlay->deleteLater();
        });
        fade->start();
    });
}

} // namespace vorlix
