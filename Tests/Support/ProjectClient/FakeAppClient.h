#pragma once

#include "ProjectProtocol/Connection/AppClient.h"
#include "ProjectProtocol/Connection/AppServerConnection.h"
#include "ProjectProtocol/Protocol/AppServerClientMessage.h"
#include "ProjectProtocol/Subscriptions/ProjectListSubscription.h"
#include "Base/Async/AsyncStream.h"
#include "Base/Async/Task.h"
#include "Base/JSON/JSONCoding.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorlix::test {

// A project-server client whose server is the test: the connections it opens are real
// AppServerConnections carrying the real wire messages as values, as the in-process client's
// do, but nothing behind them carries a request out. What the windows send is recorded and
// answered as the test says; the subscriptions they open are kept, so the test sends their
// messages; the project list is a table the test writes, which every project-list
// subscription gets as its snapshot and then hears each change of. Each request is answered as
// it comes, so a slow answer holds back no later one; the server takes a connection's requests
// one after another. Main thread only.
class FakeAppClient : public AppClient, public std::enable_shared_from_this<FakeAppClient> {
public:
    // Answers a request that opens or closes no subscription. Absent: taken, with nothing
    // to say. A failure is the server's refusal, and reaches the sender as the server's would.
    using Answer = std::function<Task<>(AppServerClientMessage)>;

    // Made shared: the connections it opens hold it weakly.
    FakeAppClient() = default;
    ~FakeAppClient() override;

    // Fails while connections are refused, as a client of a server that is gone.
    Task<std::shared_ptr<AppServerConnection>> connect(std::stop_token stop = {}) override;
    // None: the project's files are not on this machine, as for a server on another one.
    std::optional<AppServerFileSystemInfo> fileSystemInfo(const AgentProject::ID& projectID) const override;

    void refuseConnections(bool refuse) { m_refusesConnections = refuse; }
    void setAnswer(Answer answer) { m_answer = std::move(answer); }

    // Every request, subscription requests among them, in the order they came.
    const std::vector<AppServerClientMessage>& received() const { return m_received; }
    template<class M>
    std::vector<M> sent() const;

    // The project list: a change reaches every open project-list subscription as the server
    // sends it, as an upsert.
    const ProjectListSubscription::Projects& projects() const { return m_projects; }
    void setProject(const AgentProjectID& projectID, AppServerProjectRecord record);

    // The parameters of every open subscription of kind R, in the order they were opened.
    template<SubscriptionResource R>
    std::vector<R> subscriptions() const;
    // Sends `message` to every open subscription of kind R whose parameters are `resource`
    // (to every one of the kind without them); says to how many.
    template<SubscriptionResource R>
    int send(const typename SubscriptionTraits<R>::ServerMessage& message, std::optional<R> resource = std::nullopt);

    // The server going away: the events of every open connection end.
    void hangUp();

private:
    struct Line;
    struct Opened {
        AppServerSubscriptionID id;
        std::string kind;
        Data payload;
        std::shared_ptr<Line> line;
    };

    static Task<> receive(
        std::weak_ptr<FakeAppClient> self, std::shared_ptr<Line> line, AppServerClientMessage message, std::stop_token stop);
    static Task<> close(std::weak_ptr<FakeAppClient> self, std::shared_ptr<Line> line);
    void open(const std::shared_ptr<Line>& line, const AppServerClientMessage::SubscribeResource& request);
    void closeLine(const std::shared_ptr<Line>& line);
    // Sends one encoded message to the subscriptions of `kind` that `matches`; says to how many.
    int sendPayload(std::string_view kind, const std::function<bool(const Data& parameters)>& matches, const Data& payload);
    static void deliver(const Opened& subscription, const Data& payload);

    bool m_refusesConnections = false;
    Answer m_answer;
    std::vector<AppServerClientMessage> m_received;
    ProjectListSubscription::Projects m_projects;
    std::vector<Opened> m_subscriptions;
    std::vector<std::shared_ptr<Line>> m_lines;
    JSONEncoder m_encoder;
};

template<class M>
std::vector<M> FakeAppClient::sent() const
{
    std::vector<M> found;
    for (const auto& message : m_received)
        if (const auto* m = std::get_if<M>(&message.value))
            found.push_back(*m);
    return found;
}

template<SubscriptionResource R>
std::vector<R> FakeAppClient::subscriptions() const
{
    std::vector<R> found;
    for (const auto& opened : m_subscriptions)
        if (opened.kind == SubscriptionTraits<R>::kind)
            found.push_back(JSONDecoder().decode<R>(opened.payload));
    return found;
}

template<SubscriptionResource R>
int FakeAppClient::send(const typename SubscriptionTraits<R>::ServerMessage& message, std::optional<R> resource)
{
    return sendPayload(
        SubscriptionTraits<R>::kind,
        [&resource](const Data& parameters) { return !resource || JSONDecoder().decode<R>(parameters) == *resource; },
        dataFromString(m_encoder.encode(message)));
}

} // namespace vorlix::test
