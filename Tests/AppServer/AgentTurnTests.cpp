// Agent turns through the project server with a scripted agent: the start, the output applied
// to the session, and the ways a turn ends. The project folder is a real repository, the
// commit's title is answered by the test, and the service's reports reach the stand-in below.
#include "AI/Agent/AgentError.h"
#include "AppServer/Agents/AppServerAgentSession.h"
#include "AppServer/Projects/ProjectFiles.h"
#include "AppServer/Registry/AppServerProjectSession.h"
#include "AppServer/Registry/ProjectSessions.h"
#include "AppServerTestSupport.h"
#include "Support/AppServer/RegistryAccess.h"
#include "Support/AppServer/TurnRunnerAccess.h"
#include "Foundation/Platforms/BundleInfo.h"
#include "Platform/CrashReporter/CrashReporter.h"
#include "Support/HttpMessages.h"
#include "Support/HttpTestServer.h"
#include "GitProjectFixture.h"
#include "Support/AppServer/ScriptedAgent.h"
#include "Support/AppServer/Settle.h"
#include "Support/AppServer/TitleAnsweringAgent.h"

#include <gtest/gtest.h>

namespace vorlix::agentTurnTests {
namespace {

using test::awaitTask;
using test::ScriptedAgent;
using Family = AIModel::Family;
using Message = AppServerClientMessage;

// Set-up subscribes the client to this project's transcript and content. Tests that use other IDs,
// such as "m0" or "f0", therefore check the agent's parameters and input instead of events.
const AgentProject::ID p1("p1");

// The application as the service is told of it: a completed turn's report reaches the service.
const BundleInfo declaredBundle { "app.vorlix.vorlixapp", "1.4.2", "42" };

// What the title query of a commit answers.
Task<std::optional<std::string>> greetingTitle()
{
    // The tags are part of the answer. The commit test expects the subject "Add a greeting", so
    // the server has to take the text out from between them.
    co_return std::optional<std::string>("<commit_title>Add a greeting</commit_title>");
}

// One line of the agent's output, which names the conversation the agent is running. The ID is
// spliced in unescaped, so it must hold no quote, backslash or line break.
std::string initLine(const std::string& sessionID)
{
    return R"({"type":"system","subtype":"init","session_id":")" + sessionID + R"(","model":"claude-sonnet-4-6"})";
}

// A whole assistant message with a single text part. Both arguments go into the JSON as they are,
// so the same limit on quotes, backslashes and line breaks applies.
std::string assistantLine(const std::string& id, const std::string& text)
{
    return R"({"type":"assistant","message":{"id":")" + id + R"(","type":"message","model":"claude-sonnet-4-6","role":"assistant","content":[{"type":"text","text":")"
        + text + R"("}],"usage":{"input_tokens":3,"output_tokens":4}}})";
}

// Compared as whole strings with the payloads the client got, so key order and spacing must match
// what the server encodes.
const std::string sending = R"({"sendStateChanged":{"_0":"sending"}})";
const std::string idle = R"({"sendStateChanged":{"_0":"idle"}})";

// Closes a successful run. As the last scripted line it is what lets a turn complete while the
// agent itself is still being held.
const std::string resultLine = R"({"type":"result","subtype":"success","is_error":false,"result":"Done","usage":{"input_tokens":1,"output_tokens":2,"cache_creation_input_tokens":0,"cache_read_input_tokens":0}})";

class AgentTurn : public test::GitProjectFixture {
protected:
    // The order matters: the base fixture first, then the repository and the service's answers,
    // and the client last, so that nothing it triggers meets a half-prepared project or an
    // unscripted service.
    void SetUp() override
    {
        GitProjectFixture::SetUp();
        // A repository with nothing committed yet: no pull before a turn, and no files a new
        // conversation is told of.
        initRepository(projectFolder(), {});
        // The service answers the reports of finished turns; nothing else is scripted.
        service.setHandler([](const test::HttpRequest& request) {
            if (request.path == "/messages/track-agent-send")
                return test::HttpResponse::json(200, R"({"tracked":true})");
            // Any other path gets an error with a recognizable message, so an unexpected request
            // fails visibly and does not pass for a success.
            return test::HttpResponse::json(501, R"({"message":"not scripted","status":"error"})");
        });
        // Connected as the windows are; the events are read from the connection itself.
        client.connection = awaitTask(LocalAppClient(server()).connect());
        // Taking the first ID is enough because this is the only connection made so far. A second
        // one opened before this line would make the choice ambiguous.
        client.connectionID = test::connections(server()).connectionIDs().front();
        // "t1", "c1" and "list" are subscription IDs and come back as the prefixes of the texts in
        // take(). Some tests also name a conversation "c1", which has nothing to do with this
        // subscription.
        client.subscribe(server(), "t1", "transcript", TranscriptSubscription { p1 });
        client.subscribe(server(), "c1", "projectContent", ProjectContentSubscription { p1 });
        // take() depends on this subscription: its end marker is published on the project list,
        // and without a subscriber there the marker would not arrive and the wait for it would not
        // end.
        client.subscribeToProjectList(server(), "list");
    }

    // Work is brought to rest from the agents outward: sessions, metadata sync, the connection,
    // git, and only then the base fixture. Ending the fixture earlier would pull the project
    // folder away from work still using it.
    void TearDown() override
    {
        // Many tests leave their agent waiting on an event nobody sets, so the sessions have to be
        // stopped by force before anything else can come to rest.
        test::agentSessions(server()).forceStopAll();
        // A conversation's naming goes on to the metadata repository: let that finish too.
        EXPECT_TRUE(settled([&] {
            // A project without a coordinator counts as settled, and checking contains() first
            // keeps the dereference from reaching a missing one.
            auto& sync = server().metadataSync();
            return !sync.contains(p1) || !sync.coordinator(p1)->isSyncInProgress();
        }));
        awaitTask(client.connection->disconnect());
        test::settle();
        // A test may have used only other project IDs, in which case there is no session for this
        // project to wait for.
        if (auto session = server().projectSessions().projectSession(p1))
            awaitTask(session->waitForGitWork());
        GitProjectFixture::TearDown();
    }

    // The events of one subscription so far, in order (subscriptions take turns in the queue).
    std::map<std::string, std::vector<std::string>> eventsBySubscription()
    {
        // Sorts what take() returns by subscription. It also empties the queue, so call it once
        // and keep the map; a second call sees only events that came later.
        std::map<std::string, std::vector<std::string>> events;
        for (auto& event : take()) {
            // Subscription IDs hold no blank, so the first one ends the ID and blanks inside the
            // payload are kept: "t1 {a b}" becomes key "t1" with the text "{a b}".
            const auto blank = event.find(' ');
            events[event.substr(0, blank)].push_back(event.substr(blank + 1));
        }
        return events;
    }

    // Everything the connection was sent so far, as "<subscription> <payload>". Subscriptions
    // take turns in the queue, so a marker published now may pass events of others: markers
    // are sent until one arrives with nothing before it.
    std::vector<std::string> take()
    {
        // Must differ from every real project list payload, since an equal one would end a pass
        // too early.
        const std::string marker = "end of the events so far";
        std::vector<std::string> texts;
        // With two events of "t1" waiting, the first marker may arrive after only one of them.
        // That pass sets `more`, the next one collects the other event, and the pass that meets
        // its marker at once ends the loop.
        for (bool more = true; more;) {
            more = false;
            server().fanOut().publish("projectList", marker);
            // A pass also ends when the stream has no further event, so a closed connection does
            // not leave the loop waiting for its marker.
            while (auto event = awaitTask(client.connection->events().next())) {
                const auto& wire = std::get<AppServerEvent::SubscriptionEvent>(event->value).wireEvent;
                auto text = stringFromData(wire.payload);
                // The payload is the marker encoded as a JSON string, hence the quotes around it.
                // The marker itself is not added to the result.
                if (text == "\"" + marker + "\"")
                    break;
                texts.push_back(wire.subscriptionID.rawValue + " " + text);
                more = true;
            }
        }
        return texts;
    }

    test::ObservedAppServer& server() { return *f.server; }
    std::filesystem::path projectFolder() { return server().agentProvisioning().projectDirectoryURL(p1); }

    // The reports of finished turns the service got so far.
    std::size_t agentSends() const
    {
        std::size_t count = 0;
        for (const auto& request : service.requests())
            count += request.path == "/messages/track-agent-send";
        return count;
    }

    // The agent the next start creates; every start so far gets the parameters it was made with.
    ScriptedAgent nextAgent()
    {
        // The member and the returned copy share one state, so a reference taken from the
        // temporary stays usable, and the server's factory hands out this same agent. Call this
        // before each send that should start an agent; a reference to the earlier state should not
        // be relied on afterwards.
        agent = ScriptedAgent {};
        return agent;
    }

    // Returns when the server has finished handling the message, which includes starting the
    // agent. Tests can therefore look at `created` and `sent` straight away, but the turn's end
    // still has to be waited for with settled().
    void send(Message::SendMessage message) { awaitTask(client.connection->send(Message(std::move(message)))); }
    // Without a conversation the message begins a new one, and without a model the choice is left
    // to the server. The text is always the same, so tests can look for "Add a greeting" in the
    // transcript.
    static Message::SendMessage message(std::optional<std::string> conversation = std::nullopt, std::optional<Family> model = std::nullopt,
        const AgentProject::ID& projectID = p1)
    {
        return Message::SendMessage { projectID, conversation ? std::optional(Conversation::ID(*conversation)) : std::nullopt,
            { ContentPart::text("Add a greeting") }, std::nullopt, model };
    }

    // A record whose active conversation is `conversation`.
    void recordConversation(const std::string& conversation, std::optional<Family> model = std::nullopt, const AgentProject::ID& projectID = p1)
    {
        // Registers a fresh record with one conversation, so anything a test had put in the
        // project's record before is replaced.
        AppServerProjectRecord record;
        record.conversations.push_back(Conversation { Conversation::ID(conversation), "Chat", Date {}, Date {}, std::nullopt, std::nullopt, model });
        record.conversationID = Conversation::ID(conversation);
        server().projectRegistry().registerProject(projectID, record);
    }

    // Gives the condition up to ten seconds. The result must be checked, since a false return
    // means the state was not reached and later lines would look at an unfinished turn.
    bool settled(const std::function<bool()>& condition) { return test::spinUntil(condition, std::chrono::seconds(10)); }

    // One turn of conversation "s1" that the agent answers and completes, having written a
    // file; its agent's state.
    const ScriptedAgent::State& runCompletedTurn()
    {
        recordConversation("s1");
        test::writeFile(projectFolder() / "Greeting.swift", "struct Greeting {}\n");
        auto& state = *nextAgent().state;
        // The init line names the same ID as the recorded conversation, so the turn continues that
        // one. The result has to come last, because it completes the turn.
        state.lines = { initLine("s1"), assistantLine("m1", "Hello"), resultLine };
        // Nothing here sets this event, so the turn must end because of the result line and not
        // because the agent's run happened to be over.
        state.release = Event();
        send(message("s1"));
        // The session's removal marks the end of the turn for the caller. The report to the
        // service may still be on its way then, which is why callers wait for it separately.
        EXPECT_TRUE(settled([&] { return !test::agentSessions(server()).session(p1); }));
        return state;
    }

    // Members are destroyed in reverse order. The server in `f` uses the agent, the two lists and
    // the service through its callbacks, so these must stay declared above it.
    ScriptedAgent agent;
    // One entry per agent started through the scripted factory, in order. An empty list proves
    // that a message did not get as far as creating an agent.
    std::vector<AgentParameters> created;
    // The conversations whose commits asked for a title, in order.
    std::vector<std::string> titlesAsked;
    // In force for the fixture's whole life; a test can lay another override over it for a shorter
    // time.
    const BundleInfo::Override bundle { declaredBundle };
    // The service, which answers nothing a test does not script.
    test::HttpTestServer service;
    // Built with the service's port, so the service must already exist. The factory runs whenever
    // the fixture makes its server and puts the scripted parts in place before the server is
    // constructed.
    test::ServerFixture f { VorlixClientEnvironment::makeLocal(service.port()),
        [this](ServiceSession session, std::string email, AppServer::Environment environment) -> std::unique_ptr<test::ObservedAppServer> {
            environment.createAgent = [this](AgentParameters parameters) {
                // Recorded before the next line moves the parameters away.
                created.push_back(parameters);
                return agent.connection(std::move(parameters));
            };
            // The wrapper takes the environment with the scripted factory already in it. Setting
            // createAgent after this step would overwrite whatever the wrapper installed, and
            // title queries would no longer be answered here.
            environment = test::TitleAnsweringAgent::answering(std::move(environment), [this](const AgentParameters& parameters, std::stop_token) {
                // A query without a conversation shows up as "-", so it is still counted and can
                // be told from a named one.
                titlesAsked.push_back(parameters.conversationID.value_or("-"));
                return greetingTitle();
            });
            auto made = std::make_unique<test::ObservedAppServer>(std::move(session), std::move(email), std::move(environment));
            // An empty list is not the same as leaving the value unset: it states that the user
            // has no such servers.
            made->scriptedMCPServers = std::vector<ResolvedUserMCPServer> {};
            return made;
        } };
    test::QueueSubscriber client;
    CrashReporter::Capture crashes;
};

// A session placed by hand stands for the turn in progress, so no agent is involved. The refusal
// must leave the queued reminder, the send state and the running session as they were.
TEST_F(AgentTurn, ASecondMessageIsRefusedOnceForEachTranscriptSubscriberAndChangesNothing)
{
    // A second subscription on the same connection. Each must get the refusal exactly once, so
    // both lists are compared whole.
    client.subscribe(server(), "t2", "transcript", TranscriptSubscription { p1 });
    auto running = std::make_shared<AppServerAgentSession>(p1, std::nullopt, Family::sonnet);
    test::agentSessions(server()).setSession(p1, running);
    const AgentReminder queued { "The user added Login.swift", AgentReminder::Source::other };
    server().projectFiles().addReminder(queued, p1);
    send(message());
    EXPECT_EQ(server().projectFiles().reminders().pending(p1), std::vector<AgentReminder> { queued });
    const std::string refusal = R"({"agentError":{"_0":"Previous turn is still finishing. Please try again."}})";
    auto events = eventsBySubscription();
    EXPECT_EQ(events["t1"], std::vector<std::string> { refusal });
    EXPECT_EQ(events["t2"], std::vector<std::string> { refusal });
    EXPECT_TRUE(events["c1"].empty());
    EXPECT_TRUE(created.empty());
    // Compares pointers: an equal but newly made session would fail here.
    EXPECT_EQ(test::agentSessions(server()).session(p1), running);
}

// The family stored with a conversation comes before the one asked for, and Sonnet is used when
// there is neither. The family then decides the configuration folder and the base URL.
TEST_F(AgentTurn, TheModelFolderAndEndpointFollowTheConversationsFamily)
{
    struct Case {
        const char* name;
        std::optional<Family> stored;
        std::optional<Family> asked;
        bool imported;
        AIModel expected;
        const char* configFolder;
    };
    // In the first case the message names "c1", whose stored Opus beats the asked Haiku. The other
    // two store nothing and begin a new conversation, so the second falls back to Sonnet and the
    // third takes the asked GPT model.
    const std::vector<Case> cases {
        { "stored opus wins over asked haiku", Family::opus, Family::haiku, false, AIModel::currentModel(Family::opus), "ClaudeConfig" },
        { "nothing stored or asked", std::nullopt, std::nullopt, false, AIModel::currentModel(Family::sonnet), "ClaudeConfig" },
        { "asked GPT 5.4", std::nullopt, Family::gpt5_4, true, AIModel::currentModel(Family::gpt5_4), "CodexConfig" },
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        const AgentProject::ID projectID("m" + std::to_string(i));
        recordConversation("c1", c.stored, projectID);
        if (c.imported) {
            // Works on a copy and registers it again, so the conversation recorded just above is
            // kept while the import is added.
            auto record = *server().projectRegistry().record(projectID);
            record.githubImport = test::ServerFixture::gitHubProject().githubImport;
            server().projectRegistry().registerProject(projectID, record);
        }
        // Holds the agent, so the turn is still running when its parameters are checked.
        nextAgent().state->release = Event();
        send(message(c.stored ? std::optional<std::string>("c1") : std::nullopt, c.asked, projectID));
        // Stops the test if no agent was made, since the next line reads the last entry.
        ASSERT_EQ(created.size(), i + 1);
        const auto& parameters = created.back();
        EXPECT_EQ(parameters.model, c.expected);
        EXPECT_EQ(parameters.configDirectoryURL, f.base / c.configFolder);
        // Derived from the asked family alone. That suffices while no case stores a family from
        // one provider and asks for one from the other; such a case would have to look at the
        // stored family first.
        EXPECT_EQ(parameters.baseURL,
            AIModel::isGPT(c.asked.value_or(Family::sonnet)) ? server().agentProvisioning().openAIBaseURL()
                                                             : server().agentProvisioning().anthropicBaseURL());
        EXPECT_EQ(parameters.additionalSystemPrompt.has_value(), c.imported);
        if (c.imported) {
            const auto& prompt = *parameters.additionalSystemPrompt;
            EXPECT_EQ(prompt.rfind("## GitHub Project\nThis project is imported", 0), 0u);
            // Counts code points, not bytes, so a character outside ASCII counts once. Changing
            // the prompt's length means changing this number too.
            EXPECT_EQ(QString::fromStdString(prompt).toUcs4().size(), 1373);
        }
        EXPECT_EQ(agent.state->sent.size(), 1u);
    }
}

// Each case uses its own project, "f0" to "f2", so neither files nor reminders carry over. The
// note about files comes before the user's text and is left out when a scaffold note is queued or
// the conversation already exists.
TEST_F(AgentTurn, ANewConversationIsToldTheProjectsFilesUnlessAScaffoldNoteIsQueued)
{
    struct Case {
        const char* name;
        std::optional<std::string> conversation;
        std::optional<std::string> scaffold;
        std::vector<std::string> expectedTexts;
    };
    const std::string user = "Add a greeting";
    // One "- " line per file, and the fixture writes just App.swift. Reminders reach the agent as
    // separate text parts inside these tags, not joined to the user's text.
    const std::string filesNote = "<system-reminder>\nThe following files exist in the project:\n- App.swift\n</system-reminder>";
    const std::vector<Case> cases {
        { "new conversation", std::nullopt, std::nullopt, { filesNote, user } },
        { "new project's scaffold queued", std::nullopt, "This is a brand new project.", { "<system-reminder>\nThis is a brand new project.\n</system-reminder>", user } },
        { "continued conversation", "c1", std::nullopt, { user } },
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        const AgentProject::ID projectID("f" + std::to_string(i));
        test::writeFile(server().agentProvisioning().projectDirectoryURL(projectID) / "App.swift", "print(1)\n");
        if (c.scaffold)
            server().projectFiles().addReminder(AgentReminder { *c.scaffold, AgentReminder::Source::newProjectScaffold }, projectID);
        // Taken before the send, because the reference must belong to the agent this message
        // starts.
        auto& state = *nextAgent().state;
        state.release = Event();
        send(message(c.conversation, std::nullopt, projectID));
        // Required before sent[0] is read. The agent gets the notes and the user's text together
        // as parts of one message.
        ASSERT_EQ(state.sent.size(), 1u);
        std::vector<std::string> texts;
        for (const auto& part : state.sent[0])
            texts.push_back(std::holds_alternative<ContentPart::Text>(part.value) ? std::get<ContentPart::Text>(part.value).text : "(not text)");
        EXPECT_EQ(texts, c.expectedTexts);
        // Notes handed to the agent are no longer pending, so the next turn would not repeat them.
        EXPECT_TRUE(server().projectFiles().reminders().pending(projectID).empty());
    }
}

TEST_F(AgentTurn, TheAgentsAnnouncementsNameOneConversationAndItsTitleIsCut)
{
    // One character over the limit: 61 letters go in and the stored name keeps 60, with nothing
    // appended to show the cut.
    const std::string title(61, 't');
    auto& state = *nextAgent().state;
    state.release = Event();
    // The ID is announced twice to show that the repeat adds no second conversation to the record.
    state.lines = { initLine("s1"), initLine("s1"), R"({"type":"ai-title","aiTitle":")" + title + R"("})" };
    send(message());
    // Both announcements must have been taken in before the count of conversations means anything;
    // after just one, a single entry would prove nothing.
    ASSERT_TRUE(settled([&] { return state.conversationIDs.size() == 2; }));
    // The record may be missing, empty or still unnamed while the output is being applied, so each
    // of these is checked before the name is read.
    ASSERT_TRUE(settled([&] {
        const auto* record = server().projectRegistry().record(p1);
        return record && !record->conversations.empty() && !record->conversations[0].name.empty();
    }));
    const auto* record = server().projectRegistry().record(p1);
    ASSERT_EQ(record->conversations.size(), 1u);
    EXPECT_EQ(record->conversations[0].name, std::string(60, 't'));
    EXPECT_EQ(record->conversations[0].model, Family::sonnet);
    EXPECT_EQ(record->conversationID, Conversation::ID("s1"));
    EXPECT_EQ(test::agentSessions(server()).session(p1)->conversationID, Conversation::ID("s1"));
}

// The turn is idle only once the commit has been made, so the title and the commit can be checked
// directly after the session is gone. Only the report needs a further wait.
TEST_F(AgentTurn, ACompletedTurnIsCommittedBeforeItGoesIdle)
{
    const auto& state = runCompletedTurn();
    // Committed under the title asked of conversation s1, once the session is gone.
    EXPECT_EQ(titlesAsked, std::vector<std::string> { "s1" });
    EXPECT_EQ(subjects(projectFolder()), "Add a greeting");
    EXPECT_EQ(git(projectFolder(), { "show", "--name-only", "--format=", "HEAD" }), "Greeting.swift");
    // Waiting for one report and then letting the server settle catches a second one, which an
    // immediate check could miss.
    EXPECT_TRUE(settled([&] { return agentSends() == 1; }));
    test::settle();
    EXPECT_EQ(agentSends(), 1u);
    // A completed turn asks the agent to stop, unlike the failing turns below, which count forced
    // stops.
    EXPECT_EQ(state.requestStops, 1);
    auto events = eventsBySubscription();
    // The commit tells the project's branch too; the send states are what this is about.
    std::vector<std::string> sendStates;
    for (const auto& event : events["c1"])
        if (event.starts_with(R"({"sendStateChanged")"))
            sendStates.push_back(event);
    EXPECT_EQ(sendStates, (std::vector<std::string> { sending, idle }));
    ASSERT_FALSE(events["t1"].empty());
    // A search that may match only at position 0 tests for a prefix. The rest of the payload is
    // left open.
    EXPECT_EQ(events["t1"].back().rfind(R"({"turnComplete")", 0), 0u) << events["t1"].back();
}

// Each finished turn is reported to the service with who the application is; whatever keeps a
// report from it, the application's information missing too, goes to the crash reporter, and
// the turn ends all the same.
TEST_F(AgentTurn, EachFinishedTurnIsReportedAndWhatKeepsTheReportFromTheServiceIsCaptured)
{
    const BundleInfo declared = declaredBundle;
    const struct {
        const char* name;
        BundleInfo bundle;
        test::HttpResponse answer;
        std::vector<std::string> captured;
    } cases[] = {
        { "reported", declared, test::HttpResponse::json(200, R"({"tracked":true})"), {} },
        { "the service fails", declared, test::HttpResponse::json(500, R"({"message":"down","status":"error"})"), { "Server error: down" } },
        { "no application information", BundleInfo {}, test::HttpResponse::json(200, R"({"tracked":true})"), { "Missing platform info" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Replaces the fixture's bundle for this case alone; the override ends with the loop's
        // body.
        const BundleInfo::Override bundle(c.bundle);
        // By value: the stand-in goes on answering while the server ends, after the cases are gone.
        service.setHandler([answer = c.answer](const test::HttpRequest&) { return answer; });
        // Requests and crash records add up over the cases, so both are read from these counts
        // onward.
        const std::size_t requestsBefore = service.requestCount();
        const std::size_t crashesBefore = crashes.records().size();
        runCompletedTurn();
        // Without an identifier the report is not sent at all: the third case expects no request
        // and one captured error, while the failing service still gets its request.
        const bool reaches = c.bundle.identifier.has_value();
        const auto reported = [&] {
            std::vector<test::HttpRequest> reports;
            for (std::size_t i = requestsBefore; i < service.requestCount(); ++i)
                if (service.requests()[i].path == "/messages/track-agent-send")
                    reports.push_back(service.requests()[i]);
            return reports;
        };
        const auto captured = [&] {
            std::vector<std::string> texts;
            const auto records = crashes.records();
            for (std::size_t i = crashesBefore; i < records.size(); ++i)
                if (records[i].kind == CrashReporter::Record::Kind::captureError)
                    texts.push_back(records[i].text);
            return texts;
        };
        // When nothing is expected, a count of zero is true at once. The settle that follows gives
        // an unwanted report or error time to appear before the exact comparison.
        EXPECT_TRUE(settled([&] { return reported().size() == (reaches ? 1u : 0u) && captured().size() == c.captured.size(); }));
        test::settle();
        EXPECT_EQ(captured(), c.captured);
        const auto reports = reported();
        ASSERT_EQ(reports.size(), reaches ? 1u : 0u);
        if (reaches) {
            const JSON body = JSON::parse(reports[0].body);
            EXPECT_EQ(body["app"], JSON::parse(R"({"id":"app.vorlix.vorlixapp","build":"42","version":"1.4.2","platform":"macOS"})"));
            EXPECT_EQ(body["project_id"], "p1");
            EXPECT_FALSE(body.contains("remote_app")) << "a turn asked for on this Mac";
        }
    }
}

// The agent fails before it says anything, so the turn's end must close the user's own message and
// show it above the error. The written file would be committed if the failure were taken for a
// completed turn.
TEST_F(AgentTurn, AFailureWithoutAnAssistantMessageClosesTheUserMessageFirst)
{
    recordConversation("c1");
    // What a commit would take, were one made.
    test::writeFile(projectFolder() / "Greeting.swift", "struct Greeting {}\n");
    auto& state = *nextAgent().state;
    // No event holds this agent, so its run ends with the failure without further help.
    state.failure = std::make_exception_ptr(AgentError::executableNotFound());
    send(message("c1"));
    ASSERT_TRUE(settled([&] { return !test::agentSessions(server()).session(p1); }));
    auto events = eventsBySubscription();
    EXPECT_EQ(events["c1"], (std::vector<std::string> { sending, idle }));
    // The user's message, closed, then the error (its open version may have left before).
    const auto& transcript = events["t1"];
    // Also guards the index below: the size is unsigned, so subtracting 2 from a shorter list
    // would wrap around.
    ASSERT_GE(transcript.size(), 2u) << ::testing::PrintToString(events);
    const auto& closed = transcript[transcript.size() - 2];
    EXPECT_NE(closed.find("Add a greeting"), std::string::npos);
    EXPECT_NE(closed.find(R"("endTurn":true)"), std::string::npos) << closed;
    const std::string text = AgentError::executableNotFound().errorDescription();
    EXPECT_EQ(transcript.back(), JSONEncoder().encode(TranscriptServerMessage(TranscriptServerMessage::AgentError { text })));
    // The agent is stopped, and nothing of the failed turn is committed.
    EXPECT_EQ(state.forceStops, 1);
    test::settle();
    // A commit would run on the project's git chain, so the repository is judged only after that
    // chain is empty.
    awaitTask(server().projectSessions().projectSession(p1)->waitForGitWork());
    EXPECT_TRUE(titlesAsked.empty()) << ::testing::PrintToString(titlesAsked);
    // Counts the commits of all refs, so a commit on another branch would show as well. The status
    // check then confirms that the file was not even staged.
    EXPECT_EQ(git(projectFolder(), { "rev-list", "--all", "--count" }), "0");
    EXPECT_EQ(git(projectFolder(), { "status", "--porcelain" }), "?? Greeting.swift");
}

// What goes with the crash report depends on the kind of failure: an exit or signal brings the
// text it carries, and "(none)" stands in where there is none. An exit with code 1 and "bad flag"
// gives "bad flag"; the same exit without text gives "(none)".
TEST_F(AgentTurn, RunFailuresAreReportedWithWhatTheAgentWroteOnStandardError)
{
    struct Case {
        const char* name;
        std::exception_ptr failure;
        const char* standardError;
    };
    const std::vector<Case> cases {
        { "missing executable", std::make_exception_ptr(AgentError::executableNotFound()), "(none)" },
        { "exit with a message", std::make_exception_ptr(AgentError::processExited(1, "bad flag")), "bad flag" },
        { "exit in silence", std::make_exception_ptr(AgentError::processExited(1, std::nullopt)), "(none)" },
        { "signal", std::make_exception_ptr(AgentError::processSignaled(9, "killed")), "killed" },
        { "failed request", std::make_exception_ptr(AgentError::requestFailed("no route")), "(none)" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        nextAgent().state->failure = c.failure;
        send(message());
        ASSERT_TRUE(settled([&] { return !test::agentSessions(server()).session(p1); }));
        std::vector<CrashReporter::Record> errors;
        for (auto& record : crashes.records())
            if (record.kind == CrashReporter::Record::Kind::captureError)
                errors.push_back(record);
        ASSERT_FALSE(errors.empty());
        // Records of earlier cases are still in the list, so the newest error is the one to look
        // at.
        const auto& extras = errors.back().extras;
        EXPECT_EQ(std::get<std::string>(extras.at("stderr")), c.standardError);
        EXPECT_EQ(std::get<std::string>(extras.at("projectID")), "p1");
        // The expected description comes from the scripted error itself, so the cases need not
        // repeat its wording.
        const auto* error = findInChain<AgentError>(c.failure);
        EXPECT_EQ(std::get<std::string>(extras.at("errorDescription")), error->errorDescription());
    }
}

// Ending a turn is tied to the session it began with. Everything the older turn still does, direct
// calls and late output alike, must leave the newer session and the client's view alone.
TEST_F(AgentTurn, ANewerSessionSurvivesTheEndOfAnOlderTurn)
{
    auto& old = *nextAgent().state;
    // Keeps the first agent running past its turn, so that its output and failure can be released
    // later.
    old.release = Event();
    send(message());
    const auto first = test::agentSessions(server()).session(p1);
    ASSERT_TRUE(first);
    // The turn is stopped (as a client's stop does) and the next one starts.
    test::agentSessions(server()).removeSession(p1);
    auto newer = std::make_shared<AppServerAgentSession>(p1, std::nullopt, Family::sonnet);
    test::agentSessions(server()).setSession(p1, newer);
    // Drops the events of the first turn's start, so the last check sees only what the late ending
    // causes.
    take();

    // False, because the project now belongs to another session; the older one may not remove it.
    EXPECT_FALSE(test::turnRunner(server()).endAgentSessionIfCurrent(p1, first));
    test::turnRunner(server()).endTurnWithError(p1, first, "late", std::nullopt, AgentErrorReport::crashReporter);
    old.output(initLine("late"));
    old.output(assistantLine("m9", "late"));
    // Set before the event is released, since the agent reads it as its run ends.
    old.failure = std::make_exception_ptr(AgentError::processExited(1, std::nullopt));
    old.release->set();
    ASSERT_TRUE(settled([&] { return old.finished; }));
    test::settle();

    EXPECT_EQ(test::agentSessions(server()).session(p1), newer);
    EXPECT_TRUE(newer->messages.empty());
    EXPECT_FALSE(newer->conversationID);
    // The older agent is still stopped, and just once, although both the direct call and its own
    // failure try to end the turn.
    EXPECT_EQ(old.forceStops, 1);
    EXPECT_TRUE(take().empty());
}

TEST_F(AgentTurn, AStopWhileTheTurnStartsLeavesNoAgentAndTheNextMessageIsAccepted)
{
    // The pull before the turn waits behind git work already on the project's chain.
    server().projectRegistry().registerProject(p1, AppServerProjectRecord {});
    // Held by the queued operation as a copy. Copies share one state, so setting this one lets the
    // operation finish.
    Event release;
    auto held = server().projectSessions().projectSession(p1)->enqueueGitOperation([release]() -> Task<> { return release.wait(); });
    nextAgent();
    const AgentReminder queued { "The user added Login.swift", AgentReminder::Source::other };
    server().projectFiles().addReminder(queued, p1);
    // Not awaited yet: the send cannot finish while the git chain is held, and waiting here would
    // block before the stop is made.
    auto sending = client.connection->send(Message(message()));
    // The session exists before any agent does, which is the moment this test needs for its stop.
    ASSERT_TRUE(settled([&] { return test::agentSessions(server()).session(p1) != nullptr; }));
    // What a client's stop does to a starting turn.
    test::agentSessions(server()).removeSession(p1);
    release.set();
    awaitTask(std::move(held));
    awaitTask(std::move(sending));
    // After the wait the start finds its session gone and gives up without creating an agent. The
    // reminder was not handed over, so it must still be pending.
    EXPECT_TRUE(created.empty());
    EXPECT_FALSE(test::agentSessions(server()).session(p1));
    EXPECT_EQ(server().projectFiles().reminders().pending(p1), std::vector<AgentReminder> { queued });

    nextAgent().state->release = Event();
    send(message());
    EXPECT_EQ(created.size(), 1u);
}

// Here the agent is created but refuses its input. The turn has to undo its start completely: the
// session goes, the agent is stopped, and the reminder stays queued because nobody received it.
TEST_F(AgentTurn, AFailingHandOverEndsTheTurnSoTheNextMessageIsAccepted)
{
    auto& state = *nextAgent().state;
    state.release = Event();
    state.sendFailure = std::make_exception_ptr(AgentError::requestFailed("The agent's input is closed."));
    const AgentReminder queued { "The user added Login.swift", AgentReminder::Source::other };
    server().projectFiles().addReminder(queued, p1);
    send(message());
    EXPECT_EQ(server().projectFiles().reminders().pending(p1), std::vector<AgentReminder> { queued });
    EXPECT_FALSE(test::agentSessions(server()).session(p1));
    EXPECT_EQ(state.forceStops, 1);
    auto events = eventsBySubscription();
    EXPECT_EQ(events["c1"], (std::vector<std::string> { sending, idle })) << ::testing::PrintToString(events);
    // The message of a conversation that never got its name stays in view, closed, above the error.
    const auto text = AgentError::requestFailed("The agent's input is closed.").errorDescription();
    // Exactly the closed user message and the error. The size is required before either is read.
    ASSERT_EQ(events["t1"].size(), 2u) << ::testing::PrintToString(events);
    EXPECT_NE(events["t1"][0].find(R"("role":"user")"), std::string::npos) << events["t1"][0];
    EXPECT_NE(events["t1"][0].find("Add a greeting"), std::string::npos) << events["t1"][0];
    EXPECT_NE(events["t1"][0].find(R"("endTurn":true)"), std::string::npos) << events["t1"][0];
    EXPECT_EQ(events["t1"][1], JSONEncoder().encode(TranscriptServerMessage(TranscriptServerMessage::AgentError { text })));

    nextAgent().state->release = Event();
    send(message());
    // The failed start counts as the first agent, so the accepted message brings the total to two.
    EXPECT_EQ(created.size(), 2u);
    EXPECT_TRUE(test::agentSessions(server()).session(p1));
}

// Needs no server, as both functions are static. The decision is made from the finished text, with
// the type in brackets in front, so the type takes part in the matching.
TEST(AgentErrors, OnlyUnexpectedErrorsAreReported)
{
    struct Case {
        std::string message;
        std::optional<std::string> type;
        std::string text;
        bool reported;
    };
    // The bracketed type is matched with its case, so the capital form is reported, and its
    // underscores keep it from matching the phrase "insufficient credits". Phrases in the message
    // ignore case and match inside words, which is why "uncancellable" counts as a cancellation.
    const std::vector<Case> cases {
        { "Out of credits", "insufficient_credits_error", "[insufficient_credits_error] Out of credits", false },
        { "Out of credits", "INSUFFICIENT_CREDITS_ERROR", "[INSUFFICIENT_CREDITS_ERROR] Out of credits", true },
        { "You have Insufficient CREDITS left", std::nullopt, "You have Insufficient CREDITS left", false },
        { "Connection reset", "network_error", "[network_error] Connection reset", false },
        { "No Internet connection", std::nullopt, "No Internet connection", false },
        { "The device is OFFLINE", std::nullopt, "The device is OFFLINE", false },
        { "Request was cancelled", std::nullopt, "Request was cancelled", false },
        { "Request canceled", std::nullopt, "Request canceled", false },
        { "uncancellable", std::nullopt, "uncancellable", false },
        { "Overloaded", "overloaded_error", "[overloaded_error] Overloaded", true },
    };
    for (const auto& c : cases) {
        const auto text = TurnRunner::agentErrorText(c.message, c.type);
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(TurnRunner::shouldReportAgentError(text), c.reported) << text;
    }
}

} // namespace
} // namespace vorlix::agentTurnTests
