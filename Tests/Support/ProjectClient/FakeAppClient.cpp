#include "Support/ProjectClient/FakeAppClient.h"

#include "Base/Async/Sleep.h"
#include "Base/Core/Error.h"

#include <algorithm>

namespace vorlix::test {

// One connection as the server sees it: where its events go, and whether it is still open.
struct FakeAppClient::Line {
    AsyncStream<AppServerEvent>::Continuation events;
    bool open = true;
};

// A server that goes ends its connections' events, as the real one does.
FakeAppClient::~FakeAppClient()
{
    hangUp();
}

Task<std::shared_ptr<AppServerConnection>> FakeAppClient::connect(std::stop_token stop)
{
    checkCancellation(stop);
    if (m_refusesConnections)
        throw GenericError("The project server is no longer running.");
    auto [events, continuation] = AsyncStream<AppServerEvent>::makeStream();
    auto line = std::make_shared<Line>(Line { std::move(continuation) });
    m_lines.push_back(line);
    std::weak_ptr<FakeAppClient> self = weak_from_this();
    co_return AppServerConnection::make(
        std::move(events),
        [self, line](AppServerClientMessage message, std::stop_token sendStop) {
            return receive(self, line, std::move(message), std::move(sendStop));
        },
        [self, line] { return close(self, line); });
}

std::optional<AppServerFileSystemInfo> FakeAppClient::fileSystemInfo(const AgentProject::ID&) const
{
    return std::nullopt;
}

Task<> FakeAppClient::receive(
    std::weak_ptr<FakeAppClient> weak, std::shared_ptr<Line> line, AppServerClientMessage message, std::stop_token stop)
{
    checkCancellation(stop);
    auto self = weak.lock();
    // A closed connection's requests reach no one, as the server drops them.
    if (!self || !line->open)
        co_return;
    self->m_received.push_back(message);
    if (const auto* subscribe = std::get_if<AppServerClientMessage::SubscribeResource>(&message.value)) {
        self->open(line, *subscribe);
        co_return;
    }
    if (const auto* unsubscribe = std::get_if<AppServerClientMessage::UnsubscribeResource>(&message.value)) {
        std::erase_if(
            self->m_subscriptions, [&](const Opened& opened) { return opened.line == line && opened.id == unsubscribe->subscriptionID; });
        co_return;
    }
    // Copied: the answer may outlive the client that holds it.
    Answer answer = self->m_answer;
    self.reset();
    if (answer)
        co_await answer(std::move(message));
}

Task<> FakeAppClient::close(std::weak_ptr<FakeAppClient> weak, std::shared_ptr<Line> line)
{
    if (auto self = weak.lock())
        self->closeLine(line);
    co_return;
}

void FakeAppClient::closeLine(const std::shared_ptr<Line>& line)
{
    if (!line->open)
        return;
    line->open = false;
    std::erase_if(m_subscriptions, [&](const Opened& opened) { return opened.line == line; });
    std::erase(m_lines, line);
    line->events.finish();
}

void FakeAppClient::open(const std::shared_ptr<Line>& line, const AppServerClientMessage::SubscribeResource& request)
{
    const Opened opened { request.subscriptionID, request.kind, request.payload, line };
    m_subscriptions.push_back(opened);
    // The project list starts with the whole of it; other kinds hear what the test sends.
    if (request.kind == SubscriptionTraits<ProjectListSubscription>::kind) {
        const ProjectListSubscription::ServerMessage snapshot = ProjectListSubscription::ServerMessage::Snapshot { m_projects };
        deliver(opened, dataFromString(m_encoder.encode(snapshot)));
    }
}

void FakeAppClient::setProject(const AgentProjectID& projectID, AppServerProjectRecord record)
{
    m_projects.insert_or_assign(projectID, record);
    send<ProjectListSubscription>(ProjectListSubscription::ServerMessage::Upsert { projectID, std::move(record) });
}

int FakeAppClient::sendPayload(std::string_view kind, const std::function<bool(const Data&)>& matches, const Data& payload)
{
    int reached = 0;
    // Copied: what hears the message may open or close subscriptions.
    const auto subscriptions = m_subscriptions;
    for (const auto& opened : subscriptions) {
        if (opened.kind != kind || !matches(opened.payload))
            continue;
        deliver(opened, payload);
        ++reached;
    }
    return reached;
}

void FakeAppClient::deliver(const Opened& subscription, const Data& payload)
{
    subscription.line->events.yield(
        AppServerEvent::SubscriptionEvent { AppServerWireEvent { subscription.id, AppServerWireEvent::EventType::message, payload } });
}

void FakeAppClient::hangUp()
{
    // Copied: closing a line takes it out of the list.
    const auto lines = m_lines;
    for (const auto& line : lines)
        closeLine(line);
}

} // namespace vorlix::test
