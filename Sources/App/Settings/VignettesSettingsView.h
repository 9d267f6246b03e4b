#pragma once

#include "Base/Settings/UserDefaults.h"

#include <QDateTime>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class QCheckBox;
class QPushButton;
class QTimeEdit;

namespace vorlix {

// Seconds since 1970 of the status-bar clock the demonstration simulators show.
struct EmbeddedStatusBarTimePreference {
    using Value = double;
    static constexpr std::string_view key = "app.vorlix.DEBUG.EmbeddedSimulator.StatusBarTime";
    static std::optional<Value> read(const UserDefaults& store);
    static void write(const Value& value, UserDefaults& store);
};
struct StatusBarOverridesPreference {
    using Value = bool;
    static constexpr std::string_view key = "app.vorlix.DEBUG.EmbeddedSimulator.ApplyStatusBarPreset";
    static Value defaultValue() { return false; }
    static std::optional<Value> read(const UserDefaults& store);
    static void write(const Value& value, UserDefaults& store);
};

// The "Vignettes" pane, for preparing demonstrations: arranging every window of the
// application at once, the simulators' status-bar override, and which device set the embedded
// simulators use from the next launch.
class VignettesSettingsView : public QWidget {
public:
    // `now` is what the clock shows while no time is stored.
    explicit VignettesSettingsView(std::shared_ptr<UserDefaults> defaults, QDateTime now = QDateTime::currentDateTime(), QWidget* parent = nullptr);

    // Each window of the application at its minimum size.
    static void shrinkAllWindows();
    // Each window in the middle of its own screen's available area (under Wayland the
    // compositor places windows, and this does nothing).
    static void centerAllWindows();

    QCheckBox* overridesSwitch() const { return m_overrides; }
    QTimeEdit* statusBarTime() const { return m_time; }
    QCheckBox* xcodeDeviceSetSwitch() const { return m_xcodeSet; }
    QPushButton* shrinkButton() const { return m_shrink; }
    QPushButton* centerButton() const { return m_center; }

private:
    void refresh();

    std::shared_ptr<UserDefaults> m_defaults;
    double m_defaultTime;
    QCheckBox* m_overrides;
    QTimeEdit* m_time;
    QCheckBox* m_xcodeSet;
    QPushButton* m_shrink;
    QPushButton* m_center;
    std::vector<UserDefaults::Observation> m_watches;
};

} // namespace vorlix
