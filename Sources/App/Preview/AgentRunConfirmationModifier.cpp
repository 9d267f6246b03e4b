/*
 * Holds back a run of the app with an alert while the agent is at work. requestRun() stores the
 * action and raises the showing flag in the two bindings; the watch on that flag leads to
 * showOrHide(), which opens or closes the alert. The alert's buttons, or a change told to
 * setAgentSending(), clear the bindings again. Nothing else here opens the alert, so a flag set
 * from outside works the same way.
 */
#include "App/Preview/AgentRunConfirmationModifier.h"
#include "UIShared/Views/Alert.h"

#include <QMessageBox>
#include <QPushButton>
#include <QWidget>

namespace vorlix {

AgentRunConfirmationModifier::AgentRunConfirmationModifier(
    QWidget* host, Binding<RunAction> pendingRunAction, Binding<bool> isShowingConfirmation)
    : QObject(host)
    , m_host(host)
    , m_pendingRunAction(std::move(pendingRunAction))
    , m_isShowingConfirmation(std::move(isShowingConfirmation))
{
    m_showingWatch = m_isShowingConfirmation.observe([this] { showOrHide(); });
    // A flag already raised at construction is picked up by this direct call.
    showOrHide();
}

AgentRunConfirmationModifier::~AgentRunConfirmationModifier()
{
    // The watch ends before the alert goes, so no change of the flag calls into an object being
    // destroyed.
    m_showingWatch = {};
    delete m_alert;
}

void AgentRunConfirmationModifier::setAgentSending(bool sending)
{
    const auto previous = std::exchange(m_isAgentSending, sending);
    // Only a change from true to false goes on: a first false has no previous value, and false
    // after false is no change.
    if (!previous || *previous == sending || sending)
        return;
    const RunAction pending = m_pendingRunAction.get();
    if (!pending)
        return;
    // Both bindings are cleared before the action runs, so a new run it requests is not wiped
    // afterwards. The local shared pointer keeps the action alive meanwhile.
    m_pendingRunAction.set(nullptr);
    m_isShowingConfirmation.set(false);
    if (*pending)
        (*pending)();
}

void AgentRunConfirmationModifier::requestRun(bool mustAsk, RunAction action)
{
    if (!action)
        return;
    if (!mustAsk) {
        // The pointer and the function it holds can each be empty, hence two tests.
        if (*action)
            (*action)();
        return;
    }
    m_pendingRunAction.set(std::move(action));
    m_isShowingConfirmation.set(true);
}

void AgentRunConfirmationModifier::cancel()
{
    m_pendingRunAction.set(nullptr);
    m_isShowingConfirmation.set(false);
}

void AgentRunConfirmationModifier::runAnyway()
{
    const RunAction pending = m_pendingRunAction.get();
    m_isShowingConfirmation.set(false);
    if (pending && *pending)
        (*pending)();
    m_pendingRunAction.set(nullptr);
}

void AgentRunConfirmationModifier::showOrHide()
{
    const bool showing = m_isShowingConfirmation.get();
    if (!showing) {
        if (m_alert) {
            // Closed from here, not by a button: no button's choice follows.
            m_alert->disconnect(this);
            // A click on one of the alert's own buttons can lead here, so deletion waits for the
            // event loop.
            m_alert->deleteLater();
            m_alert = nullptr;
        }
        return;
    }
    if (m_alert)
        return;
    const auto alert = makeAlert(m_host,
        AlertContent { .objectName = QStringLiteral("agent-run-confirmation"),
            .icon = QMessageBox::Warning,
            .windowTitle = QStringLiteral("Vorlix Agent is still working"),
            .text = QStringLiteral("Vorlix Agent is still working"),
            .informativeText = QStringLiteral("Are you sure you want to run your app?"),
            .buttons = { { QStringLiteral("Cancel"), QMessageBox::RejectRole }, { QStringLiteral("Run"), QMessageBox::AcceptRole } },
            .defaultButton = 1,
            .escapeButton = 0 });
    m_alert = alert.box;
    // Positions follow the order of the button list above: 0 is Cancel and 1 is Run, as in
    // defaultButton and escapeButton.
    auto* cancel = alert.buttons[0];
    auto* run = alert.buttons[1];
    connect(cancel, &QPushButton::clicked, this, [this] { this->cancel(); });
    connect(run, &QPushButton::clicked, this, [this] { runAnyway(); });
    m_alert->open();
}

} // namespace vorlix
