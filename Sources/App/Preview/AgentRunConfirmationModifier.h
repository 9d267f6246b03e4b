#pragma once

#include "Base/Observation/Observable.h"
#include "UIShared/Bindings/Binding.h"

#include <QObject>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace vorlix {

// Asks before the app runs while the project's agent still works. The window parks the run
// here; "Run" runs it at once, "Cancel" drops it, and a run still waiting when the agent
// stops runs then by itself, the question closed. The parked run and whether the question
// shows belong to the window; this only reacts to them. Main thread.
class AgentRunConfirmationModifier final : public QObject {
public:
    using RunAction = std::shared_ptr<const std::function<void()>>;

    AgentRunConfirmationModifier(QWidget* host, Binding<RunAction> pendingRunAction, Binding<bool> isShowingConfirmation);
    ~AgentRunConfirmationModifier() override;

    // The window tells on every update; the first value told is no change.
    void setAgentSending(bool sending);
    // Parks the run while the agent works (a later run replaces an earlier one), else runs it.
    void requestRun(bool mustAsk, RunAction action);

    QMessageBox* alert() const { return m_alert; }
    void cancel();
    void runAnyway();

private:
    void showOrHide();

    QPointer<QWidget> m_host;
    Binding<RunAction> m_pendingRunAction;
    Binding<bool> m_isShowingConfirmation;
    std::optional<bool> m_isAgentSending;
    QPointer<QMessageBox> m_alert;
    ObservableSubscription m_showingWatch;
};

} // namespace vorlix
