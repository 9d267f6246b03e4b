/*
 * Answers whether simulator work may start, and otherwise keeps one task waiting on the manager.
 * When that wait ends with the setup complete, the counter is bumped and then the handler is
 * called.
 */
#include "ProjectProtocol/SimulatorSetup/SimulatorSetupWait.h"

#include "ProjectProtocol/SimulatorSetup/SimulatorSetupManager.h"

namespace vorlix {

SimulatorSetupWait::SimulatorSetupWait(QObject* parent) : QObject(parent)
{ }

SimulatorSetupWait::~SimulatorSetupWait() = default;

void SimulatorSetupWait::setManager(SimulatorSetupManager* manager)
{
    // The wait belongs to the former manager. With it gone, isWaiting() is false and observe() can
    // start one on the new manager.
    m_manager = manager;
    m_wait.reset();
}

bool SimulatorSetupWait::allowsSimulatorWork(std::set<RequiredRuntimePlatform> platforms)
{
    if (!m_manager)
        return true;
    // Goes before the state is read, since a different set can re-open a completed setup.
    m_manager->updateRequiredRuntimePlatforms(std::move(platforms));
    if (m_manager->state().isComplete())
        return true;
    observe();
    return false;
}

void SimulatorSetupWait::observe()
{
    if (!m_manager || isWaiting())
        return;
    m_wait = std::make_unique<TaskHandle>(this, [this](std::stop_token stop) { return waitForCompletion(this, stop); });
}

Task<> SimulatorSetupWait::waitForCompletion(SimulatorSetupWait* self, std::stop_token stop)
{
    const QPointer<SimulatorSetupManager> manager = self->m_manager;
    if (!manager)
        co_return;
    co_await manager->waitForSetupComplete(stop);
    // The owner's guard ends this work as cancelled when the server went meanwhile.
    self->m_completions.set(self->m_completions.value() + 1);
    if (self->m_completionHandler)
        self->m_completionHandler();
}

} // namespace vorlix
