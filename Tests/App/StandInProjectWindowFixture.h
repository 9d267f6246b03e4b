#pragma once

// A signed-in window of the whole application over the stand-in Xcode and simulators, for tests
// that build and run a committed project: the sandbox's clock drives boots and builds, and the
// teardown ends the server's previews and gives back every device before the sandbox goes.
#include "ProjectWindowFixture.h"

#include "App/ProjectWindow/ProjectWindow.h"
#include "AppServer/Simulator/AppServerSimulatorSession.h"
#include "BuildPipeline/EmbeddedSetOverride.h"
#include "Foundation/Git/GitRepository.h"
#include "Simulator/Models/DeveloperDirectory.h"
#include "Simulator/Models/SimulatorBudget.h"
#include "Simulator/SimulatorHosting/CrashReporterDialogSuppressor.h"
#include "Simulator/SimulatorHosting/EmbeddedDevicePool.h"
#include "Support/AppServer/RegistryAccess.h"
#include "Support/AwaitTask.h"
#include "Support/SimulatorSandbox/StandInMachine.h"
#include "XcodeProject/BaseProject/BaseProject.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <chrono>
#include <filesystem>
#include <unordered_map>
#include <vector>

namespace vorlix::test {

// Writes the project and its files into `folder` and commits them, as an agent leaves a project.
inline void writeCommittedProject(const std::filesystem::path& folder, const BaseProject& project)
{
    std::filesystem::create_directories(folder);
    project.write(folder);
    for (const auto& file : project.files)
        file.write(folder);
    const GitRepository repository(folder);
    awaitTask(repository.initializeRepository());
    awaitTask(repository.setUserIdentity("Test", "test@example.com"));
    awaitTask(repository.add({ "." }));
    awaitTask(repository.commit("Initial", false, GitRepository::GPGSign::disabled));
}

class StandInProjectWindowIntegration : public ProjectWindowIntegration {
protected:
    void SetUp() override
    {
        // The application hands its setting to the pool when it starts.
        SimulatorBudget::Setting::write(SimulatorBudget::fixed(2), *m_defaults);
        awaitTask(DeveloperDirectory::developerDirectoryPath(true));
        ProjectWindowIntegration::SetUp();
    }

    void TearDown() override
    {
        using namespace std::chrono_literals;
        // The windows go first; the server's previews go with its sessions, and the devices they
        // borrowed go back to the pool and are shut down before the sandbox ends their runtimes.
        if (auto* server = app ? app->appServer() : nullptr) {
            for (const auto& [id, project] : std::unordered_map(app->appStateManager().openProjectWindowsByID()))
                if (auto* shown = app->windows().projectWindow(project))
                    shown->close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            for (const auto& session : test::projectSessions(*server).takeSessions()) {
                if (session->simulatorSession)
                    session->simulatorSession->tearDown();
                awaitTask(session->waitForGitWork());
                session->monitorTask.cancel();
                EXPECT_TRUE(spinUntil([&] { return session->monitorTask.isFinished(); }));
            }
        }
        ProjectWindowIntegration::TearDown();
        machine.sandbox.clock().advance(10s);
        drainEvents();
        EmbeddedDevicePool& pool = EmbeddedDevicePool::shared();
        returnLentDevices(pool);
        EXPECT_TRUE(spinUntil([&] { return pool.shuttingDownDeviceIDs().empty(); }, 60s));
        awaitTask(pool.resetDeviceSet(), 60s);
        returnOtherDevices();
        machine.sandbox.clock().advance(CrashReporterDialogSuppressor::holdDuration);
        drainEvents();
    }

    // Devices of pools other than the embedded one, given back before the sandbox's clock moves
    // past the crash reporter's hold.
    virtual void returnOtherDevices() { }

    static void returnLentDevices(InternalDevicePool& pool)
    {
        std::vector<Device> lent;
        for (const auto& [id, record] : pool.borrowedDeviceRecords())
            lent.push_back(pool.makeDevice(record.device, record.borrowToken, false));
        for (const Device& device : lent)
            awaitTask(pool.returnDevice(device), std::chrono::seconds(60));
    }

    // Boots and builds wait on the sandbox's clock: it moves on while the condition is awaited.
    template<typename Condition>
    bool asTimeGoesBy(Condition done, std::chrono::milliseconds deadline = std::chrono::seconds(120))
    {
        return spinUntil(
            [&] {
                machine.sandbox.clock().advance(std::chrono::milliseconds(500));
                return done();
            },
            deadline);
    }

    StandInMachine machine;
    EmbeddedSetOverride embeddedSet { machine.sandbox.deviceSet() };
};

} // namespace vorlix::test
