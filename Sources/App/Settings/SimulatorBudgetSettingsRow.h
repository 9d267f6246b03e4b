#pragma once

#include "Base/Settings/UserDefaults.h"
#include "Simulator/Models/SimulatorBudget.h"

#include <QWidget>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QComboBox;
class QFormLayout;

namespace vorlix {

class InlineWarningText;

// "Maximum App Previews": one simulator, this machine's recommendation or no limit, with a
// warning when the choice runs past the recommendation. The setting is the only state: the
// choices are worked out again from it and the recommendation on every change.
class SimulatorBudgetSettingsRow : public QObject {
public:
    // The rows go into `form`.
    SimulatorBudgetSettingsRow(std::shared_ptr<UserDefaults> defaults, QFormLayout* form, QWidget* parent);

    // Each choice's title and the budget it stores, in menu order.
    static std::vector<std::pair<QString, SimulatorBudget>> choices();

    QComboBox* picker() const { return m_picker; }
    InlineWarningText* warning() const { return m_warning; }

private:
    void refresh();

    std::shared_ptr<UserDefaults> m_defaults;
    QComboBox* m_picker;
    InlineWarningText* m_warning;
    std::optional<UserDefaults::Observation> m_watch;
};

} // namespace vorlix
