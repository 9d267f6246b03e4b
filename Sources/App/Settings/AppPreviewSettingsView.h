#pragma once

#include "App/Kit/OpenProject.h"
#include "App/SimulatorSetup/SimulatorSetupEnvironment.h"
#include "Base/Async/Task.h"
#include "Base/Logging/Logger.h"
#include "Base/Observation/Observable.h"
#include "Base/Settings/UserDefaults.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QScrollArea;
class QStackedLayout;

namespace vorlix {

class AppStateManager;
class SimulatorBudgetSettingsRow;
class SimulatorSetupView;

// The "App Preview" pane: how many preview simulators run at once, and erasing the data of
// the application's own simulators. Erasing closes the open project windows, erases, and opens
// them again with new simulators, without the home window showing in between. Until the
// simulator setup is complete the tab shows the setup wizard instead of its settings.
class AppPreviewSettingsView : public QWidget {
public:
    struct Environment {
        AppStateManager* appStateManager = nullptr;
        std::shared_ptr<UserDefaults> defaults = UserDefaults::standard();
        std::function<void(const OpenProject&)> dismissProjectWindow {};
        std::function<void(const OpenProject&)> openProjectWindow {};
        // Empties the embedded pool's device set; never fails.
        std::function<Task<>()> eraseAllDevices {};
        // The application's simulator setup; without a manager the settings always show.
        SimulatorSetupEnvironment simulatorSetup {};
    };

    explicit AppPreviewSettingsView(Environment environment, QWidget* parent = nullptr);
    ~AppPreviewSettingsView() override;

    SimulatorBudgetSettingsRow* budgetRow() const { return m_budget; }
    QPushButton* eraseButton() const { return m_erase; }
    QLabel* dataFooter() const { return m_footer; }
    QMessageBox* eraseConfirmation() const { return m_confirmation; }
    bool isDeletingDevices() const { return m_isDeletingDevices; }
    // The wizard, while it is the tab's content; none once the setup is complete.
    SimulatorSetupView* setupView() const;

private:
    void refresh();
    void showSetupOrSettings();
    void confirmErase();
    void eraseSimulatorData();
    static Task<> erase(QPointer<AppPreviewSettingsView> self, Environment environment);

    Environment m_environment;
    QStackedLayout* m_stack = nullptr;
    QWidget* m_settings = nullptr;
    QScrollArea* m_setup = nullptr;
    SimulatorSetupView* m_setupView = nullptr;
    SimulatorBudgetSettingsRow* m_budget = nullptr;
    QPushButton* m_erase = nullptr;
    QLabel* m_footer = nullptr;
    QPointer<QMessageBox> m_confirmation;
    bool m_isDeletingDevices = false;
    std::optional<UserDefaults::Observation> m_watch;
    ObservableSubscription m_setupWatch;
    Logger m_logger;
};

} // namespace vorlix
