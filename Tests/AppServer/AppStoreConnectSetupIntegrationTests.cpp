#include "AppServer/Connection/LocalAppClient.h"
#include "AppServer/Server/AppStoreConnectSetup.h"
#include "AppServerTestSupport.h"
#include "Base/Async/Clock.h"
#include "Base/Files/AppPaths.h"
#include "Base/Logging/Logger.h"
#include "Support/AwaitTask.h"
#include "Support/Files.h"
#include "Support/HttpTestServer.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>
#include <optional>
#include <string>
#include <vector>

namespace vorlix {
namespace {

using test::awaitTask;
using test::HttpRequest;
using test::HttpResponse;
using test::readFile;
using test::ScopedVariable;
using test::spinUntil;
namespace fs = std::filesystem;
using Result = AppStoreConnectSetup::ASCAuthResult;
using Tool = GetASCAuthTool;

// The App Store Connect tool has no Linux build. This stand-in keeps its arguments and exit
// codes: it records every call, answers "auth status" from the file "status" (or with the exit
// code in "status-exit"), and on "auth login" notes what it found at the key file's path
// before exiting with the code in "login-exit" (0 without one); a pipe "login-hold" keeps it
// there until the test lets it go.
constexpr const char* standInScript = R"sh(#!/bin/sh
state="$ASC_STAND_IN_STATE"
printf '%s\n' "$*" >> "$state/calls"
case "$1 $2" in
"auth status")
    if [ -f "$state/status-exit" ]; then exit "$(cat "$state/status-exit")"; fi
    cat "$state/status" 2>/dev/null
    exit 0 ;;
"auth logout") exit 0 ;;
"auth login")
    key=""; previous=""
    for argument in "$@"; do
        if [ "$previous" = "--private-key" ]; then key="$argument"; fi
        previous="$argument"
    done
    stat -c '%a' "$key" > "$state/key-mode"
    stat -c '%a' "$(dirname "$key")" > "$state/key-folder-mode"
    cat "$key" > "$state/key-content"
    printf '%s' "$key" > "$state/key-path"
    if [ -p "$state/login-hold" ]; then cat "$state/login-hold"; fi
    if [ -f "$state/login-exit" ]; then
        echo "invalid key"; echo "401 from the API" >&2
        exit "$(cat "$state/login-exit")"
    fi
    exit 0 ;;
esac
exit 64
)sh";

constexpr const char* keyedSigning = R"({"certificate":{"p12_base64":"AAAA","password":"pw","identity_name":"Apple Distribution"},
    "profile":{"mobileprovision_base64":"BBBB","uuid":"u-1","team_id":"T1"},"bundle_id":"com.example.app",
    "asc_credentials":{"key_id":"K1","issuer_id":"I1","key_data":"-----BEGIN PRIVATE KEY-----\nsecret\n-----END PRIVATE KEY-----"}})";
constexpr const char* keylessSigning = R"({"certificate":{"p12_base64":"AAAA","password":"pw","identity_name":"Apple Distribution"},
    "profile":{"mobileprovision_base64":"BBBB","uuid":"u-1","team_id":"T1"},"bundle_id":"com.example.app"})";
constexpr const char* linkedApp = R"({"deploy_app":{"id":"d-1","bundle_id":"com.example.app","asc_id":"6400000001"},"builds":[]})";
constexpr const char* loggedInStatus = R"({"credentials":[{"name":"Other","keyId":"K0"},{"name":"Vorlix","keyId":"K1"}]})";

const std::string loginCall = "auth login --name Vorlix --key-id K1 --issuer-id I1 --private-key ";

// The scripted service, the stand-in tool in a resources folder, and a transcript subscriber
// of project "p1" on a real in-process connection.
// Each fixture of a test has folders of its own.
struct ASCFixture {
    test::HttpTestServer service;
    test::ServerFixture f { VorlixClientEnvironment::makeLocal(service.port()) };
    fs::path root = test::temporaryRoot() / ("asc-" + std::to_string(++count()));
    fs::path resources = root / "resources";
    fs::path state = root / "state";
    ScopedVariable resourcesVariable { "VORLIX_RESOURCES_DIR", resources.string() };
    ScopedVariable stateVariable { "ASC_STAND_IN_STATE", state.string() };
    std::shared_ptr<AppServerConnection> connection;
    std::unique_ptr<LocalAppClient> client;
    std::vector<std::string> subscribedProjects;

    // Signing answers in order; the last one is repeated.
    std::vector<std::string> signing { keyedSigning };
    std::size_t signingRequests = 0;
    HttpResponse deploy = HttpResponse::json(200, linkedApp);

    ASCFixture()
    {
        fs::create_directories(resources / "riviza-zover" / "bin");
        fs::create_directories(state);
        const auto asc = resources / "riviza-zover" / "bin" / "asc";
        std::ofstream(asc) << standInScript;
        fs::permissions(asc, fs::perms::owner_all);
        service.setHandler([this](const HttpRequest& request) {
            if (request.path == "/deploy/distribution-signing/p1" || request.path == "/deploy/distribution-signing/p2") {
                const auto& answer = signing[std::min(signingRequests++, signing.size() - 1)];
                return answer.empty() ? HttpResponse::json(500, R"({"error":"down"})") : HttpResponse::json(200, answer);
            }
            if (request.path == "/deploy/get-project/p1" || request.path == "/deploy/get-project/p2")
                return deploy;
            return HttpResponse::json(404, "{}");
        });
        client = std::make_unique<LocalAppClient>(*f.server);
        connection = awaitTask(client->connect());
        subscribe("p1");
    }
    static int& count()
    {
        static int made = 0;
        return made;
    }
    ~ASCFixture()
    {
        if (connection)
            awaitTask(connection->disconnect());
        test::drainEvents();
    }

    void subscribe(const std::string& projectID)
    {
        subscribedProjects.push_back(projectID);
        awaitTask(connection->send(AppServerClientMessage::SubscribeResource {
            AppServerSubscriptionID("transcript-" + projectID), "transcript", dataFromString(R"({"projectID":")" + projectID + R"("})") }));
    }

    void script(const std::string& name, const std::string& content) { std::ofstream(state / name) << content; }
    std::vector<std::string> calls() const
    {
        std::vector<std::string> lines;
        std::istringstream in(readFile(state / "calls"));
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    std::string keyPath() const { return readFile(state / "key-path"); }

    // The transcript messages sent so far, as their JSON text: a marker is sent to every
    // subscribed project after them and everything before the markers is taken.
    std::vector<std::string> transcript()
    {
        for (const auto& projectID : subscribedProjects)
            f.server->fanOut().broadcastTranscript(TranscriptServerMessage::AgentError { "marker" }, AgentProject::ID(projectID));
        std::vector<std::string> messages;
        std::size_t markers = 0;
        while (markers < subscribedProjects.size()) {
            auto event = awaitTask(connection->events().next(), std::chrono::seconds(10));
            if (!event)
                break;
            auto text = stringFromData(event->wireEvent().payload);
            if (text == R"({"agentError":{"_0":"marker"}})")
                ++markers;
            else if (text.rfind(R"({"snapshot")", 0) != 0) // a subscription's first message
                messages.push_back(std::move(text));
        }
        return messages;
    }

    // Key files of ours left in the per-user temporary folder.
    static std::vector<std::string> leftoverKeys()
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(AppPaths::temporary())) {
            if (entry.path().filename().string().find("asc") != std::string::npos)
                names.push_back(entry.path().filename().string());
        }
        return names;
    }
};

const std::string withdrawal = R"({"ascSetupRequest":{}})";

// The request identifier of a prompt message.
std::string requestIDOf(const std::string& message)
{
    const std::string head = R"({"ascSetupRequest":{"_0":")";
    if (message.rfind(head, 0) != 0)
        return {};
    return message.substr(head.size(), message.size() - head.size() - 3);
}

// A flow started now and left running while the test drives the event loop.
struct RunningSetup {
    std::shared_ptr<std::optional<Result>> result = std::make_shared<std::optional<Result>>();
    std::shared_ptr<std::exception_ptr> failure = std::make_shared<std::exception_ptr>();
    Task<> task;

    static Task<> drive(Task<Result> setup, std::shared_ptr<std::optional<Result>> result, std::shared_ptr<std::exception_ptr> failure)
    {
        try {
            result->emplace(co_await std::move(setup));
        } catch (...) {
            *failure = std::current_exception();
        }
    }
    RunningSetup(AppServer& server, const std::string& projectID, std::stop_token stop = {})
        : task(drive(server.ascSetup().setUp(AgentProject::ID(projectID), std::move(stop)), result, failure))
    { }
    bool ended() const { return result->has_value() || *failure; }
    Result finish()
    {
        awaitTask(std::move(task));
        if (*failure)
            std::rethrow_exception(*failure);
        return result->value();
    }
};

bool isNotConfigured(const Result& result)
{
    return std::holds_alternative<Tool::notConfigured>(result.status);
}

std::optional<Tool::ASCAppInfo> linkedAppOf(const Result& result)
{
    if (const auto* app = std::get_if<Tool::configuredWithApp>(&result.status))
        return app->app;
    return std::nullopt;
}

TEST(AppStoreConnectSetup, AProfileHoldingTheKeyIsReusedAndAnyOtherStatusLogsInAgain)
{
    struct Case {
        const char* name;
        std::optional<std::string> status;
        std::optional<std::string> statusExit;
        bool logsIn;
    };
    const Case cases[] = {
        { "the profile holds the project's key", loggedInStatus, std::nullopt, false },
        { "another profile holds the key", R"({"credentials":[{"name":"Other","keyId":"K1"}]})", std::nullopt, true },
        { "the profile holds another key", R"({"credentials":[{"name":"Vorlix","keyId":"K2"}]})", std::nullopt, true },
        { "names compare exactly", R"({"credentials":[{"name":"vorlix","keyId":"K1"}]})", std::nullopt, true },
        { "a credential without a key identifier", R"({"credentials":[{"name":"Vorlix"}]})", std::nullopt, true },
        { "garbage", "Welcome to asc!", std::nullopt, true },
        { "no output", "", std::nullopt, true },
        { "the status fails", loggedInStatus, "1", true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASCFixture s;
        if (c.status)
            s.script("status", *c.status);
        if (c.statusExit)
            s.script("status-exit", *c.statusExit);
        const auto result = awaitTask(s.f.server->ascSetup().setUp(AgentProject::ID("p1")));
        EXPECT_EQ(linkedAppOf(result), (Tool::ASCAppInfo { "com.example.app", "6400000001" }));
        std::vector<std::string> expected { "auth status --output json" };
        if (c.logsIn) {
            expected.push_back("auth logout --name Vorlix");
            expected.push_back(loginCall + s.keyPath() + " --skip-validation");
            const fs::path key = s.keyPath();
            EXPECT_EQ(key.parent_path(), AppPaths::temporary());
            EXPECT_TRUE(key.filename().string().starts_with("vorlix-asc-")) << key;
            EXPECT_EQ(key.extension(), ".p8");
            EXPECT_EQ(readFile(s.state / "key-mode"), "600\n");
            EXPECT_EQ(readFile(s.state / "key-folder-mode"), "700\n");
            EXPECT_EQ(readFile(s.state / "key-content"), "-----BEGIN PRIVATE KEY-----\nsecret\n-----END PRIVATE KEY-----");
        }
        EXPECT_EQ(s.calls(), expected);
        EXPECT_EQ(ASCFixture::leftoverKeys(), std::vector<std::string> {});
        EXPECT_EQ(s.transcript(), std::vector<std::string> {});
    }
}

TEST(AppStoreConnectSetup, TheAppRecordDecidesWhetherAnAppIsNamed)
{
    const std::pair<const char*, HttpResponse> cases[] = {
        { "no app record", HttpResponse::json(200, R"({"deploy_app":null,"builds":[]})") },
        { "an app not yet on App Store Connect", HttpResponse::json(200, R"({"deploy_app":{"id":"d-1","bundle_id":"com.example.app"},"builds":[]})") },
        { "the record cannot be read", HttpResponse::json(500, R"({"error":"down"})") },
    };
    for (const auto& [name, answer] : cases) {
        SCOPED_TRACE(name);
        ASCFixture s;
        s.script("status", loggedInStatus);
        s.deploy = answer;
        const auto result = awaitTask(s.f.server->ascSetup().setUp(AgentProject::ID("p1")));
        EXPECT_TRUE(std::holds_alternative<Tool::configured>(result.status));
    }
}

TEST(AppStoreConnectSetup, ALoginThatFailsOrStopsLeavesNoKeyFileAndSaysWhy)
{
    ASCFixture s;
    const auto asc = *AppStoreConnectSetup::ascExecutableURL();
    const DevelopmentSigningCredentials::ASCCredentials key { "K1", "I1", "secret key" };

    {
        Logger::Capture log;
        s.script("login-exit", "1");
        EXPECT_FALSE(awaitTask(AppStoreConnectSetup::loginASC(asc, key)));
        EXPECT_TRUE(log.contains("asc auth login failed: stderr=401 from the API\n, stdout=invalid key\n")) << log.records().size();
        EXPECT_EQ(readFile(s.state / "key-content"), "secret key");
        EXPECT_FALSE(fs::exists(s.keyPath()));
    }
    {
        Logger::Capture log;
        s.script("login-exit", "0");
        EXPECT_TRUE(awaitTask(AppStoreConnectSetup::loginASC(asc, key)));
        EXPECT_FALSE(fs::exists(s.keyPath()));
        EXPECT_FALSE(awaitTask(AppStoreConnectSetup::loginASC(s.resources / "missing-asc", key)));
        EXPECT_TRUE(log.contains("asc auth login threw: "));
        for (const auto& record : log.records())
            EXPECT_EQ(record.message.find("secret key"), std::string::npos) << record.message;
    }
    {
        // A stop while the tool runs ends the login with the key file gone.
        fs::remove(s.state / "login-exit");
        fs::remove(s.state / "key-path");
        ASSERT_EQ(::mkfifo((s.state / "login-hold").c_str(), 0600), 0);
        std::stop_source stop;
        auto login = AppStoreConnectSetup::loginASC(asc, key, stop.get_token());
        ASSERT_TRUE(spinUntil([&] { return !s.keyPath().empty(); }));
        EXPECT_TRUE(fs::exists(s.keyPath()));
        stop.request_stop();
        EXPECT_THROW(awaitTask(std::move(login)), CancelledError);
        EXPECT_FALSE(fs::exists(s.keyPath()));
    }
    {
        // The key file cannot be made: the temporary folder's place holds a file.
        Logger::Capture log;
        const auto blocked = test::temporaryRoot() / "blocked-tmp";
        std::ofstream(blocked) << "not a folder";
        ScopedVariable tmp("TMPDIR", blocked.string());
        const auto before = s.calls().size();
        EXPECT_FALSE(awaitTask(AppStoreConnectSetup::loginASC(asc, key)));
        EXPECT_TRUE(log.contains("Failed to write temp key file: "));
        EXPECT_EQ(s.calls().size(), before);
    }
    EXPECT_EQ(ASCFixture::leftoverKeys(), std::vector<std::string> {});
}

TEST(AppStoreConnectSetup, WithoutAKeyOrAUsableToolTheUserIsAskedAndANoWithdrawsThePrompt)
{
    struct Case {
        const char* name;
        std::string signing;
        bool removeTool;
        const char* logged;
    };
    const Case cases[] = {
        { "the service has no key", keylessSigning, false, nullptr },
        { "the service fails", "", false, nullptr },
        { "the tool is missing", keyedSigning, true, "asc binary not found or not executable" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASCFixture s;
        Logger::Capture log;
        s.signing = { c.signing };
        if (c.removeTool)
            fs::permissions(*AppStoreConnectSetup::ascExecutableURL(), fs::perms::owner_read | fs::perms::owner_write);
        RunningSetup setup(*s.f.server, "p1");
        ASSERT_TRUE(spinUntil([&] { return s.f.server->ascSetup().hasPendingSetup(AgentProject::ID("p1")); }));
        s.f.server->ascSetup().resolve(AgentProject::ID("p2"), true);
        EXPECT_FALSE(setup.ended());
        s.f.server->ascSetup().resolve(AgentProject::ID("p1"), false);
        EXPECT_TRUE(isNotConfigured(setup.finish()));
        const auto messages = s.transcript();
        ASSERT_EQ(messages.size(), 2u);
        const auto requestID = requestIDOf(messages[0]);
        EXPECT_TRUE(UUID::fromString(requestID)) << messages[0];
        EXPECT_EQ(messages[1], withdrawal);
        EXPECT_EQ(s.signingRequests, 1u);
        EXPECT_TRUE(s.calls().empty());
        EXPECT_EQ(s.f.server->ascSetup().pendingSetupCount(), 0u);
        if (c.logged) {
            EXPECT_TRUE(log.contains(c.logged));
        }
    }
}

TEST(AppStoreConnectSetup, AfterApprovalTheServiceIsAskedEveryTwoSecondsAtMostThirtyTimes)
{
    struct Case {
        const char* name;
        std::size_t keyAtPoll; // 0: never
    };
    const Case cases[] = { { "the key arrives at the third poll", 3 }, { "the key never arrives", 0 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASCFixture s;
        ManualClock clock;
        Clock::Override useClock(clock);
        Logger::Capture log;
        s.script("status", loggedInStatus);
        s.signing = std::vector<std::string>(1 + (c.keyAtPoll ? c.keyAtPoll - 1 : 40), keylessSigning);
        s.signing.push_back(keyedSigning);
        RunningSetup setup(*s.f.server, "p1");
        ASSERT_TRUE(spinUntil([&] { return s.f.server->ascSetup().hasPendingSetup(AgentProject::ID("p1")); }));
        s.f.server->ascSetup().resolve(AgentProject::ID("p1"), true);

        std::size_t polls = 0;
        while (!setup.ended()) {
            ASSERT_TRUE(spinUntil([&] { return clock.pendingAlarmCount() == 1 || setup.ended(); }));
            if (setup.ended())
                break;
            // Nothing is asked before the two seconds are up.
            EXPECT_EQ(s.signingRequests, 1 + polls);
            clock.advance(std::chrono::milliseconds(1999));
            EXPECT_EQ(clock.pendingAlarmCount(), 1u);
            clock.advance(std::chrono::milliseconds(1));
            ++polls;
            ASSERT_TRUE(spinUntil([&] { return s.signingRequests == 1 + polls; }));
            ASSERT_LE(polls, 30u);
        }
        const auto result = setup.finish();
        if (c.keyAtPoll) {
            EXPECT_EQ(polls, c.keyAtPoll);
            EXPECT_EQ(linkedAppOf(result), (Tool::ASCAppInfo { "com.example.app", "6400000001" }));
            EXPECT_TRUE(log.contains("ASC auth setup complete with app 6400000001"));
            EXPECT_FALSE(log.contains("Timed out waiting for ASC credentials after user setup"));
        } else {
            EXPECT_EQ(polls, 30u);
            EXPECT_TRUE(isNotConfigured(result));
            EXPECT_TRUE(log.contains("Timed out waiting for ASC credentials after user setup"));
        }
        const auto messages = s.transcript();
        ASSERT_EQ(messages.size(), 2u);
        EXPECT_EQ(messages[1], withdrawal);
    }
}

// The newer request takes over: the older flow is told no and must leave the newer prompt up.
TEST(AppStoreConnectSetup, ANewerRequestAnswersTheOlderNoAndKeepsItsOwnPromptAnswerable)
{
    ASCFixture s;
    ManualClock clock;
    Clock::Override useClock(clock);
    s.script("status", loggedInStatus);
    s.signing = { keylessSigning, keylessSigning, keyedSigning };
    const AgentProject::ID p1("p1");

    RunningSetup first(*s.f.server, "p1");
    ASSERT_TRUE(spinUntil([&] { return s.f.server->ascSetup().hasPendingSetup(p1); }));
    const auto pendingFirst = s.f.server->ascSetup().pendingSetup(p1);
    RunningSetup second(*s.f.server, "p1");
    ASSERT_TRUE(spinUntil([&] { return first.ended(); }));
    EXPECT_TRUE(isNotConfigured(first.finish()));
    ASSERT_TRUE(s.f.server->ascSetup().hasPendingSetup(p1));
    EXPECT_NE(s.f.server->ascSetup().pendingSetup(p1), pendingFirst);

    auto messages = s.transcript();
    ASSERT_EQ(messages.size(), 2u);
    const auto firstID = requestIDOf(messages[0]);
    const auto secondID = requestIDOf(messages[1]);
    EXPECT_FALSE(firstID.empty());
    EXPECT_FALSE(secondID.empty());
    EXPECT_NE(firstID, secondID);

    s.f.server->ascSetup().resolve(p1, true);
    ASSERT_TRUE(spinUntil([&] { return clock.pendingAlarmCount() == 1; }));
    clock.advance(std::chrono::seconds(2));
    EXPECT_EQ(linkedAppOf(second.finish()), (Tool::ASCAppInfo { "com.example.app", "6400000001" }));
    EXPECT_EQ(s.transcript(), std::vector<std::string> { withdrawal });
}

TEST(AppStoreConnectSetup, SignOutAnswersEveryPendingRequestNoAndAStopTakesItsPromptAway)
{
    ASCFixture s;
    s.signing = { keylessSigning };
    s.subscribe("p2");
    RunningSetup one(*s.f.server, "p1");
    RunningSetup two(*s.f.server, "p2");
    ASSERT_TRUE(spinUntil([&] { return s.f.server->ascSetup().pendingSetupCount() == 2; }));
    s.f.server->ascSetup().cancelPending();
    EXPECT_EQ(s.f.server->ascSetup().pendingSetupCount(), 0u);
    EXPECT_TRUE(isNotConfigured(one.finish()));
    EXPECT_TRUE(isNotConfigured(two.finish()));
    // Each project's subscriber saw its prompt come and go.
    auto messages = s.transcript();
    std::sort(messages.begin(), messages.end());
    ASSERT_EQ(messages.size(), 4u);
    EXPECT_EQ(messages[2], withdrawal);
    EXPECT_EQ(messages[3], withdrawal);


    // A stop ends the flow as stopped, whether it waits for the user or for the key, and takes
    // its prompt away.
    ManualClock clock;
    Clock::Override useClock(clock);
    for (const bool approve : { false, true }) {
        SCOPED_TRACE(approve ? "waiting for the key" : "waiting for the user");
        std::stop_source stop;
        RunningSetup stopped(*s.f.server, "p1", stop.get_token());
        ASSERT_TRUE(spinUntil([&] { return s.f.server->ascSetup().hasPendingSetup(AgentProject::ID("p1")); }));
        if (approve) {
            s.f.server->ascSetup().resolve(AgentProject::ID("p1"), true);
            ASSERT_TRUE(spinUntil([&] { return clock.pendingAlarmCount() == 1; }));
        }
        stop.request_stop();
        EXPECT_THROW(stopped.finish(), CancelledError);
        EXPECT_EQ(s.f.server->ascSetup().pendingSetupCount(), 0u);
        EXPECT_EQ(clock.pendingAlarmCount(), 0u);
        messages = s.transcript();
        ASSERT_EQ(messages.size(), 2u);
        EXPECT_FALSE(requestIDOf(messages[0]).empty());
        EXPECT_EQ(messages[1], withdrawal);
    }
}

} // namespace
} // namespace vorlix
