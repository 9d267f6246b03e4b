#pragma once

#include "App/RunTargets/ExternalRunnerToolbarPopover.h"
#include "App/SimulatorSetup/SimulatorSetupEnvironment.h"
#include "Base/Observation/Observable.h"
#include "UIShared/Bindings/Binding.h"

#include <QPointer>
#include <QToolButton>

namespace vorlix {

// The project window's toolbar item that opens the run-target popover. It shows no run status.
// It is also where the simulator setup form opens when a Simulator-app run waits for the setup;
// once the setup completes while that form is open, the form closes and the waiting run starts.
// Main thread.
class ExternalRunnerToolbarButton : public QToolButton {
public:
    struct Inputs {
        // The values the run-target popover shows: platforms, bundles, canRun, pairing.
        ExternalRunnerToolbarPopover::Inputs destinations;
        // Owned by the window, which sets it instead of running on the Simulator app while the
        // setup is not complete.
        Binding<bool> showSetupPopover;
    };

    // `setup` is the application's, as every view of the setup reads it.
    ExternalRunnerToolbarButton(Inputs inputs, SimulatorSetupEnvironment setup, QWidget* parent = nullptr);
    ~ExternalRunnerToolbarButton() override;

    // The window's newer values; an open popover shows them at once.
    void setInputs(Inputs inputs);

    bool isShowingDestinationsPopover() const { return static_cast<bool>(m_destinations); }
    ExternalRunnerToolbarPopover* destinationsPopover() const { return m_destinations; }
    QWidget* setupPopover() const { return m_setup; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void toggleDestinationsPopover();
    void followSetupPopover();
    void setupStateChanged();

    Inputs m_inputs;
    SimulatorSetupEnvironment m_environment;
    QPointer<ExternalRunnerToolbarPopover> m_destinations;
    QPointer<QWidget> m_setup;
    // Whether the setup was complete when last looked at: a change of it, not its first value,
    // is what starts the waiting run.
    bool m_wasSetupComplete = false;
    ObservableSubscription m_setupWatch;
    ObservableSubscription m_showSetupWatch;
};

} // namespace vorlix
