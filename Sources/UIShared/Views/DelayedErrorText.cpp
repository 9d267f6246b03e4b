/*
 * Cross-fades between two strings, m_from and m_to, and sizes the widget to hold both. The
 * subscription hands each new error to showError(), which picks the text to fade out, stores the
 * new one in m_to and starts m_fade. Ticks of m_fade repaint the widget; its end clears m_from,
 * hides an empty line and lets the layout shrink. The opacity getters read m_fade alone, so they
 * give 1 and 0 whenever it is not running.
 */
#include "UIShared/Views/DelayedErrorText.h"

#include "UIShared/Theme/Theme.h"
#include "UIShared/Views/DelayedErrorDisplay.h"

#include <QPainter>
#include <QVariantAnimation>

namespace vorlix {

namespace {
constexpr int textFlags = Qt::AlignLeading | Qt::AlignTop | Qt::TextWordWrap;
}

DelayedErrorText::DelayedErrorText(DelayedErrorDisplay& display, QWidget* parent)
    : QWidget(parent), m_display(&display), m_fade(new QVariantAnimation(this))
{
    setFont(Theme::current().font(Theme::TypeSize::Footnote));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    m_fade->setStartValue(0.0);
    m_fade->setEndValue(1.0);
    connect(m_fade, &QVariantAnimation::valueChanged, this, [this] { update(); });
    connect(m_fade, &QAbstractAnimation::finished, this, [this] {
        // Cleared before updateGeometry(), since heightForWidth() still counts m_from.
        m_from.clear();
        setVisible(!m_to.isEmpty());
        updateGeometry();
        update();
    });
    m_to = QString::fromStdString(display.displayedError().value().value_or(""));
    setVisible(!m_to.isEmpty());
    setAccessibleName(m_to);
    m_subscription = display.displayedError().observe([this](const std::optional<std::string>& error) { showError(error); });
}

// With a running fade at 0.3 the old text is still at 0.7, so m_from stays and the fainter m_to is
// dropped; at 0.6 m_to becomes m_from. The choice must come before stop(), as a stopped fade reads
// as 1 and 0.
void DelayedErrorText::showError(const std::optional<std::string>& error)
{
    const DelayedErrorDisplay::Fade fade = m_display ? m_display->lastFade() : DelayedErrorDisplay::Fade::quick;
    // A fade interrupted midway starts from what is on screen: the text mostly shown goes.
    m_from = textOpacity() >= fadingTextOpacity() ? m_to : m_from;
    m_to = QString::fromStdString(error.value_or(""));
    setAccessibleName(m_to);
    // Stopping partway emits no finished(), so the handler does not clear the m_from just chosen.
    m_fade->stop();
    m_fade->setDuration(int(DelayedErrorDisplay::duration(fade).count()));
    m_fade->setEasingCurve(DelayedErrorDisplay::curve(fade));
    // The line keeps its room while a disappearing error fades out.
    setVisible(true);
    updateGeometry();
    m_fade->start();
}

qreal DelayedErrorText::textOpacity() const
{
    return m_fade->state() == QAbstractAnimation::Running ? m_fade->currentValue().toDouble() : 1.0;
}

qreal DelayedErrorText::fadingTextOpacity() const
{
    return m_fade->state() == QAbstractAnimation::Running ? 1.0 - m_fade->currentValue().toDouble() : 0.0;
}

int DelayedErrorText::textHeight(const QString& text, int width) const
{
    if (text.isEmpty())
        return 0;
    // The rectangle is far taller than an error needs, so the width alone decides the wrapping; a
    // width of 0 or less is measured as 1.
    return fontMetrics().boundingRect(QRect(0, 0, std::max(width, 1), 1 << 20), textFlags, text).height();
}

int DelayedErrorText::heightForWidth(int width) const
{
    // A 32-high text fading into a 16-high one keeps 32 until the fade ends.
    return std::max(textHeight(m_to, width), textHeight(m_from, width));
}

QSize DelayedErrorText::sizeHint() const
{
    const int width = std::max(this->width(), fontMetrics().horizontalAdvance(m_to.isEmpty() ? m_from : m_to));
    return { width, heightForWidth(width) };
}

void DelayedErrorText::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(Theme(palette()).color(Theme::Role::SecondaryText));
    if (!m_from.isEmpty()) {
        painter.setOpacity(fadingTextOpacity());
        painter.drawText(rect(), textFlags, m_from);
    }
    if (!m_to.isEmpty()) {
        painter.setOpacity(textOpacity());
        painter.drawText(rect(), textFlags, m_to);
    }
}

} // namespace vorlix
