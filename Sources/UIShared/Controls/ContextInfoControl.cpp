/*
 * Shows how much of the context is in use: a small control that switches between a ring and a
 * pill, a detail view with a large ring and a clear button, and a short note for automatic
 * compacting. ContextUsage turns the amount, a fraction where 1 means 100 percent, into the texts
 * shown. ProgressRingImage draws the ring in both sizes; in the small control it is a child of
 * RingButton, which takes the clicks and leaves the painting to it. Clicks go out through the
 * callbacks given to the constructors.
 */
#include "UIShared/Controls/ContextInfoControl.h"

#include "Graphics/Symbols/Icons.h"
#include "UIShared/Theme/FocusRing.h"
#include "UIShared/Theme/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

namespace vorlix {

namespace {

QColor tertiary(const QPalette& palette)
{
    // Scales the alpha the theme colour already has instead of replacing it: 0.5 would become 0.3.
    QColor color = Theme(palette).color(Theme::Role::SecondaryText);
    color.setAlphaF(color.alphaF() * 0.6f);
    return color;
}

QLabel* wrappedText(const QString& text, const QFont& font, Qt::Alignment alignment, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setFont(font);
    label->setAlignment(alignment);
    // Keeps Qt from detecting markup in the text and rendering it as rich text.
    label->setTextFormat(Qt::PlainText);
    return label;
}

// The ring as a button: the whole 20-point frame takes the click.
class RingButton final : public QAbstractButton {
public:
    explicit RingButton(QWidget* parent) : QAbstractButton(parent) { setFixedSize(ContextInfoControl::side, ContextInfoControl::side); }

protected:
    // The ring it holds draws itself, and the focus ring over it (FocusRing).
    void paintEvent(QPaintEvent*) override { }
};

} // namespace

// NaN and infinity count as 0, since converting them to an integer is undefined. In the default
// rounding mode 0.125 gives 12.5 and so 12, while 0.375 gives 37.5 and so 38. There is no upper
// limit: 1.2 reads as 120 percent, although the ring is drawn just full.
QString ContextUsage::percentText(double amount)
{
    const QLocale locale;
    // Whole percents, ties to the even neighbour, as the locale writes them.
    const double whole = std::isfinite(amount) ? std::nearbyint(amount * 100) : 0;
    return locale.toString(static_cast<qlonglong>(whole)) + locale.percent();
}

// isHigh also chooses the red arc in ContextInfoView, so the wording and the colour change at the
// same amount.
QString ContextUsage::usageSummary(double amount)
{
    return QStringLiteral("You\u2019re using about ") + percentText(amount)
        + (isHigh(amount) ? QStringLiteral(" of the available context. Older messages may be dropped or compressed.")
                          : QStringLiteral(" of the available context. Plenty of room left."));
}

ProgressRingImage::ProgressRingImage(double progress, qreal lineWidth, QWidget* parent)
    : QWidget(parent), m_progress(progress), m_lineWidth(lineWidth)
{
    // Lets clicks through to the widget below. RingButton depends on this, because the ring covers
    // it completely.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ProgressRingImage::setProgress(double progress)
{
    if (progress == m_progress)
        return;
    m_progress = progress;
    update();
}

// Absent means the palette's window text colour, which is looked up at each paint and so follows
// the palette.
void ProgressRingImage::setArcColor(std::optional<QColor> color)
{
    m_arcColor = color;
    update();
}

// Draws the full track, then the arc over it, then the focus ring if the parent is a RingButton.
// The large ring in ContextInfoView sits in a plain box and gets no focus ring.
void ProgressRingImage::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal side = std::min(width(), height());
    // A pen is centred on its outline, so the circle is inset by half the line width. In a
    // 20-point square with a 2-point line it starts at 1 and is 18 across, and the stroke just
    // reaches the edges. The shorter side decides the size, and the circle is centred along the
    // longer one.
    const QRectF circle(QPointF((width() - side) / 2 + m_lineWidth / 2, (height() - side) / 2 + m_lineWidth / 2),
        QSizeF(side - m_lineWidth, side - m_lineWidth));
    painter.setPen(QPen(tertiary(palette()), m_lineWidth, Qt::SolidLine, Qt::FlatCap));
    painter.drawEllipse(circle);
    // Limits the amount for drawing alone; the stored value stays as given. Infinity counts as
    // empty, not as full.
    const double progress = std::isfinite(m_progress) ? std::clamp(m_progress, 0.0, 1.0) : 0.0;
    if (progress > 0) {
        const QColor arc = m_arcColor.value_or(palette().color(QPalette::WindowText));
        // The arc starts at the top, and the negative span runs it clockwise: 0.25 gives a span of
        // -1440, a quarter turn that ends at three o'clock. A full ring is drawn as a closed
        // ellipse, without ends.
        painter.setPen(QPen(arc, m_lineWidth, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin));
        // Qt counts angles anticlockwise from three o'clock in sixteenths of a degree.
        if (progress >= 1)
            painter.drawEllipse(circle);
        else
            painter.drawArc(circle, 90 * 16, -static_cast<int>(std::lround(progress * 360 * 16)));
    }
    // The ring of the control it stands in draws that control's focus, over the whole ring.
    if (const QWidget* control = parentWidget(); control && dynamic_cast<const RingButton*>(control))
        FocusRing::drawIfShown(painter, *control, rect(), side / 2);
}

// m_ring takes m_ringButton as its parent, so the class must declare it after the button: members
// are initialized in declaration order. Both callbacks must hold a function, because they are
// called without a test and an empty std::function throws.
ContextInfoControl::ContextInfoControl(std::function<void(bool)> setNextMessageWillStartNewConversation, std::function<void()> showContextInfo,
    QWidget* parent)
    : QWidget(parent), m_setNextMessageWillStartNewConversation(std::move(setNextMessageWillStartNewConversation)),
      m_showContextInfo(std::move(showContextInfo)), m_pill(new QPushButton(this)), m_ringButton(new RingButton(this)),
      m_ring(new ProgressRingImage(0, 2, m_ringButton))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    const Theme theme(palette());
    QFont pillFont = theme.font(Theme::TypeSize::Footnote);
    pillFont.setWeight(QFont::DemiBold);
    m_pill->setFont(pillFont);
    m_pill->setText(QStringLiteral("Clear Context"));
    m_pill->setIcon(symbolIcon(QStringLiteral("xmark"), theme.color(Theme::Role::Accent)));
    // Puts the icon after the text instead of before it.
    m_pill->setLayoutDirection(Qt::RightToLeft);
    m_pill->setAccessibleName(QStringLiteral("Clear Context"));
    // The same height as the ring button, so the row does not jump when one replaces the other.
    m_pill->setFixedHeight(side);
    m_pill->setFlat(true);
    QColor accent = theme.color(Theme::Role::Accent);
    QColor fill = accent;
    fill.setAlphaF(0.1f);
    // HexArgb keeps the alpha in the style sheet; the plain form of name() would drop it and make
    // the faint fill opaque. A radius of half the height rounds the ends into half circles.
    m_pill->setStyleSheet(QStringLiteral("QPushButton { padding: 0 6px; border: 2px solid %1; border-radius: %2px; background: %3; }")
                              .arg(accent.name(QColor::HexArgb))
                              .arg(side / 2)
                              .arg(fill.name(QColor::HexArgb)));
    // The pill stands for a pending clear, so a click calls it off by passing false. The pill does
    // not hide itself; that waits for the next setValues.
    connect(m_pill, &QPushButton::clicked, this, [this] { m_setNextMessageWillStartNewConversation(false); });
    row->addWidget(m_pill);

    m_ringButton->setAccessibleName(QStringLiteral("Context Usage"));
    // The ring is placed by hand, without a layout, which works because the button's size is
    // fixed.
    m_ring->setGeometry(0, 0, side, side);
    connect(m_ringButton, &QAbstractButton::clicked, this, [this] { m_showContextInfo(); });
    row->addWidget(m_ringButton);
    // Starts with nothing to show, so the whole control is hidden until the first real values
    // arrive. Both children must exist by now.
    setValues(std::nullopt, false);
}

void ContextInfoControl::setValues(std::optional<double> amountUsedInLastMessage, bool nextMessageWillStartNewConversation)
{
    // The pending clear wins over any usage; without either the control takes no space.
    m_pill->setVisible(nextMessageWillStartNewConversation);
    // For example, 0.4 with false shows the ring, 0.4 with true shows the pill, and an absent
    // amount with false shows neither.
    m_ringButton->setVisible(!nextMessageWillStartNewConversation && amountUsedInLastMessage.has_value());
    // Updated even while the pill is showing, so the ring is current when it returns. An absent
    // amount leaves the old one in the hidden ring.
    if (amountUsedInLastMessage)
        m_ring->setProgress(*amountUsedInLastMessage);
    // isVisibleTo asks whether a child would show if this widget did. isVisible is false for
    // children of a hidden widget, so with it the control, once hidden, could not come back.
    setVisible(m_pill->isVisibleTo(this) || m_ringButton->isVisibleTo(this));
}

// The ring, the percent label and the button are made without a parent and get theirs in the body,
// once the boxes that hold them exist. The amount is read here once; the view has no setter for it
// in this code path.
ContextInfoView::ContextInfoView(double usageAmount, std::function<void()> onClear, std::function<void()> dismiss, QWidget* parent)
    : QWidget(parent), m_ring(new ProgressRingImage(usageAmount, ringLineWidth)), m_percent(new QLabel(ContextUsage::percentText(usageAmount))),
      m_summary(nullptr), m_clear(new QPushButton(QStringLiteral("Clear context for next message")))
{
    setFixedWidth(fixedWidth);
    const Theme theme(palette());
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 20, 0, 20);
    outer->setSpacing(spacing);

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // The column follows the viewport's width, so its texts wrap to fit. With the horizontal
    // scroll bar off, a wider column would be cut off.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* column = new QWidget;
    auto* stack = new QVBoxLayout(column);
    stack->setContentsMargins(20, 0, 20, 16);
    stack->setSpacing(spacing);
    stack->addWidget(wrappedText(QStringLiteral("This shows how much of your recent conversation the AI can still see when it replies."),
        theme.font(Theme::TypeSize::Callout), Qt::AlignHCenter, column));

    auto* hero = new QHBoxLayout();
    hero->setSpacing(16);
    auto* ringBox = new QWidget(column);
    ringBox->setFixedSize(ringSize, ringSize);
    // The ring and the percent label share cell 0, 0 and so overlap. The label joins the box
    // second, which puts it on top.
    auto* ringLayers = new QGridLayout(ringBox);
    ringLayers->setContentsMargins(0, 0, 0, 0);
    m_ring->setParent(ringBox);
    // Primary while comfortable, red once the usage is high.
    m_ring->setArcColor(ContextUsage::isHigh(usageAmount) ? std::optional(QColor(Qt::red)) : std::optional(theme.color(Theme::Role::Text)));
    ringLayers->addWidget(m_ring, 0, 0);
    m_percent->setParent(ringBox);
    // The hero size stands at the title's in the theme's scale.
    QFont heroFont = theme.font(Theme::TypeSize::Title);
    heroFont.setBold(false);
    heroFont.setWeight(QFont::Medium);
    m_percent->setFont(heroFont);
    m_percent->setAlignment(Qt::AlignCenter);
    m_percent->setForegroundRole(QPalette::PlaceholderText);
    ringLayers->addWidget(m_percent, 0, 0);
    hero->addWidget(ringBox, 0, Qt::AlignVCenter);
    m_summary = wrappedText(ContextUsage::usageSummary(usageAmount), theme.font(Theme::TypeSize::Body), Qt::AlignLeft, column);
    hero->addWidget(m_summary, 1, Qt::AlignVCenter);
    stack->addLayout(hero);

    auto* footnote = wrappedText(QStringLiteral("More context means higher credit use. Clearing it resets costs, but also removes details the AI relies "
                                                "on. Keep context when it matters; clear it when you truly want a clean slate."),
        theme.font(Theme::TypeSize::Footnote), Qt::AlignHCenter, column);
    footnote->setForegroundRole(QPalette::PlaceholderText);
    stack->addWidget(footnote);
    // Takes up the spare height, so the texts stay together at the top of a tall view.
    stack->addStretch(1);
    scroll->setWidget(column);
    outer->addWidget(scroll, 1);

    auto* bar = new QHBoxLayout();
    bar->setContentsMargins(32, 0, 32, 0);
    m_clear->setParent(this);
    m_clear->setDefault(true);
    bar->addWidget(m_clear);
    outer->addLayout(bar);
    // Dismisses first and clears second. Either callback may be empty, unlike those of
    // ContextInfoControl.
    connect(m_clear, &QPushButton::clicked, this, [dismiss = std::move(dismiss), onClear = std::move(onClear)] {
        if (dismiss)
            dismiss();
        if (onClear)
            onClear();
    });
}

AutoCompactingContextInfoView::AutoCompactingContextInfoView(double usageAmount, QWidget* parent)
    : QWidget(parent), m_used(new QLabel(ContextUsage::percentText(usageAmount) + QStringLiteral(" context used"), this))
{
    const Theme theme(palette());
    auto* column = new QVBoxLayout(this);
    column->setSpacing(4);
    column->setContentsMargins(Theme::standard, Theme::standard, Theme::standard, Theme::standard);
    m_used->setAlignment(Qt::AlignHCenter);
    column->addWidget(m_used);
    auto* note = wrappedText(
        QStringLiteral("Vorlix summarizes past messages\nto fit in the context window.\nTo clear, start a new conversation."),
        theme.font(Theme::TypeSize::Body), Qt::AlignHCenter, this);
    // Switches off the wrapping set by wrappedText, so the text breaks just at its own newlines
    // and keeps its three lines.
    note->setWordWrap(false);
    note->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(note);
}

} // namespace vorlix
