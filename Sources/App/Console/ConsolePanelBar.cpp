/*
 * Paints the console's show/hide button by hand and places it in a bar between two divider lines.
 * Button and bar each hold a binding to the same expansion flag and observe it on their own. A
 * click only writes the opposite value, and both widgets then follow the flag just as they do when
 * it is changed elsewhere. The unread flag is pushed in from outside and affects only the painted
 * symbol, whose badge and colours are worked out from the two flags at each paint.
 */
#include "App/Console/ConsolePanelBar.h"

#include "UIShared/Theme/FocusRing.h"
#include "UIShared/Theme/Theme.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace vorlix {

namespace {

constexpr int symbolSide = 18;

QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setFixedHeight(Theme::hairline);
    return line;
}

} // namespace

ToggleConsolePanelButton::ToggleConsolePanelButton(Binding<bool> isExpanded, bool showsUnreadIndicator, QWidget* parent)
    : QToolButton(parent)
    , m_isExpanded(std::move(isExpanded))
    , m_showsUnreadIndicator(showsUnreadIndicator)
{
    setAutoRaise(true);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    // Nothing is redrawn here: title and symbol follow through the observer below.
    connect(this, &QToolButton::clicked, this, [this] { m_isExpanded.set(!m_isExpanded.get()); });
    m_watch = m_isExpanded.observe([this] { refresh(); });
    refresh();
}

void ToggleConsolePanelButton::setShowsUnreadIndicator(bool showsUnreadIndicator)
{
    // ConsolePanel passes the flag on at each of its refreshes, so an unchanged value must not
    // cost a repaint.
    if (showsUnreadIndicator == m_showsUnreadIndicator)
        return;
    m_showsUnreadIndicator = showsUnreadIndicator;
    refresh();
}

QString ToggleConsolePanelButton::symbolName() const
{
    return !m_isExpanded.get() && m_showsUnreadIndicator ? QStringLiteral("inset.filled.bottomthird.rectangle.badge")
                                                         : QStringLiteral("inset.filled.bottomthird.rectangle");
}

QColor ToggleConsolePanelButton::firstLayerColor() const
{
    const Theme theme(palette());
    return theme.color(m_isExpanded.get() || m_showsUnreadIndicator ? Theme::Role::Accent : Theme::Role::Text);
}

QColor ToggleConsolePanelButton::secondLayerColor() const
{
    const Theme theme(palette());
    return theme.color(m_isExpanded.get() ? Theme::Role::Accent : Theme::Role::Text);
}

QSize ToggleConsolePanelButton::sizeHint() const
{
    // The plain symbol's size, whichever symbol is shown, with its padding.
    return { symbolSide + 2 * Theme::tight, symbolSide + 2 * Theme::tight };
}

void ToggleConsolePanelButton::refresh()
{
    // The title names what a click will do, not the present state. The update() at the end is
    // needed because the painted symbol depends on the flags as well.
    const QString title = m_isExpanded.get() ? QStringLiteral("Hide Console") : QStringLiteral("Show Console");
    setText(title);
    setToolTip(title);
    setAccessibleName(title);
    update();
}

void ToggleConsolePanelButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Centred in whatever size the layout gives; dividing by 2.0 keeps the half, so a width of 31
    // puts the left edge at 6.5.
    const QRectF square((width() - symbolSide) / 2.0, (height() - symbolSide) / 2.0, symbolSide, symbolSide);
    // The outline is 15 by 12. The filled part below is then 10 wide and 2.5 high, starting 5
    // above the lower edge, which leaves a gap of 2.5 at the left, the right and the bottom.
    const QRectF frame = square.adjusted(1.5, 3, -1.5, -3);
    // Second layer: the window's outline.
    painter.setPen(QPen(secondLayerColor(), 1.6));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(frame, 2.5, 2.5);
    // First layer: the filled bottom third, and the badge.
    const QRectF third(frame.left() + 2.5, frame.bottom() - frame.height() / 3.0 - 1, frame.width() - 5, frame.height() / 3.0 - 1.5);
    // Without this the fill and the badge would be edged with the outline's pen, in the second
    // layer's colour.
    painter.setPen(Qt::NoPen);
    painter.setBrush(firstLayerColor());
    painter.drawRoundedRect(third, 1, 1);
    // The badge is centred on the outline's upper right corner, so it reaches 2 beyond the
    // symbol's square on the right and 0.5 above it.
    if (symbolName().endsWith(QLatin1String(".badge")))
        painter.drawEllipse(QPointF(frame.right(), frame.top()), 3.5, 3.5);
    // The base class's painting is not called, so the focus ring has to be drawn here.
    FocusRing::drawIfShown(painter, *this, rect(), Theme::cornerRadius);
}

ConsolePanelBar::ConsolePanelBar(QWidget* appPreviewSlotPicker, Binding<bool> isExpanded, bool showsUnreadIndicator, QWidget* parent)
    : QWidget(parent)
    , m_isExpanded(isExpanded)
{
    setAccessibleName(QStringLiteral("Console Bar"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setAutoFillBackground(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_top = divider(this);
    column->addWidget(m_top);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(16, 0, 16, 0);
    row->setSpacing(8);
    // The bar becomes the parent of the picker and so deletes it with itself; with a null picker
    // the row starts with the middle.
    if (appPreviewSlotPicker) {
        appPreviewSlotPicker->setParent(this);
        row->addWidget(appPreviewSlotPicker);
    }
    m_middle = new QWidget(this);
    m_middle->setAccessibleName(QStringLiteral("Console Bar Middle"));
    m_middle->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The stretch gives the middle all the spare width, which pushes the toggle to the far end and
    // leaves a wide area for drags.
    row->addWidget(m_middle, 1);
    // The parameter can be moved from here because m_isExpanded was copied from it in the
    // initialiser list.
    m_toggle = new ToggleConsolePanelButton(std::move(isExpanded), showsUnreadIndicator, this);
    auto* toggleBox = new QVBoxLayout;
    toggleBox->setContentsMargins(0, 8, 0, 8);
    toggleBox->addWidget(m_toggle);
    row->addLayout(toggleBox);
    column->addLayout(row);
    m_bottom = divider(this);
    column->addWidget(m_bottom);
    m_watch = m_isExpanded.observe([this] { refresh(); });
    refresh();
}

void ConsolePanelBar::refresh()
{
    // The lower divider keeps its place while collapsed, drawn fully transparent.
    QPalette colors = m_bottom->palette();
    // Taken from the bar's palette because the divider's own entry is overridden below and no
    // longer follows its parent.
    QColor line = palette().color(QPalette::WindowText);
    line.setAlphaF(m_isExpanded.get() ? 1.0F : 0.0F);
    colors.setColor(QPalette::WindowText, line);
    m_bottom->setPalette(colors);
}

} // namespace vorlix
