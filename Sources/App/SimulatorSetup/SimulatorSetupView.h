#pragma once

#include "App/SimulatorSetup/SimulatorSetupEnvironment.h"
#include "ProjectProtocol/SimulatorSetup/SimulatorSetupManager.h"
#include "Base/Observation/Observable.h"

#include <QMetaObject>
#include <QPointer>
#include <QWidget>

#include <optional>

class QProgressBar;

namespace vorlix {

// The face of the simulator setup: the step the manager names, as a card under the header, or
// only a spinner while the first check runs and once setup is complete. A re-check keeps the
// card of the step it started from. Asks the manager to look again when it comes on screen,
// when the application becomes active again, and when a runtime download has finished.
class SimulatorSetupView : public QWidget {
public:
    explicit SimulatorSetupView(SimulatorSetupEnvironment environment, QWidget* parent = nullptr);
    ~SimulatorSetupView() override;

    // The step whose card is on show; none while only the spinner is.
    std::optional<SimulatorSetupManager::Step> shownStep() const { return m_shownStep; }
    QWidget* card() const { return m_card; }
    QProgressBar* spinner() const { return m_spinner; }
    QWidget* screen() const { return m_screen; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void render();
    QWidget* makeCard(SimulatorSetupManager::Step step);

    SimulatorSetupEnvironment m_environment;
    QProgressBar* m_spinner;
    QWidget* m_screen;
    QWidget* m_card = nullptr;
    std::optional<SimulatorSetupManager::Step> m_shownStep;
    ObservableSubscription m_stateWatch;
    ObservableSubscription m_refreshWatch;
    QMetaObject::Connection m_activeWatch;
};

// The packaged wizard for the app-preview pane and the toolbar's popover: the view, padded, in
// a column 380 points wide.
class SimulatorSetupForm : public QWidget {
public:
    static constexpr int width = 380;

    explicit SimulatorSetupForm(SimulatorSetupEnvironment environment, QWidget* parent = nullptr);
    SimulatorSetupView* view() const { return m_view; }

private:
    SimulatorSetupView* m_view;
};

} // namespace vorlix
