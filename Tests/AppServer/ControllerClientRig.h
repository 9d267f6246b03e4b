#pragma once

// The real project server under a temporary base folder with a controller over the in-process
// client, every request the server receives recorded: what the controller's integration tests
// run against.
#include "AppServerTestSupport.h"

#include "ProjectClient/Controller/AgentProjectController.h"
#include "ProjectProtocol/Subscriptions/ProjectContentSubscription.h"
#include "Base/Async/Event.h"
#include "Support/AppServer/RegistryAccess.h"
#include "Support/AppServer/Settle.h"
#include "Support/AwaitTask.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vorlix::test {

inline Task<> answerNothing()
{
    co_return;
}

// A listing entry: a trailing "/" marks a folder.
inline AppServerFileEntry listed(const std::string& text)
{
    AppServerFileEntry entry;
    entry.isDirectory = text.ends_with('/');
    entry.path = ProjectFilePath(entry.isDirectory ? text.substr(0, text.size() - 1) : text);
    return entry;
}

// A content subscription of the project whose state already holds the listing, as if the
// server had sent it; nothing is asked of the server.
inline void showListing(AgentProjectState& state, const std::vector<std::string>& entries)
{
    auto subscription = std::make_shared<Subscription<ProjectContentSubscription>>(ProjectContentSubscription { AgentProject::ID("x") }, SubscriptionID());
    subscription->updateState([&](SubscriptionTraits<ProjectContentSubscription>::State& s) {
        s.hasReceivedSnapshot = true;
        s.fileEntries.clear();
        for (const auto& text : entries)
            s.fileEntries.push_back(listed(text));
    });
    state.projectContentSubscription.set(subscription);
}

inline AppServerProjectRecord named(const std::string& name, std::optional<Date> updatedAt = std::nullopt)
{
    AppServerProjectRecord record;
    record.name = name;
    record.updatedAt = updatedAt;
    return record;
}

inline std::optional<AppServerClientMessage::SubscribeResource> subscribeRequest(const AppServerClientMessage& message)
{
    if (const auto* subscribe = std::get_if<AppServerClientMessage::SubscribeResource>(&message.value))
        return *subscribe;
    return std::nullopt;
}

// The real server under a temporary base folder, its projects written through its registry,
// with every request it receives recorded; `script` may answer one in its place.
struct ClientRig {
    DrainEventsAtEnd drain;
    ServerFixture f;
    struct Received {
        AppServerClientMessage message;
        AppServer::ConnectionID connectionID;
    };
    std::vector<Received> received;
    std::function<std::optional<Task<>>(const AppServerClientMessage&, const AppServer::ConnectionID&)> script;
    std::shared_ptr<AgentProjectController> controller;

    // `make` brings a server of the test's own in place of the recording one.
    explicit ClientRig(ServerFixture::MakeServer make = {}) : f(VorlixClientEnvironment::makeLocal(1), std::move(make))
    {
        f.server->scriptedHandler = [this](AppServerClientMessage message, AppServer::ConnectionID connectionID) {
            received.push_back({ message, connectionID });
            if (script) {
                if (auto answer = script(message, connectionID))
                    return std::move(*answer);
            }
            return f.server->routeRequest(std::move(message), connectionID);
        };
    }
    ~ClientRig()
    {
        if (controller && controller->connection.value())
            awaitTask(controller->connection.value()->disconnect());
        controller.reset();
        settle();
    }

    void addProject(const std::string& id, AppServerProjectRecord record)
    {
        f.server->projectRegistry().registerProject(AgentProject::ID(id), std::move(record));
        f.server->projectRegistry().pass("seeding").end(ProjectRegistry::SaveFailure::thrown);
    }
    std::shared_ptr<AppClient> localClient() { return std::make_shared<LocalAppClient>(*f.server); }
    void start(std::shared_ptr<AppClient> client = nullptr) { controller = AgentProjectController::make(client ? client : localClient(), std::nullopt); }
    // A controller whose connecting fails: the server is gone before it starts.
    void startOffline()
    {
        auto local = localClient();
        awaitTask(f.server->projectRegistry().manifestWriter().finish());
        f.server.reset();
        start(local);
    }
    bool loaded() { return spinUntil([&] { return controller->hasCompletedInitialLoad.value(); }); }

    // Requests of one kind that reached the server, by their handler names.
    std::vector<std::string> receivedNames() const
    {
        std::vector<std::string> names;
        for (const auto& r : received)
            names.push_back(r.message.handlerName());
        return names;
    }
    // Lets the server queue events for a subscription it did not handle itself.
    void accept(const AppServer::ConnectionID& connectionID, const AppServerClientMessage::SubscribeResource& subscribe)
    {
        ASSERT_TRUE(test::connections(*f.server).registerSubscription(connectionID, subscribe));
    }
    // The events queued for the connection in the server, as if the server sent them.
    void sendRaw(const AppServer::ConnectionID& connectionID, const AppServerSubscriptionID& id, const std::string& payload)
    {
        test::connections(*f.server).state(connectionID)->stream->enqueue(
            AppServerWireEvent { id, AppServerWireEvent::EventType::message, dataFromString(payload) }, id);
    }
};

class Refused : public Error {
public:
    std::string description() const override { return "the server refused"; }
};

inline Task<> refuse()
{
    throw Refused();
    co_return;
}

// Connects only once the test lets it.
class GatedClient : public AppClient {
public:
    explicit GatedClient(std::shared_ptr<AppClient> inner) : m_inner(std::move(inner)) { }
    Event gate;

    Task<std::shared_ptr<AppServerConnection>> connect(std::stop_token stop = {}) override { return connectAfter(m_inner, gate, std::move(stop)); }
    std::optional<AppServerFileSystemInfo> fileSystemInfo(const AgentProject::ID& projectID) const override { return m_inner->fileSystemInfo(projectID); }
    Task<std::optional<AppServerSimulatorDeviceInfo>> simulatorDeviceInfo(
        AgentProject::ID projectID, PreviewSlotID slotID, std::stop_token stop = {}) const override
    {
        return m_inner->simulatorDeviceInfo(std::move(projectID), std::move(slotID), std::move(stop));
    }

private:
    static Task<std::shared_ptr<AppServerConnection>> connectAfter(std::shared_ptr<AppClient> inner, Event gate, std::stop_token stop)
    {
        co_await gate.wait(stop);
        co_return co_await inner->connect(stop);
    }
    std::shared_ptr<AppClient> m_inner;
};

inline Conversation conversation(const std::string& id, std::optional<AIModel::Family> model)
{
    Conversation c;
    c.id = Conversation::ID(id);
    c.model = model;
    return c;
}

// Counts the notifications of one observed field.
struct Notified {
    int count = 0;
    ObservableSubscription subscription;
    template<class Field>
    explicit Notified(const Field& field) : subscription(field.changes().observe([this](std::uint64_t) { ++count; }))
    { }
};

// What the controller tells its observers, in order.
struct ChangeLog {
    std::vector<std::string> entries;
    std::vector<ObservableSubscription> subscriptions;

    template<class Field, class Describe>
    void watch(const Field& field, Describe describe)
    {
        subscriptions.push_back(field.changes().observe([this, &field, describe](std::uint64_t) { entries.push_back(describe(field.value())); }));
    }
};

// A sent request of one kind, the last one of it that reached the server.
template<class Case>
const Case* lastSent(const ClientRig& rig)
{
    for (auto it = rig.received.rbegin(); it != rig.received.rend(); ++it) {
        if (const auto* found = std::get_if<Case>(&it->message.value))
            return found;
    }
    return nullptr;
}

template<class Case>
std::size_t sentCount(const ClientRig& rig)
{
    return std::count_if(rig.received.begin(), rig.received.end(), [](const auto& r) { return std::holds_alternative<Case>(r.message.value); });
}

} // namespace vorlix::test
