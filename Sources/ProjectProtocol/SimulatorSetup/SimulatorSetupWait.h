#pragma once

#include "ProjectProtocol/SimulatorSetup/SimulatorSetupManager.h"
#include "Base/Async/TaskHandle.h"
#include "Base/Observation/Observable.h"
#include "Simulator/Runtimes/SimulatorRuntimeTypes.h"

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>
#include <set>

namespace vorlix {

// The project server's side of the simulator setup: before it starts simulator work for a
// project it asks here whether it may. Without a manager (a server outside the application)
// setup counts complete. Otherwise the project's platforms go to the manager, and while the
// setup is not complete one wait for it runs, whose end is told through completions() so that
// the server picks up the simulator work its clients are watching. Main thread only.
class SimulatorSetupWait : public QObject {
public:
    explicit SimulatorSetupWait(QObject* parent = nullptr);
    ~SimulatorSetupWait() override;

    void setManager(SimulatorSetupManager* manager);
    SimulatorSetupManager* manager() const { return m_manager.data(); }

    // True when the work may go on at once; false when clients are to be told that setup is
    // incomplete, with the wait started (unless one runs already).
    bool allowsSimulatorWork(std::set<RequiredRuntimePlatform> platforms);
    // Starts the wait unless one runs or there is no manager; it ends at once when the setup
    // is complete already.
    void observe();
    bool isWaiting() const { return m_wait && !m_wait->isFinished(); }
    // Bumped each time a wait ends with the setup complete.
    const Observable<std::uint64_t>& completions() const { return m_completions; }
    // Called each time a wait ends with the setup complete, after the bump.
    void setCompletionHandler(std::function<void()> handler) { m_completionHandler = std::move(handler); }

private:
    static Task<> waitForCompletion(SimulatorSetupWait* self, std::stop_token stop);

    QPointer<SimulatorSetupManager> m_manager;
    std::unique_ptr<TaskHandle> m_wait;
    Observable<std::uint64_t> m_completions { 0 };
    std::function<void()> m_completionHandler;
};

} // namespace vorlix
