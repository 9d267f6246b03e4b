#include "App/Preview/AgentRunConfirmationModifier.h"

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
    showOrHide();
}

AgentRunConfirmationModifier::~AgentRunConfirmationModifier()
{
    m_showingWatch = {};
    delete m_alert;
}

void AgentRunConfirmationModifier::setAgentSending(bool sending)
{
    const auto previous = std::exchange(m_isAgentSending, sending);
    if (!previous || *previous == sending || sending)
        return;
    const RunAction pending = m_pendingRunAction.get();
    if (!pending)
        return;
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
            m_alert->deleteLater();
            m_alert = nullptr;
        }
        return;
    }
    if (m_alert)
        return;
    m_alert = new QMessageBox(QMessageBox::Warning, QStringLiteral("Vorlix Agent is still working"),
        QStringLiteral("Vorlix Agent is still working"), QMessageBox::NoButton, m_host);
    m_alert->setObjectName(QStringLiteral("agent-run-confirmation"));
    m_alert->setInformativeText(QStringLiteral("Are you sure you want to run your app?"));
    auto* cancel = m_alert->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    auto* run = m_alert->addButton(QStringLiteral("Run"), QMessageBox::AcceptRole);
    m_alert->setDefaultButton(run);
    m_alert->setEscapeButton(cancel);
    connect(cancel, &QPushButton::clicked, this, [this] { this->cancel(); });
    connect(run, &QPushButton::clicked, this, [this] { runAnyway(); });
    m_alert->open();
}

} // namespace vorlix
