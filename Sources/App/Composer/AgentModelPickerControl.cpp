/*
 * Shows the model family in use on a small trigger button and opens a popover in which another
 * family can be picked. The family comes from a locked value when one is set and otherwise from
 * the stored preference, so a settings change, a new lock or a palette change all lead back to the
 * same redraw of name and icon. The popover is built anew for each opening and tracked by a
 * QPointer, and its rows carry their family and checked state as dynamic properties that the query
 * methods read back. A click on a row goes through one method that closes the popover before it
 * calls the owner's callback.
 */
#include "App/Composer/AgentModelPickerControl.h"

#include "AI/Model/DefaultAgentModelPreference.h"
#include "App/Composer/ControlBarButtons.h"
#include "UIShared/Controls/Popover.h"
#include "Graphics/Symbols/Icons.h"
#include "UIShared/Theme/Theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace vorlix {

namespace {

// Key of the dynamic property that ties a row button to its family. makePopover writes the enum as
// an int and rowIsChecked compares it as an int, so both sides must keep the same conversion.
const char* const familyProperty = "vorlixModelFamily";

QString familyMark(AIModel::Family family)
{
    return AIModel::isGPT(family) ? QStringLiteral("openai.logo") : QStringLiteral("claude");
}

// The pixmap is drawn for the parent's device pixel ratio and in a fixed colour. In the popover
// that is enough, because the icons are rebuilt with each opening.
QLabel* familyIcon(AIModel::Family family, int side, const QColor& color, QWidget* parent)
{
    auto* icon = new QLabel(parent);
    icon->setFixedSize(side, side);
    icon->setPixmap(symbolPixmap(familyMark(family), side, color, parent->devicePixelRatioF()));
    return icon;
}

} // namespace

const std::vector<AgentModelPickerControl::Section> AgentModelPickerControl::sections {
    { "Claude Code", { AIModel::Family::opus, AIModel::Family::sonnet } },
    { "Codex", { AIModel::Family::gpt5_5, AIModel::Family::gpt5_4 } },
};

// The icon and name labels take the trigger as their parent, so the trigger has to be initialised
// before them. The settings object is dereferenced here and must not be null, while an empty
// onApply is allowed because choose tests it.
AgentModelPickerControl::AgentModelPickerControl(int triggerSize, int triggerCornerRadius, std::shared_ptr<UserDefaults> defaults,
    std::function<void(AIModel::Family)> onApply, QWidget* parent)
    : QWidget(parent), m_defaults(std::move(defaults)), m_onApply(std::move(onApply)), m_triggerCornerRadius(triggerCornerRadius),
      m_trigger(new ControlBarHoverButton(triggerCornerRadius, this)), m_icon(new QLabel(m_trigger)), m_name(new QLabel(m_trigger))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_trigger);
    m_trigger->setFixedHeight(triggerSize);
    m_trigger->row()->setContentsMargins(7, 0, 7, 0);
    m_trigger->row()->setSpacing(5);
    m_trigger->row()->addWidget(m_icon, 0, Qt::AlignVCenter);
    m_trigger->row()->addWidget(m_name, 0, Qt::AlignVCenter);
    m_trigger->setToolTip(QStringLiteral("Choose the model for this conversation"));
    m_trigger->setAccessibleName(QStringLiteral("Model"));
    // The theme's sizes stand for the design's points: 12 is a little under the body text.
    QFont font = Theme(palette()).font(Theme::TypeSize::Callout);
    font.setWeight(QFont::Medium);
    m_name->setFont(font);
    m_name->setTextFormat(Qt::PlainText);
    connect(m_trigger, &QAbstractButton::clicked, this, [this] { togglePicker(); });
    // Keeps the trigger in step with the stored preference whoever writes it. While a family is
    // locked the refresh finds the same name and changes nothing.
    m_storedWatch = m_defaults->observe(DefaultAgentModelPreference::key, [this](const auto&) { refresh(); });
    refresh();
}

AgentModelPickerControl::~AgentModelPickerControl()
{
    // The popover is created without a parent, so it is deleted here if it still exists. The
    // QPointer yields null once the popover is gone, and deleting null does nothing.
    delete m_popover.data();
}

AIModel::Family AgentModelPickerControl::storedFamily() const
{
    return settingValue<DefaultAgentModelPreference>(*m_defaults);
}

std::string AgentModelPickerControl::costMark(AIModel::Family family)
{
    // There is no default label, so a compiler that checks enum switches can point out a family
    // added later. A value that matches no case would get the single mark.
    switch (family) {
    case AIModel::Family::opus:
    case AIModel::Family::gpt5_5:
        return "$$";
    case AIModel::Family::sonnet:
    case AIModel::Family::haiku:
    case AIModel::Family::gpt5_4:
        break;
    }
    return "$";
}

std::string AgentModelPickerControl::shortName(AIModel::Family family)
{
    return AIModel::currentModel(family).shortName();
}

void AgentModelPickerControl::setLockedFamily(std::optional<AIModel::Family> family)
{
    // InputField passes the family on each refresh of its bar, so an unchanged value returns
    // early. An empty optional lifts the lock and the stored family shows again.
    if (m_lockedFamily == family)
        return;
    m_lockedFamily = family;
    refresh();
}

QString AgentModelPickerControl::triggerText() const
{
    return m_name->text();
}

void AgentModelPickerControl::refresh()
{
    const auto family = currentFamily();
    const QString name = QString::fromStdString(shortName(family));
    // The name stands for the whole trigger state: an equal name leaves the icon alone too. The
    // label starts out empty, so the constructor's first refresh passes this test and draws the
    // icon.
    if (m_name->text() == name)
        return;
    // Applied at once, without a transition.
    m_name->setText(name);
    refreshIcon();
}

void AgentModelPickerControl::refreshIcon()
{
    m_icon->setFixedSize(14, 14);
    m_icon->setPixmap(symbolPixmap(familyMark(currentFamily()), 14, Theme(palette()).color(Theme::Role::Text), devicePixelRatioF()));
}

void AgentModelPickerControl::changeEvent(QEvent* event)
{
    // The name label follows the palette by itself, but the icon is a pixmap already painted in
    // the old text colour and has to be drawn again.
    if (event->type() == QEvent::PaletteChange)
        refreshIcon();
    QWidget::changeEvent(event);
}

void AgentModelPickerControl::togglePicker()
{
    if (m_popover) {
        m_popover->close();
        return;
    }
    // Building a new popover each time lets the check mark, colours and pixel ratio reflect the
    // moment of opening, with no updates needed while it is closed.
    m_popover = makePopover();
    showPopover(m_popover, m_trigger, PopoverEdge::above);
}

std::vector<PopoverPickerRowButton*> AgentModelPickerControl::rows() const
{
    if (!m_popover)
        return {};
    // By the widget's own type: the row carries no meta-object of its own, so Qt's lookup by
    // type would take every button of the popover for a row.
    std::vector<PopoverPickerRowButton*> rows;
    for (auto* button : m_popover->findChildren<QAbstractButton*>()) {
        if (auto* row = dynamic_cast<PopoverPickerRowButton*>(button))
            rows.push_back(row);
    }
    return rows;
}

bool AgentModelPickerControl::rowIsChecked(AIModel::Family family) const
{
    for (auto* row : rows()) {
        if (row->property(familyProperty).toInt() == int(family))
            return row->property("vorlixIsCurrent").toBool();
    }
    return false;
}

void AgentModelPickerControl::choose(AIModel::Family family)
{
    const auto current = currentFamily();
    if (m_popover)
        m_popover->close();
    // Picking the family already in use only closes the popover. The callback comes last because
    // it may open a dialog of its own, as InputField does when the provider changes.
    if (family != current && m_onApply)
        m_onApply(family);
}

QWidget* AgentModelPickerControl::makePopover()
{
    auto* popover = new QWidget;
    popover->setAccessibleName(QStringLiteral("Models"));
    popover->setMinimumWidth(280);
    const Theme theme(palette());
    auto* column = new QVBoxLayout(popover);
    column->setContentsMargins(5, 10, 5, 8);
    column->setSpacing(12);
    const auto current = currentFamily();
    const QFont body = theme.font(Theme::TypeSize::Body);
    QColor tertiary = theme.color(Theme::Role::SecondaryText);
    tertiary.setAlphaF(tertiary.alphaF() * 0.6f);
    for (const auto& section : sections) {
        auto* group = new QVBoxLayout();
        group->setSpacing(4);
        auto* header = new QLabel(QString::fromStdString(section.title), popover);
        QFont caption = theme.font(Theme::TypeSize::Footnote);
        // The subtraction counts on a font sized in points, since pointSizeF returns -1 for one
        // sized in pixels.
        caption.setPointSizeF(caption.pointSizeF() - 1);
        caption.setWeight(QFont::DemiBold);
        header->setFont(caption);
        QPalette headerPalette = header->palette();
        headerPalette.setColor(QPalette::WindowText, tertiary);
        header->setPalette(headerPalette);
        // Indented by the check mark's column, so the title lines up with the row names.
        header->setContentsMargins(6 + 16 + 8, 0, 6, 0);
        group->addWidget(header);
        auto* rowsColumn = new QVBoxLayout();
        rowsColumn->setSpacing(0);
        for (const auto family : section.families) {
            auto* row = new PopoverPickerRowButton(popover);
            row->setProperty(familyProperty, int(family));
            row->setProperty("vorlixIsCurrent", family == current);
            const QString name = QString::fromStdString(shortName(family));
            row->setAccessibleName(name);
            row->row()->setContentsMargins(6, 8, 6, 8);
            row->row()->setSpacing(8);
            // The label keeps its 16 points even without a pixmap, so names line up between
            // checked and unchecked rows. Margin 6, mark 16 and spacing 8 put the next column at
            // 30, the same sum as the header's indent.
            auto* check = new QLabel(row);
            check->setFixedSize(16, 16);
            if (family == current)
                check->setPixmap(symbolPixmap(QStringLiteral("checkmark"), 16, theme.color(Theme::Role::Text), devicePixelRatioF()));
            row->row()->addWidget(check);
            row->row()->addWidget(familyIcon(family, 16, theme.color(Theme::Role::Text), row));
            auto* label = new QLabel(name, row);
            label->setTextFormat(Qt::PlainText);
            label->setFont(body);
            row->row()->addWidget(label);
            row->row()->addStretch(1);
            auto* cost = new QLabel(QString::fromStdString(costMark(family)), row);
            cost->setFont(body);
            QPalette costPalette = cost->palette();
            costPalette.setColor(QPalette::WindowText, tertiary);
            cost->setPalette(costPalette);
            row->row()->addWidget(cost);
            connect(row, &QAbstractButton::clicked, this, [this, family] { choose(family); });
            rowsColumn->addWidget(row);
        }
        group->addLayout(rowsColumn);
        column->addLayout(group);
    }
    return popover;
}

} // namespace vorlix
