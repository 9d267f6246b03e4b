/*
 * Fills a form with a picker and a warning for one stored budget. A choice writes the setting, and
 * the observer on its key then calls refresh(), which rebuilds the menu, the selection and the
 * warning. The picker's handler and refresh() both get their entries from choices(), so an index
 * means the same budget in both.
 */
#include "App/Settings/SimulatorBudgetSettingsRow.h"

#include "UIShared/Views/InlineWarningText.h"

#include <QComboBox>
#include <QFormLayout>
#include <QSignalBlocker>

namespace vorlix {

// The picker and the warning are children of the parent widget, since this object is no widget
// itself and can't contain them.
SimulatorBudgetSettingsRow::SimulatorBudgetSettingsRow(std::shared_ptr<UserDefaults> defaults, QFormLayout* form, QWidget* parent)
    : QObject(parent)
    , m_defaults(std::move(defaults))
    , m_picker(new QComboBox(parent))
    , m_warning(new InlineWarningText(QStringLiteral("Running an unlimited number of app previews may significantly impact this computer's performance."), parent))
{
    m_picker->setObjectName(QStringLiteral("maximum-app-previews"));
    m_picker->setAccessibleName(QStringLiteral("Maximum App Previews"));
    m_warning->setObjectName(QStringLiteral("unlimited-previews-warning"));
    form->addRow(QStringLiteral("Maximum App Previews"), m_picker);
    form->addRow(m_warning);
    connect(m_picker, &QComboBox::activated, this, [this](int index) {
        const auto all = choices();
        // The list is computed anew for each choice and may be shorter than the one on show, so
        // the index is checked before use; an index outside it stores nothing.
        if (index >= 0 && std::size_t(index) < all.size())
            setSettingValue<SimulatorBudget::Setting>(*m_defaults, all[std::size_t(index)].second);
    });
    m_watch = m_defaults->observe(SimulatorBudget::Setting::key, [this](const auto&) { refresh(); });
    refresh();
}

// The entry marked as default stores recommended() and not the number behind it, so the setting
// keeps following the recommendation. An entry that would equal the default is merged with it: a
// recommendation of 1 gives two entries, one of 4 gives three, the middle one titled "Default (4
// simulators)".
std::vector<std::pair<QString, SimulatorBudget>> SimulatorBudgetSettingsRow::choices()
{
    // Turns the symbolic recommendation into a concrete mode and count, which the cases below
    // need.
    const SimulatorBudget recommendation = SimulatorBudget::Setting::resolved(SimulatorBudget::recommended());
    if (recommendation.mode() == SimulatorBudget::Mode::unlimited)
        return { { QStringLiteral("Single simulator only"), SimulatorBudget::fixed(1) },
            { QStringLiteral("Unlimited (Default)"), SimulatorBudget::recommended() } };
    if (recommendation.fixedCount() == 1)
        return { { QStringLiteral("Single simulator only (Default)"), SimulatorBudget::recommended() },
            { QStringLiteral("Unlimited"), SimulatorBudget::unlimited() } };
    return { { QStringLiteral("Single simulator only"), SimulatorBudget::fixed(1) },
        { QStringLiteral("Default (%1 simulators)").arg(recommendation.fixedCount()), SimulatorBudget::recommended() },
        { QStringLiteral("Unlimited"), SimulatorBudget::unlimited() } };
}

void SimulatorBudgetSettingsRow::refresh()
{
    // The selection is matched through pickerSelection(), which maps the stored budget to what the
    // menu can show, while the warning further down is judged by the stored budget itself.
    const SimulatorBudget stored = settingValue<SimulatorBudget::Setting>(*m_defaults);
    const SimulatorBudget selection = stored.pickerSelection();
    // Clearing and refilling the picker moves its current index several times; none of these steps
    // should be signalled.
    const QSignalBlocker quiet(m_picker);
    m_picker->clear();
    // When no entry matches, the first one, the single simulator, is shown and the setting stays
    // as it is.
    int selected = 0;
    const auto all = choices();
    for (std::size_t index = 0; index < all.size(); ++index) {
        m_picker->addItem(all[index].first);
        if (all[index].second == selection)
            selected = int(index);
    }
    m_picker->setCurrentIndex(selected);
    m_warning->setVisible(stored.exceedsRecommendation());
}

} // namespace vorlix
