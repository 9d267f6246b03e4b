#include "Base/Async/Clock.h"
#include "Base/Logging/Console.h"
#include "Service/Session/Session.h"
#include "Service/Streams/EditorSocketConnection.h"
#include "EditStreamTestsSupport.h"
#include "Platform/Analytics/AnalyticsSDK.h"
#include "SessionTestsSupport.h"
#include "Support/AwaitTask.h"
#include "Support/FakeMessagesServer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vorlix::sessionMessageSendIntegrationTests {

using namespace std::chrono_literals;
using namespace vorlix;
using namespace vorlix::test;

namespace {

using Session = VorlixClient::Session;

// The in-app agent of sessions made while it lives talks to this API.
struct AgentProxy {
    FakeMessagesServer api;
    AgentProxy()
    {
        ::setenv("VORLIX_AI_PROXY_URL", api.baseURL().c_str(), 1);
        ::setenv("VORLIX_AI_PROXY_KEY", "sk-proxy-partial-test", 1);
    }
    ~AgentProxy()
    {
        ::unsetenv("VORLIX_AI_PROXY_URL");
        ::unsetenv("VORLIX_AI_PROXY_KEY");
    }
};

// The analytics events written so far: type and properties.
std::vector<std::pair<std::string, JSON>> trackedEvents()
{
    std::vector<std::pair<std::string, JSON>> events;
    std::ifstream file(AnalyticsSDK::defaultEventsFile());
    for (std::string line; std::getline(file, line);) {
        const JSON json = JSON::parse(line);
        if (json.value("event_type", "").starts_with("[VorlixAI]"))
            events.emplace_back(json["event_type"], json["event_properties"]);
    }
    return events;
}

template<typename T>
struct Running {
    bool done = false;
    std::optional<T> value;
    std::exception_ptr error;
};

// The service client's error the send failed with; a send that did not fail that way fails the test.
template<typename T>
std::optional<VorlixClientError> clientFailure(const Running<T>& running)
{
    try {
        if (running.error)
            std::rethrow_exception(running.error);
    } catch (const VorlixClientError& error) {
        return error;
    } catch (...) {
        ADD_FAILURE() << describeFailure(running.error);
        return std::nullopt;
    }
    ADD_FAILURE() << "the send did not fail";
    return std::nullopt;
}

template<typename T>
Task<> runInto(std::shared_ptr<Running<T>> running, Task<T> task)
{
    try {
        running->value.emplace(co_await std::move(task));
    } catch (...) {
        running->error = std::current_exception();
    }
    running->done = true;
}

Commit linked(const std::string& id, std::optional<std::string> previous, const std::string& messageID, bool startsConversation = false,
    std::optional<std::string> snapshotID = std::nullopt)
{
    Commit c = commit(id, "p1");
    if (previous)
        c.previousCommitID = Commit::ID(*previous);
    c.messageID = MessageID::verbatim(messageID);
    c.startsNewConversation = startsConversation;
    if (snapshotID)
        c.projectSnapshotID = ProjectSnapshot::ID(*snapshotID);
    return c;
}

using SendResult = std::pair<Message::ID, AIUsage>;

// A signed-in session whose agent answers from the fake API, with project p1 open on the fake
// edit stream, and a clock that moves only when the test drives a send.
class SessionMessageSend : public ::testing::Test {
protected:
    const DrainEventsAtEnd m_drain;
    ManualClock m_clock;
    const Clock::Override m_clockOverride { m_clock };
    AgentProxy m_agent;
    EditService m_service { { snapshot("let a = 1") } };
    VorlixClient m_client { m_service.environment(), AnalyticsProduct::vorlix };
    Session m_session { m_client, "token", user("u1") };
    std::function<void(bool)> m_reportPath;
    std::unique_ptr<EditorSocketConnection> m_connection;
    const Console::Capture m_quiet;

    void SetUp() override
    {
        m_service.answerChanges = [](const JSON& upload) { return resultFor(upload["request_id"].get<std::string>(), true); };
        m_connection = std::make_unique<EditorSocketConnection>(m_session, ClassicProject::ID("p1"), std::make_unique<ReportedPaths>(&m_reportPath),
            [] { return std::optional<std::string>("Mac"); }, m_clock);
        m_connection->connect();
        awaitTask(m_connection->waitForInitialContentLoad());
        std::filesystem::remove(AnalyticsSDK::defaultEventsFile());
    }
    void TearDown() override
    {
        m_connection->disconnect();
        spinUntil([&] { return !m_connection->hasActiveConnectionAttempt().value(); });
    }

    // Conversation c1 (opens it) <- c2, then c3 (opens another) <- c4 at the project's head.
    // m3 holds an image whose bytes were lost.
    void storeHistory(std::optional<std::string> rollback = std::nullopt)
    {
        Message m3 = message("m3", "p1", "new topic");
        m3.contentBlocks.push_back(Message::ContentBlock::Image { ImageMediaType::png, std::nullopt });
        Message m4 = message("m4", "p1", "sure");
        m4.role = Message::Role::assistant;
        ClassicProject p = m_session.storage().projects().value().at(ClassicProject::ID("p1"));
        p.currentCommitID = Commit::ID("c4");
        p.rollbackCommitID = rollback ? std::optional<Commit::ID>(Commit::ID(*rollback)) : std::nullopt;
        m_session.store({ message("m1", "p1", "first"), message("m2", "p1", "reply"), m3, m4 },
            { linked("c1", std::nullopt, "m1", true, "s1"), linked("c2", "c1", "m2"), linked("c3", "c2", "m3", true), linked("c4", "c3", "m4", false, "s4") },
            { p });
    }

    std::shared_ptr<Running<SendResult>> startSend(std::vector<ContentBlockParam> content, AIModel model = AIModel::SonnetVersion::v4_6,
        std::string project = "p1", bool startsNewConversation = false)
    {
        const auto recorded = std::make_shared<std::vector<std::optional<std::string>>>();
        m_statuses = recorded;
        AISnapshotContent snapshot;
        snapshot.code = "let a = 1";
        snapshot.name = "Demo";
        auto running = std::make_shared<Running<SendResult>>();
        m_pending.push_back(runInto(running,
            m_session.sendMessage(ClassicProject::ID(project), std::move(content), snapshot, AIInstructions { "", "" },
                startsNewConversation, Commit::ID("uc"), m_connection.get(), model,
                [recorded](std::optional<std::string> status) { recorded->push_back(std::move(status)); })));
        return running;
    }
    // What the last send said it was doing, in order.
    std::vector<std::optional<std::string>> statuses() const
    {
        return m_statuses ? *m_statuses : std::vector<std::optional<std::string>> {};
    }

    // Runs the send to its end, moving the clock on by one batch interval at every turn of
    // the event loop.
    void finish(const std::shared_ptr<Running<SendResult>>& running)
    {
        ASSERT_TRUE(spinUntil([&] {
            if (!running->done)
                m_clock.advance(16ms);
            return running->done;
        }, 20s)) << "the send did not end";
    }

    std::vector<JSON> uploads() const { return m_service.uploads(); }
    const Message* stored(const std::string& id) const
    {
        const auto& all = m_session.storage().messages().value();
        const auto found = all.find(MessageID::verbatim(id));
        return found == all.end() ? nullptr : &found->second;
    }
    const ClassicProject& storedProject() const { return m_session.storage().projects().value().at(ClassicProject::ID("p1")); }

    std::vector<Task<>> m_pending;
    std::shared_ptr<std::vector<std::optional<std::string>>> m_statuses;
};

// The send's start, then its failure with this error type.
void expectFailureReported(const std::string& errorType)
{
    const auto events = trackedEvents();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].first, "[VorlixAI] Message Send Started");
    EXPECT_EQ(events[1].first, "[VorlixAI] Message Send Failed");
    EXPECT_EQ(events[1].second["error_type"], errorType);
}

std::vector<std::string> typesOf(const JSON& operations)
{
    std::vector<std::string> types;
    for (const JSON& operation : operations)
        types.push_back(operation["type"]);
    return types;
}

} // namespace

TEST_F(SessionMessageSend, AWholeTurnIsStoredAsItComesAndUploadedInOneRequest)
{
    storeHistory();
    // The agent edits the code and renames the project, then answers.
    m_agent.api.enqueue(FakeMessagesServer::message({ FakeMessagesServer::toolUseBlockEvents(0, "t1", "edit",
                                                          { R"({"old_string":"let a = 1",)", R"("new_string":"let a = 2"})" }),
                                                        FakeMessagesServer::toolUseBlockEvents(1, "t2", "name", { R"({"name":"Blue"})" }) },
        "tool_use"));
    m_agent.api.enqueue(FakeMessagesServer::text("Done.", 3));

    auto running = startSend({ ContentBlockParam::Text { "make it blue" }, ContentBlockParam::Image { ImageMediaType::png, Data { 1, 2, 3 } } });
    // Stored at once, linked to the newest message, commit and snapshot of the history.
    const auto& commits = m_session.storage().commits().value();
    ASSERT_TRUE(commits.contains(Commit::ID("uc")));
    const Commit userCommit = commits.at(Commit::ID("uc"));
    ASSERT_TRUE(userCommit.messageID.has_value());
    const std::string userID = userCommit.messageID->base;
    ASSERT_NE(stored(userID), nullptr);
    EXPECT_EQ(stored(userID)->previousMessageId, MessageID("m4"));
    EXPECT_EQ(userCommit.previousCommitID, Commit::ID("c4"));
    EXPECT_EQ(userCommit.projectSnapshotID, ProjectSnapshot::ID("s4"));
    EXPECT_EQ(storedProject().currentCommitID, Commit::ID("uc"));

    finish(running);
    ASSERT_FALSE(running->error) << describeFailure(running->error);
    EXPECT_EQ(running->value->first.base, userID);
    // Each step said once, and nothing once the send is over.
    EXPECT_EQ(statuses(),
        (std::vector<std::optional<std::string>> { "Thinking\u2026", "Updating code\u2026", "Saving changes\u2026", std::nullopt }));

    // The agent heard the current conversation only, without the image that has no bytes.
    const auto requests = m_agent.api.streamedRequests();
    ASSERT_EQ(requests.size(), 2u);
    const JSON& sent = requests[0]["messages"];
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0]["role"], "user");
    ASSERT_EQ(sent[0]["content"].size(), 1u);
    EXPECT_EQ(sent[0]["content"][0]["type"], "text");
    EXPECT_EQ(sent[1]["role"], "assistant");
    EXPECT_EQ(sent[2]["content"][1]["source"]["data"], "AQID");

    // One request: the rollback cleared, then each finished message with its commit. The
    // snapshot goes ahead of the first message handled with the changed content: the tool
    // call's answer when it shares a batch with the tool results, else the results.
    const auto sentUploads = uploads();
    ASSERT_EQ(sentUploads.size(), 1u);
    const JSON& operations = sentUploads[0]["operations"];
    auto types = typesOf(operations);
    const auto snapshotAt = std::find(types.begin(), types.end(), "create_or_update_snapshot") - types.begin();
    EXPECT_TRUE(snapshotAt == 4 || snapshotAt == 7) << snapshotAt;
    ASSERT_LT(static_cast<std::size_t>(snapshotAt), operations.size());
    const JSON snapshotOperation = operations[snapshotAt];
    EXPECT_EQ(snapshotOperation["name"], "Blue");
    EXPECT_EQ(snapshotOperation["code"], "let a = 2");
    EXPECT_EQ(snapshotOperation["previous_snapshot_id"], "s4");
    types.erase(types.begin() + snapshotAt);
    const std::vector<std::string> perMessage = { "create_or_update_message", "create_commit", "set_current_commit" };
    std::vector<std::string> expected = { "set_rollback_commit" };
    for (int message = 0; message < 4; ++message)
        expected.insert(expected.end(), perMessage.begin(), perMessage.end());
    EXPECT_EQ(types, expected);
    EXPECT_TRUE(operations[0]["commit_id"].is_null());
    EXPECT_EQ(operations[1]["client_id"], userID);
    EXPECT_EQ(operations[2]["id"], "uc");
    EXPECT_EQ(operations[2]["previous_commit_id"], "c4");

    // Streamed states shared their message's commit: four new commits for four messages, each
    // the one uploaded, the last one current.
    EXPECT_EQ(m_session.storage().commits().value().size(), 8u);
    std::string lastCommit;
    AIUsage answers;
    for (const JSON& operation : operations) {
        if (operation["type"] == "create_commit") {
            lastCommit = operation["id"];
            EXPECT_TRUE(m_session.storage().commits().value().contains(Commit::ID(lastCommit)));
        }
        if (operation["type"] == "create_or_update_message" && operation.contains("usage"))
            answers += makeServiceResponseDecoder().decodeFromJSON<AIUsage>(operation["usage"]);
    }
    EXPECT_EQ(storedProject().currentCommitID, Commit::ID(lastCommit));

    // The usage of the finished answers, with the model.
    EXPECT_GT(answers.outputTokens, 0);
    EXPECT_EQ(running->value->second, (AIUsage { answers.inputTokens, answers.outputTokens, answers.cacheCreationInputTokens,
                                          answers.cacheReadInputTokens, "sonnet_4_6" }));

    const JSON properties = { { "image_count", 1 }, { "model", "sonnet_4_6" }, { "product", "Vorlix" } };
    EXPECT_EQ(trackedEvents(), (std::vector<std::pair<std::string, JSON>> { { "[VorlixAI] Message Send Started", properties },
                                   { "[VorlixAI] Message Send Finished", properties } }));
}

TEST_F(SessionMessageSend, AnAgentErrorTakesBackTheSendsOwnWritesAndUploadsNothing)
{
    storeHistory("c2");
    m_agent.api.failAll(400, "invalid_request_error", "The request was refused");

    auto running = startSend({ ContentBlockParam::Text { "make it blue" } });
    // Meanwhile the edit stream brings another device's message and a new name.
    ClassicProject renamed = storedProject();
    renamed.name = "Renamed";
    m_session.store({ message("other", "p1") }, {}, { renamed });

    finish(running);
    const auto failure = clientFailure(*running);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->errorCase(), VorlixClientError::Case::aiCoderError);
    EXPECT_TRUE(uploads().empty());
    EXPECT_EQ(sortedKeys(m_session.storage().messages().value()), (std::vector<std::string> { "m1", "m2", "m3", "m4", "other" }));
    EXPECT_EQ(sortedKeys(m_session.storage().commits().value()), (std::vector<std::string> { "c1", "c2", "c3", "c4" }));
    EXPECT_EQ(storedProject().name, "Renamed");
    EXPECT_EQ(storedProject().currentCommitID, Commit::ID("c4"));
    EXPECT_EQ(storedProject().rollbackCommitID, Commit::ID("c2"));
    expectFailureReported("ai");
}

TEST_F(SessionMessageSend, ARefusedUploadIsANetworkingFailureAndKeepsTheTurn)
{
    storeHistory();
    m_service.answerChanges = [](const JSON& upload) { return resultFor(upload["request_id"].get<std::string>(), false, std::nullopt, "Project is locked"); };
    m_agent.api.enqueue(FakeMessagesServer::text("Done."));

    auto running = startSend({ ContentBlockParam::Text { "make it blue" } });
    finish(running);
    const auto failure = clientFailure(*running);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->errorCase(), VorlixClientError::Case::networking);
    EXPECT_NE(failure->description().find("Project is locked"), std::string::npos) << failure->description();
    ASSERT_EQ(uploads().size(), 1u);
    // The user's message and the answer stay, under their commits.
    EXPECT_EQ(m_session.storage().messages().value().size(), 6u);
    EXPECT_EQ(m_session.storage().commits().value().size(), 6u);
    expectFailureReported("networking");
}

TEST_F(SessionMessageSend, AnUnknownProjectFailsBeforeAnythingHappens)
{
    storeHistory();
    const auto messagesBefore = m_session.storage().messages().value();
    auto running = startSend({ ContentBlockParam::Text { "hi" } }, AIModel::SonnetVersion::v4_6, "unknown");
    finish(running);
    const auto failure = clientFailure(*running);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->errorCase(), VorlixClientError::Case::clientError);
    EXPECT_EQ(failure->description(), VorlixClientError::clientError().description());
    EXPECT_EQ(m_session.storage().messages().value(), messagesBefore);
    EXPECT_TRUE(trackedEvents().empty());
    EXPECT_TRUE(m_agent.api.streamedRequests().empty());
}

TEST_F(SessionMessageSend, ATurnWithoutOutputUploadsTheRollbackAloneWithNoUsage)
{
    // A blank message: the agent ends the turn without a word.
    auto running = startSend({ ContentBlockParam::Text { "   " } }, AIModel::SonnetVersion::v4, "p1", true);
    finish(running);
    ASSERT_FALSE(running->error) << describeFailure(running->error);
    EXPECT_EQ(running->value->second, AIUsage {});
    ASSERT_EQ(uploads().size(), 1u);
    EXPECT_EQ(typesOf(uploads()[0]["operations"]), std::vector<std::string> { "set_rollback_commit" });
    EXPECT_TRUE(m_session.storage().commits().value().at(Commit::ID("uc")).startsNewConversation);

    m_session.stopMessage(ClassicProject::ID("p1"));
    const JSON noModel = { { "image_count", 0 }, { "product", "Vorlix" } };
    const auto events = trackedEvents();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0], (std::pair<std::string, JSON> { "[VorlixAI] Message Send Started", noModel }));
    EXPECT_EQ(events[1], (std::pair<std::string, JSON> { "[VorlixAI] Message Send Finished", noModel }));
    EXPECT_EQ(events[2].first, "[VorlixAI] Message Send Stopped");
}

} // namespace vorlix::sessionMessageSendIntegrationTests
