#include "AI/Agent/AgentConnection.h"
#include "AI/Agent/AgentHandle.h"
#include "AI/Agent/AgentParameters.h"
#include "AI/ClaudeCode/ClaudeAgent.h"
#include "AI/Codex/CodexAgent.h"
#include "Base/Async/Event.h"
#include "Support/AwaitTask.h"
#include "Support/TemporaryHome.h"

#include <gtest/gtest.h>

using namespace vorlix;
using namespace vorlix::test;

namespace {

// Every call it gets, in order. Its run prints one line only after the test lets it go, so the
// handle that started it can be gone by then.
class RecordingConnection final : public AgentConnection,
                                  public AgentConnection::RawDataInput,
                                  public AgentConnection::ConversationIdentity {
public:
    explicit RecordingConnection(bool capable) : m_capable(capable) { }

    std::vector<std::string> calls;
    Event release;

    Task<> run(OutputHandler onOutput, std::stop_token stop) override
    {
        calls.push_back("run");
        co_await release.wait(stop);
        onOutput("line after the wait");
    }
    void send(std::vector<ContentPart> message) override
    {
        calls.push_back("send " + std::get<ContentPart::Text>(message.at(0).value).text);
    }
    void requestStop() override { calls.push_back("requestStop"); }
    void forceStop() override { calls.push_back("forceStop"); }
    void sendRawData(std::string bytes) override { calls.push_back("sendRawData " + bytes); }
    void updateConversationID(std::string conversationID) override
    {
        m_conversationID = conversationID;
        calls.push_back("updateConversationID " + conversationID);
    }
    std::optional<std::string> conversationID() const override { return m_conversationID; }

    AgentConnection::RawDataInput* rawDataInput() override { return m_capable ? this : nullptr; }
    AgentConnection::ConversationIdentity* conversationIdentity() override { return m_capable ? this : nullptr; }

private:
    bool m_capable;
    std::optional<std::string> m_conversationID;
};

} // namespace

// The project server drives every agent through the same six operations, and the control
// responses that answer Claude Code's permission prompts travel as raw data: a driver that no
// longer hands out a capability would leave those answers unsent without any error.
TEST(AgentConnection, EachDriverOffersTheCapabilitiesOfItsAgent)
{
    const AgentParameters parameters { .projectURL = temporaryRoot(), .conversationID = "stored-conversation" };
    struct Case {
        const char* name;
        std::function<std::shared_ptr<AgentConnection>(AgentParameters)> make;
        bool takesRawData;
    };
    const Case cases[] = {
        { "Claude Code",
            [](AgentParameters p) {
                return std::make_shared<ClaudeAgent>(ClaudeAgentConfiguration { std::move(p), false, false });
            },
            true },
        { "Codex",
            [](AgentParameters p) {
                return std::make_shared<CodexAgent>(CodexAgent::Configuration { std::move(p), std::nullopt, "medium", std::nullopt });
            },
            false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto connection = c.make(parameters);
        EXPECT_EQ(connection->rawDataInput() != nullptr, c.takesRawData);
        auto* identity = connection->conversationIdentity();
        ASSERT_NE(identity, nullptr);
        // The conversation of the parameters is the one a run continues until another is named.
        EXPECT_EQ(identity->conversationID(), "stored-conversation");
        identity->updateConversationID("renamed-conversation");
        EXPECT_EQ(identity->conversationID(), "renamed-conversation");
    }
}

TEST(AgentHandle, BindsEveryOperationToItsConnectionAndDropsWhatTheAgentCannotTake)
{
    struct Case {
        const char* name;
        bool capable;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        { "with raw input and a conversation", true,
            { "send hello", "updateConversationID next", "sendRawData {}", "requestStop", "forceStop", "run" } },
        { "without either", false, { "send hello", "requestStop", "forceStop", "run" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto connection = std::make_shared<RecordingConnection>(c.capable);
        const std::weak_ptr<RecordingConnection> watched = connection;
        std::vector<std::string> output;
        std::optional<Task<>> run;
        {
            AgentHandle handle = AgentHandle::make(connection);
            connection.reset();
            handle.send({ ContentPart::text("hello") });
            handle.updateConversationID("next");
            handle.sendRawData("{}");
            handle.requestStop();
            handle.forceStop();
            run = handle.run([&output](std::string line) { output.push_back(std::move(line)); }, {});
        }
        // The handle is gone; its run still holds the connection until the run ends.
        const auto running = watched.lock();
        ASSERT_NE(running, nullptr);
        EXPECT_EQ(running->calls, c.calls);
        running->release.set();
        awaitTask(std::move(*run));
        EXPECT_EQ(output, std::vector<std::string> { "line after the wait" });
    }
}
