#pragma once

#include "EndToEndSupport.h"

#include "ProjectProtocol/Protocol/ProjectFilePath.h"

#include <algorithm>

namespace vorlix::test {

// What one client connection of the host sees: its project list, and the content and
// transcript of one project, with what the subscriptions told along the way.
struct HostClient {
    std::shared_ptr<AppServerConnection> connection;
    std::shared_ptr<Subscription<ProjectListSubscription>> list;
    std::shared_ptr<Subscription<ProjectContentSubscription>> content;
    std::shared_ptr<Subscription<TranscriptSubscription>> transcript;
    int fileTreeChanges = 0;
    int turnsCompleted = 0;
    bool sawStreamingMessage = false;
    bool sawSending = false;
    // Each return to idle from sending or stopping.
    int idlesAfterSending = 0;

    explicit HostClient(std::uint16_t port)
    {
        connection = connectToHost(port);
        list = awaitTask(connection->subscribe(ProjectListSubscription {}));
    }
    ~HostClient() { close(); }
    HostClient(const HostClient&) = delete;
    HostClient& operator=(const HostClient&) = delete;

    void close()
    {
        for (auto& stop : m_stopObserving)
            stop();
        m_stopObserving.clear();
        if (!connection)
            return;
        if (connection->isConnected())
            awaitTask(connection->disconnect());
        connection.reset();
    }

    bool listed(const std::string& id) const { return list->state().projects.contains(AgentProject::ID(id)); }
    bool waitForListed(const std::string& id, std::chrono::milliseconds bound = std::chrono::seconds(60))
    {
        return spinUntil([&] { return list->state().hasReceivedSnapshot && listed(id); }, bound);
    }

    // Subscribes to the project's content and transcript and waits for both snapshots.
    bool open(const std::string& id)
    {
        const AgentProject::ID projectID(id);
        content = awaitTask(connection->subscribe(ProjectContentSubscription { projectID },
            [this](const ProjectContentSubscription::Event&) { ++fileTreeChanges; }));
        const auto contentObserver = content->observableState().subscribe([this](const auto& state) {
            if (state.sendState == AppServerSendState::sending)
                sawSending = true;
            else if (state.sendState == AppServerSendState::idle && m_lastSendState != AppServerSendState::idle)
                ++idlesAfterSending;
            m_lastSendState = state.sendState;
        });
        m_stopObserving.push_back([subscription = content, contentObserver] { subscription->observableState().unsubscribe(contentObserver); });
        transcript = awaitTask(connection->subscribe(TranscriptSubscription { projectID }, [this](const TranscriptSubscription::Event& event) {
            if (event == TranscriptSubscription::Event::turnCompleted)
                ++turnsCompleted;
        }));
        const auto transcriptObserver = transcript->observableState().subscribe([this](const auto& state) {
            for (const auto& message : state.messages)
                sawStreamingMessage = sawStreamingMessage || message.isStreaming;
        });
        m_stopObserving.push_back(
            [subscription = transcript, transcriptObserver] { subscription->observableState().unsubscribe(transcriptObserver); });
        return spinUntil([&] { return content->state().hasReceivedSnapshot && transcript->state().hasReceivedSnapshot; },
            std::chrono::seconds(120));
    }

    bool hasFile(const std::string& path) const
    {
        const auto& entries = content->state().fileEntries;
        return std::any_of(entries.begin(), entries.end(), [&](const AppServerFileEntry& entry) { return entry.path == ProjectFilePath(path); });
    }
    // The transcript's messages as their JSON text, to look for what the model said.
    std::string transcriptText() const { return JSONEncoder().encode(transcript->state().messages.items()); }
    // The conversation as both kinds of reader agree on it: each message's role and the texts
    // the model answered. (Live messages and those read back from the agent's stored transcript
    // differ in identifiers, times and how tools and the user's text are cut into blocks.)
    std::vector<std::string> conversationOutline() const
    {
        std::vector<std::string> outline;
        for (const auto& message : JSONDecoder::parse(transcriptText())) {
            std::string line = message.value("role", "");
            if (line == "assistant") {
                for (const auto& block : message.value("content", JSON::array())) {
                    if (block.value("type", "") == "text")
                        line += " " + block.value("text", "");
                }
            }
            outline.push_back(std::move(line));
        }
        return outline;
    }

    // Sends the message and waits until the content says idle again after sending.
    bool runTurn(const std::string& id, const std::string& text, std::optional<AIModel::Family> model,
        std::optional<Conversation::ID> conversation = std::nullopt, std::chrono::seconds bound = std::chrono::seconds(150))
    {
        const int idles = idlesAfterSending;
        awaitTask(connection->send(AppServerClientMessage::SendMessage { AgentProject::ID(id), std::move(conversation),
            { ContentPart::text(text) }, std::nullopt, model }));
        return spinUntil([&] { return idlesAfterSending > idles; }, bound);
    }

private:
    std::vector<std::function<void()>> m_stopObserving;
    AppServerSendState m_lastSendState = AppServerSendState::idle;
};

} // namespace vorlix::test
