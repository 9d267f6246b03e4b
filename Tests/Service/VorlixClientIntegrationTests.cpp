/*
 * Runs the client through sign-in, restart, environment switch and account deletion against a
 * local HTTP server and a secret store started for each test. A test queues the server's answers
 * first, then makes the calls and checks the recorded requests by index, the stored session and
 * the analytics events. Clients created one after another in a test share the same stored session,
 * which is how a restart is played out. Requests from all of them land in one list, so an index
 * such as 1 counts from the start of the test, with the sign-in at 0.
 */
#include "Service/Session/KeychainHelper.h"
#include "Service/Session/Session.h"

#include "Platform/Analytics/AnalyticsSDK.h"
#include "Support/AwaitTask.h"
#include "Support/HttpTestServer.h"
#include "Support/SecretServiceHarness.h"

#include "SessionTestsSupport.h"

#include <gtest/gtest.h>

#include <fstream>

namespace vorlix::vorlixClientIntegrationTests {

using namespace vorlix;
using namespace vorlix::test;

namespace {

// Also the text that the event file and the log are searched for, so it must not occur in ordinary
// messages.
constexpr const char* token = "tok-9f1c2e";

// Pass another `sessionToken` when a test has to tell two sessions apart; the leak checks look for
// the default one only.
std::string authAnswer(const std::string& userID, const std::string& sessionToken = token)
{
    return JSON({ { "user", userJSON(userID) }, { "session_token", sessionToken } }).dump();
}

// The file holds one JSON object per line, and the types come back in the order they were written.
// A file that doesn't exist yields an empty list, so tests may remove it to start afresh.
std::vector<std::string> analyticsEventTypes()
{
    std::vector<std::string> types;
    std::ifstream file(AnalyticsSDK::defaultEventsFile());
    for (std::string line; std::getline(file, line);) {
        // Whatever is recorded, the session token is not.
        EXPECT_EQ(line.find(token), std::string::npos) << line;
        types.push_back(JSON::parse(line)["event_type"]);
    }
    return types;
}

// Asks the keychain itself, which lets a test check the client's `hasStoredSession` against what
// is really there.
bool storedSessionExists()
{
    return KeychainHelper::itemExists(KeychainSessionPersistor::account, KeychainSessionPersistor::service);
}

// The order of the members matters: `m_environment` is built from the port of `m_server`, so the
// server has to be declared before it.
class VorlixClientIntegration : public ::testing::Test {
protected:
    std::unique_ptr<SecretServiceHarness> m_keyring = SecretServiceHarness::start();
    HttpTestServer m_server;
    VorlixClientEnvironment m_environment = VorlixClientEnvironment::makeLocal(m_server.port());
    Logger::Capture m_log;

    // Runs after the test body has ended and its clients are destroyed, so messages logged while
    // they shut down are searched too.
    void TearDown() override
    {
        for (const auto& record : m_log.records())
            EXPECT_EQ(record.message.find(token), std::string::npos) << record.message;
    }

    // Signs a client in through the browser hand-off, as the application does.
    void signIn(VorlixClient& client, const std::string& userID = "u1")
    {
        // Uses up one answer and one request. Tests that call this find their own first request at
        // index 1.
        m_server.enqueue(HttpResponse::json(200, authAnswer(userID)));
        awaitTask(client.exchangeHandoffCode("code", "verifier"));
        // A failed ASSERT in a helper leaves just the helper, so the calling test carries on after
        // it.
        ASSERT_NE(client.session(), nullptr);
    }
};

} // namespace

// Four ways of signing in, one expected result: a single POST without a token, one session change,
// and the session stored with its environment. Bodies are compared as whole objects, so an
// optional Apple field that isn't set must be absent and not null.
TEST_F(VorlixClientIntegration, EachSignInCallMakesTheSessionAndStoresIt)
{
    using Call = std::function<Task<>(VorlixClient&)>;
    struct Case {
        const char* name;
        Call call;
        const char* path;
        JSON body;
    };
    const Case cases[] = {
        { "e-mail code",
            [](VorlixClient& c) { return c.confirmVerificationCode(VerificationCodeID("code-1"), "123456"); },
            "/users/confirm-verification-code", { { "code_id", "code-1" }, { "verification_code", "123456" } } },
        { "Apple, optional fields left out",
            [](VorlixClient& c) { return c.signInWithApple("identity", "client", std::nullopt, "a@b.c", std::nullopt, std::nullopt); },
            "/users/sign-in-with-apple", { { "identity_token", "identity" }, { "client_id", "client" }, { "email", "a@b.c" } } },
        { "Google", [](VorlixClient& c) { return c.signInWithGoogle("id-token", "client"); }, "/users/sign-in-with-google-token",
            { { "id_token", "id-token" }, { "client_id", "client" } } },
        { "browser hand-off", [](VorlixClient& c) { return c.exchangeHandoffCode("code", "verifier"); }, "/users/handoff-codes/exchange",
            { { "code", "code" }, { "code_verifier", "verifier" } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one keyring and one event file. Without this clean-up, the session
        // stored by the previous case would still be there when the new client is created, and its
        // events would be counted again.
        KeychainHelper::deleteItem(KeychainSessionPersistor::account, KeychainSessionPersistor::service);
        std::filesystem::remove(AnalyticsSDK::defaultEventsFile());
        // The server keeps its requests across cases, so each case finds its own at the count
        // taken here.
        const auto before = m_server.requestCount();
        VorlixClient client(m_environment, AnalyticsProduct::vorlix);
        std::size_t sessionChanges = 0;
        const auto watch = client.sessionChanges().observe([&](auto) { ++sessionChanges; });
        m_server.enqueue(HttpResponse::json(200, authAnswer("u7")));
        awaitTask(c.call(client));

        ASSERT_EQ(m_server.requestCount(), before + 1);
        const HttpRequest& request = m_server.request(before);
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.target, c.path);
        EXPECT_EQ(JSON::parse(request.body), c.body);
        EXPECT_FALSE(request.header("Authorization"));

        ASSERT_NE(client.session(), nullptr);
        EXPECT_EQ(sessionChanges, 1u);
        EXPECT_EQ(client.session()->user().id.base, "u7");
        EXPECT_EQ(client.session()->apiClient().token(), token);
        EXPECT_EQ(client.session()->apiClient().environment(), m_environment);
        EXPECT_TRUE(client.hasStoredSession());
        EXPECT_FALSE(client.needsSignIn());
        const auto stored = m_keyring->lookUpWithSecretTool("app.vorlix.vorlix", "sessionToken");
        ASSERT_TRUE(stored);
        // Decoded before comparing, so the order of keys in the stored text doesn't matter.
        EXPECT_EQ(JSONDecoder().decode<PersistedSessionData>(*stored), (PersistedSessionData { m_environment, token }));
        EXPECT_EQ(analyticsEventTypes(), (std::vector<std::string> { "$identify", "[Authentication] Logged In" }));
    }
}

// Asking for a code neither creates nor stores a session. The rejected exchange must leave the
// client as it was: no session, nothing stored, sign-in still needed.
TEST_F(VorlixClientIntegration, RequestingACodeChangesNothingAndAFailedSignInStoresNothing)
{
    VorlixClient client(m_environment, AnalyticsProduct::vorlix);
    m_server.enqueue(HttpResponse::json(200, R"({"code_id":"c-9"})"));
    EXPECT_EQ(awaitTask(client.requestVerificationCode("a@b.c")), VerificationCodeID("c-9"));
    EXPECT_EQ(JSON::parse(m_server.request(0).body), JSON({ { "email", "a@b.c" } }));

    m_server.enqueue(HttpResponse::json(401, R"({"message":"Code expired"})"));
    EXPECT_THROW(awaitTask(client.exchangeHandoffCode("code", "verifier")), VorlixClientError);
    EXPECT_EQ(client.session(), nullptr);
    EXPECT_FALSE(storedSessionExists());
    EXPECT_FALSE(client.hasStoredSession());
    EXPECT_TRUE(client.needsSignIn());
}

TEST_F(VorlixClientIntegration, ARestartRestoresTheStoredSessionWithOneRequestForOverlappingCallers)
{
    {
        // The block ends the first client's life, while the stored session outlives it. Its events
        // are removed afterwards, so the list checked at the end belongs to the second run alone.
        VorlixClient first(m_environment, AnalyticsProduct::vorlix);
        signIn(first);
    }
    std::filesystem::remove(AnalyticsSDK::defaultEventsFile());
    // A new run starts in production and learns the environment from the keychain.
    VorlixClient client(VorlixClientEnvironment::production, AnalyticsProduct::vorlix);
    EXPECT_TRUE(client.hasStoredSession());
    EXPECT_FALSE(client.needsSignIn());

    HttpResponse held = HttpResponse::json(200, JSON({ { "user", userJSON("u1") } }).dump());
    // Holding the answer back keeps the first restore unfinished while the second is called, which
    // makes the overlap certain and not a matter of timing. Both calls start work without being
    // awaited, as `isRestoring` and the held request show.
    held.hold = HttpResponse::Hold::BeforeHead;
    m_server.enqueue(held);
    auto one = client.restoreSession();
    auto two = client.restoreSession();
    EXPECT_TRUE(client.isRestoring());
    ASSERT_TRUE(spinUntil([&] { return m_server.heldCount() == 1; }));
    m_server.releaseHeld();
    awaitTask(std::move(one));
    awaitTask(std::move(two));

    // One request from the sign-in and one shared by both restores. A third would mean that the
    // second caller had asked for itself.
    ASSERT_EQ(m_server.requestCount(), 2u);
    const HttpRequest& me = m_server.request(1);
    EXPECT_EQ(me.method, "GET");
    EXPECT_EQ(me.target, "/users/me");
    EXPECT_EQ(me.header("Authorization"), std::string("Bearer ") + token);
    ASSERT_NE(client.session(), nullptr);
    EXPECT_EQ(client.session()->apiClient().token(), token);
    // The client was created for production; after the restore it has the environment that was
    // stored with the token.
    EXPECT_EQ(client.environment(), m_environment);
    EXPECT_FALSE(client.isRestoring());
    EXPECT_EQ(analyticsEventTypes(), (std::vector<std::string> { "$identify", "[Authentication] Restored Session" }));
}

// The restore is answered last but must not win: its late answer for u1 is dropped in favour of
// the sign-in for u2.
TEST_F(VorlixClientIntegration, ASignInWhileTheStoredSessionIsCheckedKeepsTheNewerSession)
{
    {
        VorlixClient first(m_environment, AnalyticsProduct::vorlix);
        signIn(first);
    }
    VorlixClient client(m_environment, AnalyticsProduct::vorlix);
    HttpResponse held = HttpResponse::json(200, JSON({ { "user", userJSON("u1") } }).dump());
    held.hold = HttpResponse::Hold::BeforeHead;
    m_server.enqueue(held);
    auto restoring = client.restoreSession();
    // Waits until the restore has taken the held answer. Queuing the sign-in's answer and sending
    // its request earlier could let the two requests swap answers.
    ASSERT_TRUE(spinUntil([&] { return m_server.heldCount() == 1; }));

    m_server.enqueue(HttpResponse::json(200, authAnswer("u2", "tok-newer")));
    awaitTask(client.exchangeHandoffCode("code", "verifier"));
    ASSERT_NE(client.session(), nullptr);
    // Released only after the sign-in has finished, so the older answer is certain to arrive when
    // a newer session is already there.
    m_server.releaseHeld();
    awaitTask(std::move(restoring));

    ASSERT_NE(client.session(), nullptr);
    EXPECT_EQ(client.session()->apiClient().token(), "tok-newer");
    EXPECT_EQ(client.session()->user().id.base, "u2");
    EXPECT_FALSE(client.isRestoring());

    // With a session there, a later restore asks nothing and keeps it.
    const std::size_t requests = m_server.requestCount();
    awaitTask(client.restoreSession());
    EXPECT_EQ(m_server.requestCount(), requests);
    EXPECT_EQ(client.session()->apiClient().token(), "tok-newer");
}

// A server fault says nothing about the token, so the stored session stays and no new sign-in is
// asked for. Both callers share the one request and get the same error. The stored environment is
// taken over even though the restore failed: the client starts in staging and ends in
// `m_environment`.
TEST_F(VorlixClientIntegration, AFailedRestoreReachesEveryCallerAndKeepsTheStoredSession)
{
    {
        VorlixClient first(m_environment, AnalyticsProduct::vorlix);
        signIn(first);
    }
    VorlixClient client(VorlixClientEnvironment::staging, AnalyticsProduct::vorlix);
    HttpResponse held = HttpResponse::json(500, R"({"message":"Database unavailable","status":"error"})");
    held.hold = HttpResponse::Hold::BeforeHead;
    m_server.enqueue(held);
    auto one = client.restoreSession();
    auto two = client.restoreSession();
    ASSERT_TRUE(spinUntil([&] { return m_server.heldCount() == 1; }));
    m_server.releaseHeld();
    // The loop goes over pointers because the elements of a braced list are const, and a task has
    // to be moved to be awaited.
    for (auto* task : { &one, &two }) {
        try {
            awaitTask(std::move(*task));
            ADD_FAILURE() << "the restore succeeded";
        } catch (const VorlixClientError& error) {
            EXPECT_EQ(error, VorlixClientError::serverError("Database unavailable")) << error.description();
        }
    }
    EXPECT_EQ(m_server.requestCount(), 2u);
    EXPECT_EQ(client.session(), nullptr);
    EXPECT_FALSE(client.isRestoring());
    EXPECT_TRUE(client.hasStoredSession());
    EXPECT_FALSE(client.needsSignIn());
    EXPECT_EQ(client.environment(), m_environment);

    // Another try asks again; forgetting it leaves nothing stored.
    m_server.enqueue(HttpResponse::json(200, JSON({ { "user", userJSON("u1") } }).dump()));
    // The failed attempt isn't remembered: this call sends a request of its own and takes the
    // answer queued above.
    awaitTask(client.restoreSession());
    EXPECT_NE(client.session(), nullptr);
}

TEST_F(VorlixClientIntegration, RestoreWithNothingStoredSendsNothing)
{
    VorlixClient client(m_environment, AnalyticsProduct::vorlix);
    EXPECT_TRUE(client.needsSignIn());
    awaitTask(client.restoreSession());
    EXPECT_EQ(m_server.requestCount(), 0u);
    EXPECT_FALSE(client.isRestoring());
    EXPECT_EQ(client.session(), nullptr);

    // Nor after a stored session was forgotten.
    {
        VorlixClient first(m_environment, AnalyticsProduct::vorlix);
        signIn(first);
    }
    VorlixClient next(m_environment, AnalyticsProduct::vorlix);
    // Cleared through a client that has no session open, so this covers forgetting a session that
    // was stored but not restored.
    next.clearStoredSession();
    EXPECT_FALSE(next.hasStoredSession());
    awaitTask(next.restoreSession());
    // The one request is the sign-in's own; the restore added none.
    EXPECT_EQ(m_server.requestCount(), 1u);
}

TEST_F(VorlixClientIntegration, SwitchingEnvironmentSignsOutAndTellsTheOldServiceWithTheOldToken)
{
    // A second server makes it visible where the logout goes: it must receive nothing.
    HttpTestServer other;
    VorlixClient client(m_environment, AnalyticsProduct::vorlix);
    signIn(client);
    // Puts a project into the cache and writes it out, so that there is a file whose removal can
    // be checked.
    client.session()->store({}, {}, { project("P1") });
    awaitTask(client.session()->saveProjectCache());
    // Copied while the session exists; the cache is reached through the session, which is gone
    // after the switch.
    const auto cacheFile = client.session()->projectCache()->fileURL();
    ASSERT_TRUE(std::filesystem::exists(cacheFile));

    // Writing the same environment again changes nothing.
    std::size_t environmentChanges = 0;
    const auto watch = client.environmentChanges().observe([&](auto) { ++environmentChanges; });
    client.setEnvironment(m_environment);
    EXPECT_EQ(environmentChanges, 0u);
    ASSERT_NE(client.session(), nullptr);

    // The logout is answered with an error on purpose: signing out locally must not depend on what
    // the old service says.
    m_server.enqueue(HttpResponse::json(500, R"({"message":"ignored"})"));
    // All local effects are complete when this returns, so they are checked at once. The logout
    // request is sent in the background, which is why its arrival is waited for further down.
    client.setEnvironment(VorlixClientEnvironment::makeLocal(other.port()));
    EXPECT_EQ(environmentChanges, 1u);
    EXPECT_EQ(client.session(), nullptr);
    EXPECT_FALSE(std::filesystem::exists(cacheFile));
    EXPECT_FALSE(storedSessionExists());
    EXPECT_FALSE(client.hasStoredSession());
    EXPECT_TRUE(client.needsSignIn());
    EXPECT_EQ(analyticsEventTypes().back(), "[Authentication] Logged Out");

    ASSERT_TRUE(spinUntil([&] { return m_server.requestCount() == 2; }));
    const HttpRequest& logout = m_server.request(1);
    EXPECT_EQ(logout.method, "POST");
    EXPECT_EQ(logout.target, "/users/logout");
    EXPECT_EQ(logout.body, "{}");
    // The session is already gone by now, so the request must have kept the old token and
    // environment for itself.
    EXPECT_EQ(logout.header("Authorization"), std::string("Bearer ") + token);
    EXPECT_EQ(other.requestCount(), 0u);

    // Signed out, another sign-out does nothing.
    client.signOut();
    const auto events = analyticsEventTypes();
    EXPECT_EQ(std::count(events.begin(), events.end(), "[Authentication] Logged Out"), 1);
}

// Launch information needs a build number, and without one the call fails before anything is sent.
// A shared project's name has to stay a single path segment.
TEST_F(VorlixClientIntegration, LaunchInformationNeedsTheBundleAndSharedProjectsGoByOneSegment)
{
    VorlixClient client(m_environment, AnalyticsProduct::vorlix);
    {
        const BundleInfo::Override bundle(BundleInfo { "app.vorlix.vorlix", "1.4.2", std::nullopt });
        try {
            awaitTask(client.fetchLaunchInfo());
            ADD_FAILURE() << "fetched without a build number";
        } catch (const VorlixClientError& error) {
            EXPECT_EQ(error.errorCase(), VorlixClientError::Case::missingPlatformInfo);
        }
        EXPECT_EQ(m_server.requestCount(), 0u);
    }

    m_server.enqueue(HttpResponse::json(200, R"({"identifier":"a/b","code":"c","icon_symbol":"s","accent_color":"a",
        "foreground_color":"f","background_color":"b","project_name":"Shared"})"));
    EXPECT_EQ(awaitTask(client.goRecord("a/b?x")).projectName, "Shared");
    // The slash and the question mark are percent-encoded: a/b?x becomes a%2Fb%3Fx. Left as they
    // are, they would start a new segment and a query.
    EXPECT_EQ(m_server.request(0).target, "/go/a%2Fb%3Fx");
    EXPECT_FALSE(m_server.request(0).header("Authorization"));
    // Escaping doesn't help with these: dot segments are resolved away and an empty one names
    // nothing. They are refused before sending, so the count stays at 1.
    for (const char* refused : { "..", ".", "" }) {
        EXPECT_THROW(awaitTask(client.goRecord(refused)), VorlixClientError) << refused;
    }
    EXPECT_EQ(m_server.requestCount(), 1u);
}

// The account must be deleted on the server before anything local is given up. When the server
// refuses, the session, the stored item and the last event stay as they were.
TEST_F(VorlixClientIntegration, DeletingTheAccountSignsOutThenRecordsIt)
{
    VorlixClient client(m_environment, AnalyticsProduct::vorlix);
    signIn(client);
    m_server.enqueue(HttpResponse::json(500, R"({"message":"try later","status":"error"})"));
    EXPECT_THROW(awaitTask(client.session()->deleteAccount()), VorlixClientError);
    ASSERT_NE(client.session(), nullptr);
    EXPECT_TRUE(storedSessionExists());
    EXPECT_EQ(analyticsEventTypes().back(), "[Authentication] Logged In");

    m_server.enqueue(HttpResponse::json(200, "{}"));
    // The second answer is for the logout that follows a successful deletion. The requests are
    // then 0 for the sign-in, 1 for the refused deletion, 2 for the accepted one and 3 for the
    // logout.
    m_server.enqueue(HttpResponse::json(200, "{}"));
    awaitTask(client.session()->deleteAccount());
    EXPECT_EQ(m_server.request(2).method, "DELETE");
    EXPECT_EQ(m_server.request(2).target, "/users/me");
    EXPECT_EQ(client.session(), nullptr);
    EXPECT_FALSE(storedSessionExists());
    const auto events = analyticsEventTypes();
    // Must stop the test when it fails: the line below subtracts 2 from an unsigned size, which
    // would wrap around for a shorter list.
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[events.size() - 2], "[Authentication] Logged Out");
    EXPECT_EQ(events.back(), "[Authentication] Deleted Account");
    ASSERT_TRUE(spinUntil([&] { return m_server.requestCount() == 4; }));
    EXPECT_EQ(m_server.request(3).target, "/users/logout");
}

} // namespace vorlix::vorlixClientIntegrationTests
