/*
 * Draws the platform chips and the extensions popover and turns presses into writes on two
 * bindings, one for the platforms and one for the additions. A press goes through a static
 * function that works out the next selection from the current one, and the result is then written
 * to the bindings. Observers on both bindings call refresh(), which reads the values back and
 * passes them to the chips and to the switches of an open popover. The picker keeps no copy of the
 * selection; what it does hold itself are the bounce counters, so a change to those needs its own
 * refresh.
 */
#include "App/NewProject/NewProjectPlatformPicker.h"

#include "UIShared/Controls/Popover.h"
#include "Graphics/Symbols/Icons.h"
#include "UIShared/Theme/FocusRing.h"
#include "UIShared/Theme/Theme.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>

namespace vorlix {

namespace {

// The path must start with a slash, because the host part ends without one.
QUrl guidelinesPage(const char* path)
{
    return QUrl(QStringLiteral("https://developer.apple.com") + QLatin1String(path));
}

// The extensions button: a symbol and "Extensions", plain.
class ExtensionsButton final : public QAbstractButton {
    // Shared by sizeHint() and paintEvent(), which must agree on it for the label to fit.
    static constexpr int ringMargin = 4;

public:
    explicit ExtensionsButton(QWidget* parent) : QAbstractButton(parent)
    {
        setText(QStringLiteral("Extensions"));
        setAccessibleName(QStringLiteral("Extensions"));
        // Reached with Tab; a click leaves the keyboard in the prompt field.
        setFocusPolicy(Qt::TabFocus);
        setFixedHeight(22);
        setFont(Theme(palette()).font(Theme::TypeSize::Body));
    }
    // Room on each side for the focus ring around the label.
    QSize sizeHint() const override { return { 16 + 4 + fontMetrics().horizontalAdvance(text()) + 2 * ringMargin, 22 }; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const QColor color = Theme(palette()).color(Theme::Role::SecondaryText);
        // Centres the 16-pixel symbol: in the fixed height of 22 it starts at (22 - 16) / 2 = 3.
        const int top = (height() - 16) / 2;
        painter.drawPixmap(QPoint(ringMargin, top), symbolPixmap(QStringLiteral("puzzlepiece.extension"), 16, color, devicePixelRatioF()));
        painter.setPen(color);
        // The text starts at 4 + 20 = 24 and gets the width less 28. sizeHint() adds the same 28
        // (16 + 4 + 2 * 4) to the text's advance, so at that width the label fits exactly.
        painter.drawText(QRect(ringMargin + 20, 0, width() - 20 - 2 * ringMargin, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
        FocusRing::drawIfShown(painter, *this, rect(), Theme::cornerRadius);
    }
};

} // namespace

// The animation is a child of the chip and is destroyed with it. It paints nothing itself: each
// new value asks for a repaint, and paintEvent() reads the value from it.
NewProjectPlatformChip::NewProjectPlatformChip(NewProjectPlatformChoice choice, QWidget* parent)
    : QAbstractButton(parent), m_choice(choice), m_bounce(new QVariantAnimation(this))
{
    setFixedSize(44, 44);
    setAccessibleName(title(choice));
    // Reached with Tab; a click leaves the keyboard in the prompt field.
    setFocusPolicy(Qt::TabFocus);
    setToolTip(title(choice));
    m_bounce->setDuration(300);
    m_bounce->setStartValue(0.0);
    m_bounce->setEndValue(1.0);
    connect(m_bounce, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

QString NewProjectPlatformChip::title(NewProjectPlatformChoice choice)
{
    // The view's length is passed along, since a string_view need not end in a null character.
    const std::string_view text = displayName(choice);
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

QString NewProjectPlatformChip::systemImage(NewProjectPlatformChoice choice)
{
    const std::string_view text = symbolName(choice);
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

void NewProjectPlatformChip::setSelected(bool selected)
{
    // refresh() calls this for every chip on every change, so an unchanged chip returns before
    // asking for a repaint.
    if (m_isSelected == selected)
        return;
    m_isSelected = selected;
    update();
}

// The counter's value does not matter, just that it differs from the last one seen. refresh()
// hands over the same number many times, and those calls must not start a bounce.
void NewProjectPlatformChip::setBounceCounter(int counter)
{
    if (m_bounceCounter == counter)
        return;
    m_bounceCounter = counter;
    // start() does nothing on an animation that is already running, so a second bounce during the
    // first needs the stop to begin again from 0.
    m_bounce->stop();
    m_bounce->start();
}

void NewProjectPlatformChip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Theme theme(palette());
    const QColor tint = theme.color(Theme::Role::Accent);
    QPainterPath shape;
    // A 1-wide pen is centred on its path. Pulling the path in by half a pixel, to 0.5 through
    // 43.5 on a 44-wide chip, keeps the whole stroke inside the widget.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    if (m_isSelected) {
        QColor fill = tint;
        fill.setAlphaF(0.1f);
        painter.fillPath(shape, fill);
    }
    QColor border = m_isSelected ? tint : theme.color(Theme::Role::Text);
    border.setAlphaF(m_isSelected ? 0.35f : 0.15f);
    painter.setPen(QPen(border, 1));
    painter.drawPath(shape);
    // One hop up and back while the bounce runs.
    const qreal bounce = m_bounce->state() == QAbstractAnimation::Running ? std::sin(m_bounce->currentValue().toReal() * M_PI) * 4 : 0;
    const QColor symbol = m_isSelected ? tint : theme.color(Theme::Role::SecondaryText);
    const int side = 20;
    // The symbol rests at y = (44 - 20) / 2 = 12. Halfway through the bounce the sine is 1 and the
    // hop is 4, so it is drawn at 8, and it is back at 12 when the animation ends.
    painter.drawPixmap(QPointF((width() - side) / 2.0, (height() - side) / 2.0 - bounce),
        symbolPixmap(systemImage(m_choice), side, symbol, devicePixelRatioF()));
    FocusRing::drawIfShown(painter, *this, rect(), 14);
}

// The order here is the order of the popover's rows. Each switch stores its index into this table,
// and `flag` names the member of SystemAdditions it stands for, so the switch code needs no case
// for each extension.
const std::vector<NewProjectPlatformPicker::Extension> NewProjectPlatformPicker::extensions {
    { QStringLiteral("Widget"), QStringLiteral("Glanceable info on the Home Screen"), &SystemAdditions::widgets,
        guidelinesPage("/design/human-interface-guidelines/widgets") },
    { QStringLiteral("Live Activity"), QStringLiteral("Live updates on the Lock Screen"), &SystemAdditions::liveActivities,
        guidelinesPage("/design/human-interface-guidelines/live-activities") },
    { QStringLiteral("Control"), QStringLiteral("A quick action in Control Center"), &SystemAdditions::controls,
        guidelinesPage("/design/human-interface-guidelines/controls") },
};

// Works on its own copy and writes to no binding; toggle() does that. With iPhone alone selected
// and Live Activity on, choosing iPhone gives no platforms and Live Activity still on.
NewProjectPlatformPicker::Selection NewProjectPlatformPicker::toggled(Selection current, NewProjectPlatformChoice choice)
{
    current.selected.setIncluded(choice, !current.selected.includes(choice));
    // Taking the last platform away keeps the additions for when one is chosen again.
    if (current.selected.hasAnyPlatform())
        current.additions = current.additions.restricted(current.selected);
    return current;
}

NewProjectPlatformPicker::Selection NewProjectPlatformPicker::updatedAdditions(Selection current, SystemAdditions next, bool* selectsIPhone)
{
    // Must be worked out before `additions` is overwritten, as it compares the old flags with the
    // new. If Live Activity was already on and Widget is switched on, this is false and the
    // platforms stay as they are; Control going from off to on makes it true.
    const bool newlyOn = (next.liveActivities && !current.additions.liveActivities) || (next.controls && !current.additions.controls);
    current.additions = next;
    const bool selects = newlyOn && !current.selected.includesIPhoneOrIPad();
    if (selects)
        current.selected.iPhone = true;
    // Written for both outcomes, so a caller's earlier value does not linger. Null means the
    // caller does not need the answer.
    if (selectsIPhone)
        *selectsIPhone = selects;
    return current;
}

NewProjectPlatformPicker::NewProjectPlatformPicker(Binding<SupportedPlatforms> selected, Binding<SystemAdditions> additions, QWidget* parent)
    : QWidget(parent), m_selected(std::move(selected)), m_additions(std::move(additions)), m_extensionsButton(new ExtensionsButton(this))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    auto* chips = new QHBoxLayout();
    chips->setSpacing(8);
    chips->addStretch(1);
    for (const auto choice : allNewProjectPlatformChoices) {
        auto* chip = new NewProjectPlatformChip(choice, this);
        // A click does not change the chip's look directly. It changes the bindings, and the chip
        // is redrawn once refresh() gives it the new state.
        connect(chip, &QAbstractButton::clicked, this, [this, choice] { toggle(choice); });
        chips->addWidget(chip);
        m_chips.push_back(chip);
    }
    chips->addStretch(1);
    column->addLayout(chips);
    column->addWidget(m_extensionsButton, 0, Qt::AlignHCenter);
    connect(m_extensionsButton, &QAbstractButton::clicked, this, [this] { showExtensions(); });
    m_selectedWatch = m_selected.observe([this] { refresh(); });
    m_additionsWatch = m_additions.observe([this] { refresh(); });
    // Brings the chips to the bindings' current values. It comes after the loop above because
    // refresh() works through m_chips.
    refresh();
}

NewProjectPlatformPicker::~NewProjectPlatformPicker()
{
    // The popover is created without a parent, so it is deleted here if it still exists. The
    // guarded pointer is null once the popover has been destroyed, and deleting null does nothing.
    delete m_popover.data();
}

// A platform that has never bounced has no entry and counts as 0. That equals a new chip's own
// counter, so the first refresh starts no bounce.
int NewProjectPlatformPicker::bounceCounter(NewProjectPlatformChoice choice) const
{
    const auto found = m_bounceCounters.find(choice);
    return found == m_bounceCounters.end() ? 0 : found->second;
}

// Null for a choice without a chip; the constructor makes one for each entry of
// allNewProjectPlatformChoices.
NewProjectPlatformChip* NewProjectPlatformPicker::chip(NewProjectPlatformChoice choice) const
{
    for (auto* chip : m_chips) {
        if (chip->choice() == choice)
            return chip;
    }
    return nullptr;
}

void NewProjectPlatformPicker::toggle(NewProjectPlatformChoice choice)
{
    // Both values are read before either is written, so the next selection is worked out from a
    // single state.
    const Selection current { m_selected.get(), m_additions.get() };
    const Selection next = toggled(current, choice);
    m_selected.set(next.selected);
    if (!next.selected.hasAnyPlatform())
        return;
    // Written even when nothing changed, as every toggle with a platform left does.
    m_additions.set(next.additions);
}

// The platforms are written just when iPhone had to be added; otherwise the additions alone
// change.
void NewProjectPlatformPicker::updateAdditions(SystemAdditions next)
{
    bool selectsIPhone = false;
    const Selection updated = updatedAdditions(Selection { m_selected.get(), m_additions.get() }, next, &selectsIPhone);
    m_additions.set(updated.additions);
    if (!selectsIPhone)
        return;
    m_selected.set(updated.selected);
    ++m_bounceCounters[NewProjectPlatformChoice::iPhone];
    // The counter is not part of either binding, so raising it notifies nobody. This call carries
    // the new count to the iPhone chip, which then bounces.
    refresh();
}

void NewProjectPlatformPicker::refresh()
{
    const auto selected = m_selected.get();
    for (auto* chip : m_chips) {
        chip->setSelected(selected.includes(chip->choice()));
        chip->setBounceCounter(bounceCounter(chip->choice()));
    }
    const auto additions = m_additions.get();
    for (auto* toggle : extensionSwitches()) {
        const auto index = std::size_t(toggle->property("vorlixExtension").toInt());
        // setChecked() would emit toggled(), whose handler writes the additions again through
        // updateAdditions(). Blocking the signal keeps a refresh from turning into a write.
        const QSignalBlocker blocker(toggle);
        toggle->setChecked(additions.*(extensions[index].flag));
    }
}

// Empty while there is no popover, which lets refresh() loop over the result without a check of
// its own.
std::vector<QCheckBox*> NewProjectPlatformPicker::extensionSwitches() const
{
    if (!m_popover)
        return {};
    const auto found = m_popover->findChildren<QCheckBox*>();
    return { found.begin(), found.end() };
}

void NewProjectPlatformPicker::showExtensions()
{
    // One popover at a time: a further click while it exists leaves it as it is.
    if (m_popover)
        return;
    auto* popover = new QWidget;
    popover->setAccessibleName(QStringLiteral("Extensions"));
    popover->setFixedSize(390, 144);
    const Theme theme(palette());
    auto* column = new QVBoxLayout(popover);
    column->setContentsMargins(Theme::standard, Theme::standard, Theme::standard, Theme::standard);
    column->setSpacing(2);
    QFont small = theme.font(Theme::TypeSize::Footnote);
    for (std::size_t index = 0; index < extensions.size(); ++index) {
        const auto& extension = extensions[index];
        auto* row = new QHBoxLayout();
        auto* texts = new QVBoxLayout();
        texts->setSpacing(0);
        auto* titleRow = new QHBoxLayout();
        titleRow->setSpacing(4);
        auto* title = new QLabel(extension.title, popover);
        titleRow->addWidget(title);
        auto* info = new QToolButton(popover);
        info->setAutoRaise(true);
        info->setIcon(symbolIcon(QStringLiteral("info.circle"), theme.color(Theme::Role::SecondaryText)));
        info->setIconSize(QSize(12, 12));
        const QString learnMore = QStringLiteral("Learn more about ") + extension.title;
        info->setAccessibleName(learnMore);
        info->setToolTip(learnMore);
        // The URL is copied into the handler, and the popover is the connection's context, so the
        // connection ends with the popover.
        connect(info, &QToolButton::clicked, popover, [url = extension.infoURL] { QDesktopServices::openUrl(url); });
        titleRow->addWidget(info);
        titleRow->addStretch(1);
        texts->addLayout(titleRow);
        auto* caption = new QLabel(extension.caption, popover);
        caption->setFont(small);
        caption->setForegroundRole(QPalette::PlaceholderText);
        texts->addWidget(caption);
        row->addLayout(texts, 1);
        auto* toggle = new QCheckBox(popover);
        toggle->setAccessibleName(extension.title);
        // refresh() uses this index to find the switch's entry in `extensions`.
        toggle->setProperty("vorlixExtension", int(index));
        connect(toggle, &QCheckBox::toggled, this, [this, flag = extension.flag](bool on) {
            // The additions are read when the switch is flipped, not when the popover is built, so
            // changes made since then by the other switches are kept.
            auto next = m_additions.get();
            next.*flag = on;
            updateAdditions(next);
        });
        row->addWidget(toggle, 0, Qt::AlignVCenter);
        column->addLayout(row);
    }
    // Set before refresh(), which finds the switches through m_popover. The refresh gives them
    // their initial state, with signals blocked, before the popover is shown.
    m_popover = popover;
    refresh();
    showPopover(popover, m_extensionsButton, PopoverEdge::below);
}

} // namespace vorlix
