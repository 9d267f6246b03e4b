/*
 * Paints a full-width button with a symbol and a label by hand, its look following the pressed and
 * hover states. The enter and leave events keep the hover flag and request a repaint, and
 * paintEvent reads that flag together with isDown. A click goes to the settings action given at
 * construction.
 */
#include "App/Home/SettingsButton.h"

#include "Graphics/Symbols/Icons.h"
#include "UIShared/Theme/FocusRing.h"
#include "UIShared/Theme/Theme.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

namespace vorlix {

namespace {

// Around the label, inside the highlight.
constexpr int labelPadding = 8;
constexpr double highlightCornerRadius = 4;

// Used for both the size hint and the painting, so that the measured label width matches the drawn
// one.
QFont settingsLabelFont(const QPalette& palette)
{
    QFont font = Theme(palette).font(Theme::TypeSize::Body);
    font.setWeight(QFont::DemiBold);
    return font;
}

} // namespace

SettingsButton::SettingsButton(OpenSettingsAction openSettings, QWidget* parent)
    : QAbstractButton(parent)
    , m_openSettings(std::move(openSettings))
{
    setObjectName(QStringLiteral("account-settings"));
    setText(QStringLiteral("Account Settings"));
    setAccessibleName(text());
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    connect(this, &QAbstractButton::clicked, this, [this] {
        // With no openWindow set, a click does nothing.
        if (m_openSettings.openWindow)
            m_openSettings(AppSettingsTab::account);
    });
}

QSize SettingsButton::sizeHint() const
{
    const QFontMetrics metrics(settingsLabelFont(palette()));
    // The symbol is a square as high as the text, so the height counts once as its width: a
    // 20-pixel font gives a button 20 + 2 * 8 = 36 high.
    return QSize(metrics.height() + Theme::compact + metrics.horizontalAdvance(text()) + 2 * labelPadding, metrics.height() + 2 * labelPadding);
}

void SettingsButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Theme theme(palette());
    // Pressed takes precedence over hover: it keeps the full fill and dims the foreground to 0.5,
    // while hover alone halves the fill's own alpha and lifts the foreground from 0.6 to 0.7.
    if (isDown() || m_isHovering) {
        QColor fill = theme.color(Theme::Role::Quaternary);
        // The hover is the fainter of the two fills.
        if (!isDown())
            fill.setAlphaF(fill.alphaF() * 0.5);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), highlightCornerRadius, highlightCornerRadius);
        painter.fillPath(shape, fill);
    }
    QColor foreground = theme.color(Theme::Role::Text);
    foreground.setAlphaF(isDown() ? 0.5 : m_isHovering ? 0.7 : 0.6);
    const QFont font = settingsLabelFont(palette());
    const QFontMetrics metrics(font);
    const int side = metrics.height();
    const QRect symbol(labelPadding, (height() - side) / 2, side, side);
    paintSymbol(painter, QStringLiteral("person.circle"), symbol, foreground);
    painter.setFont(font);
    painter.setPen(foreground);
    // QRect::right() is the last pixel inside, not the edge after it, hence the + 1: a 20-pixel
    // symbol at x 8 has right() 27, and the gap starts at 28.
    const QRect label(symbol.right() + 1 + Theme::compact, 0, width() - symbol.right() - Theme::compact - labelPadding, height());
    painter.drawText(
        label, Qt::AlignLeading | Qt::AlignVCenter | Qt::TextSingleLine, metrics.elidedText(text(), Qt::ElideRight, label.width()));
    // Drawn last, over the highlight, with the same corner radius so that the two outlines agree.
    FocusRing::drawIfShown(painter, *this, rect(), highlightCornerRadius);
}

void SettingsButton::enterEvent(QEnterEvent* event)
{
    // The base handler still runs after the flag is set, as it does on leaving.
    m_isHovering = true;
    update();
    QAbstractButton::enterEvent(event);
}

void SettingsButton::leaveEvent(QEvent* event)
{
    m_isHovering = false;
    update();
    QAbstractButton::leaveEvent(event);
}

} // namespace vorlix
