#pragma once

// A real server over a stand-in machine whose simulator setup a test changes as a person would
// (licence, runtimes), with the server's own simulator subscription, setup gate and agent
// tools, and connections from this Mac or from another device.
#include "AppServer/AppServerTestSupport.h"
#include "AppServer/Connection/AppServerConnections.h"
#include "AppServer/Registry/AppServerProjectSession.h"
#include "AppServer/Simulator/AppServerSimulatorSession.h"
#include "AppServer/Simulator/SimulatorSessions.h"
#include "ProjectProtocol/SimulatorSetup/SimulatorSetupManager.h"
#include "ProjectProtocol/SimulatorSetup/SimulatorSetupWait.h"
#include "Base/Settings/UserDefaults.h"
#include "BuildPipeline/EmbeddedSetOverride.h"
#include "Service/Analytics/Analytics.h"
#include "Simulator/Models/DeveloperDirectory.h"
#include "Simulator/Models/SimulatorBudget.h"
#include "Simulator/Runtimes/SimulatorRuntimes.h"
#include "Simulator/SimulatorHosting/CrashReporterDialogSuppressor.h"
#include "Simulator/SimulatorHosting/EmbeddedDevicePool.h"
#include "Support/AppServer/RegistryAccess.h"
#include "Support/AwaitTask.h"
#include "Support/SimulatorSandbox/StandInMachine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vorlix::test {

// Passes Simulator::own ahead of the arguments it is given, which it forwards unchanged, so the
// fixture can build it like the plain server.
class GatedServer : public ObservedAppServer {
public:
    template<class... Arguments>
    explicit GatedServer(Arguments&&... arguments) : ObservedAppServer(Simulator::own, std::forward<Arguments>(arguments)...)
    { }
};

class SimulatorGateRig : public ::testing::Test {
public:
    // A connection from this Mac's windows or from another device.
    enum class Source { local, remote };

protected:
    using Messages = SimulatorServerMessages;

    void SetUp() override
    {
        // Fixes the budget at three, so that the tests do not depend on a setting left in the
        // standard defaults.
        SimulatorBudget::Setting::write(SimulatorBudget::fixed(3), *UserDefaults::standard());
        awaitTask(DeveloperDirectory::developerDirectoryPath(true));
        test::simulatorSessions(server()).setEmbeddedDevicePool(&pool);
    }

    void TearDown() override
    {
        subscribers.clear();
        // A test may have destroyed the server itself. The devices and the manager below still
        // need their cleanup then.
        if (fixture.server) {
            // The manager is declared after the fixture and so destroyed before the server, which
            // would otherwise be left with a pointer to it.
            server().simulatorSessions().simulatorSetup().setManager(nullptr);
            for (const auto& session : test::projectSessions(server()).takeSessions()) {
                session->simulatorSession->tearDown();
                awaitTask(session->waitForGitWork());
            }
        }
        drainEvents();
        // The sandbox clock is moved by hand, so work that waits on it would never come due by
        // itself. The drain before lets queued work run first, and the one after runs what has
        // become due.
        machine.sandbox.clock().advance(std::chrono::seconds(10));
        drainEvents();
        // Collects the devices first and returns them afterwards, so that the pool's records are
        // not walked while devices go back.
        std::vector<Device> lent;
        for (const auto& [id, record] : pool.borrowedDeviceRecords())
            lent.push_back(pool.makeDevice(record.device, record.borrowToken, false));
        for (const Device& device : lent)
            awaitTask(pool.returnDevice(device), std::chrono::seconds(60));
        EXPECT_TRUE(spinUntil([&] { return pool.shuttingDownDeviceIDs().empty(); }, std::chrono::seconds(60)));
        // Moves the clock on by the suppressor's full hold time once no device is shutting down
        // any more, so that a hold can run out within this test.
        machine.sandbox.clock().advance(CrashReporterDialogSuppressor::holdDuration);
        drainEvents();
        // Set only in tests that called useSetupManager. Its task and its Xcode version report
        // must end before the member is destroyed.
        if (manager) {
            EXPECT_TRUE(
                spinUntil([&] { return !manager->state().task() && !manager->isReportingXcodeVersion(); }, std::chrono::seconds(30)));
        }
    }

    // The cast holds because the fixture's factory below makes a GatedServer. It must not be
    // called once a test has reset fixture.server.
    GatedServer& server() { return static_cast<GatedServer&>(*fixture.server); }

    // The application's setup manager, settled on the machine as it is now.
    SimulatorSetupManager& useSetupManager()
    {
        manager = std::make_unique<SimulatorSetupManager>(runtimes, analytics);
        // Settled before the server gets it, so the setup gate does not meet a manager that is
        // still loading.
        settleSetup();
        server().simulatorSessions().simulatorSetup().setManager(manager.get());
        return *manager;
    }
    void settleSetup()
    {
        // A failed ASSERT leaves only this helper; the calling test goes on with the failure
        // recorded.
        ASSERT_TRUE(spinUntil([&] { return !manager->state().isLoading(); }, std::chrono::seconds(30)));
    }

    QueueSubscriber& connect(Source source)
    {
        // Held by pointer, so the returned reference stays valid when later connections make the
        // vector grow.
        auto& subscriber = *subscribers.emplace_back(std::make_unique<QueueSubscriber>());
        if (source == Source::local) {
            subscriber.open(server());
            return subscriber;
        }
        // The identifier of the new connection is found by comparison: with A before and A and B
        // after, it is B. No other connection may open in between.
        const auto before = test::connections(server()).connectionIDs();
        subscriber.connection
            = awaitTask(server().connections().openConnection(AppServerConnectionSource::Remote { AppInfo { "app.vorlix.ios", "1", "1.0" } }));
        for (const auto& id : test::connections(server()).connectionIDs())
            if (std::find(before.begin(), before.end(), id) == before.end())
                subscriber.connectionID = id;
        subscriber.stream = test::connections(server()).state(subscriber.connectionID)->stream;
        return subscriber;
    }

    // Subscribes through the connection's request chain and waits until the request is done.
    void subscribeSimulator(QueueSubscriber& subscriber, const std::string& id, const AgentProject::ID& projectID)
    {
        const AppServerSubscriptionID subscriptionID(id);
        auto handled = server().connections().receive(AppServerClientMessage::SubscribeResource { subscriptionID, "simulator",
                                            dataFromString(JSONEncoder().encode(SimulatorSubscription { projectID })) },
            subscriber.connectionID);
        ASSERT_TRUE(handled);
        // Waits for the whole request, so that a test can look at the snapshots right after this
        // call.
        awaitTask(std::move(*handled), std::chrono::seconds(120));
        subscriber.subscriptions.push_back(subscriptionID);
    }

    // What the subscriber's simulator subscriptions got since the last look, as
    // "<subscription> setupIncomplete" or "<subscription> ready"; other messages are left out.
    static std::vector<std::string> snapshots(QueueSubscriber& subscriber)
    {
        std::vector<std::string> found;
        for (const std::string& text : subscriber.take()) {
            const auto blank = text.find(' ');
            const auto message = JSONDecoder().decode<Messages::Value>(text.substr(blank + 1));
            // Any snapshot that is not Ready is reported as setupIncomplete. A Ready one for
            // subscription "s" gives "s ready".
            if (const auto* snapshot = std::get_if<SimulatorSnapshotState>(&message))
                found.push_back(text.substr(0, blank)
                    + (std::holds_alternative<SimulatorSnapshotState::Ready>(snapshot->value) ? " ready" : " setupIncomplete"));
        }
        return found;
    }

    // Members are destroyed in reverse order, so this one goes last, after everything that may
    // still have queued events.
    DrainEventsAtEnd drain;
    StandInMachine machine;
    // Stands before the pool, so the override is in place when the pool is made and is lifted only
    // after the pool is gone.
    EmbeddedSetOverride embeddedSet { machine.sandbox.deviceSet() };
    // Stands before the fixture, so the pool outlives the server that was given its address.
    EmbeddedDevicePool pool;
    ServerFixture fixture { VorlixClientEnvironment::makeLocal(1),
        [](ServiceSession service, std::string email, AppServer::Environment environment) {
            return std::make_unique<GatedServer>(std::move(service), std::move(email), std::move(environment));
        } };
    SimulatorRuntimes runtimes;
    Analytics analytics { AnalyticsProduct::vorlix };
    std::unique_ptr<SimulatorSetupManager> manager;
    std::vector<std::unique_ptr<QueueSubscriber>> subscribers;
};

} // namespace vorlix::test
