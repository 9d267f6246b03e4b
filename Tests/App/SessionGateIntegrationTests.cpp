// The session gate and restore views offscreen, against a service played by a test server and
// a private Secret Service holding the stored session.
#include "App/Home/HomeWindowContent.h"
#include "App/SignIn/SessionContent.h"
#include "App/SignIn/SessionRestoreView.h"
#include "App/SignIn/WelcomeScreen.h"

#include "Base/JSON/JSONCodec.h"
#include "Service/Session/KeychainSessionPersistor.h"
#include "Service/Session/Session.h"
#include "Support/AppServer/Settle.h"
#include "Support/AwaitTask.h"
#include "Support/HttpTestServer.h"
#include "Support/ScriptedPresenter.h"
#include "Support/SecretServiceHarness.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <deque>

namespace vorlix {
namespace {

using test::awaitTask;
using test::spinUntil;

// The exchange route hands this out at every sign-in, so it is the token of any session these
// tests store.
constexpr const char* storedToken = "tok-stored-41aa";

JSON serviceUser(const std::string& id)
{
    return { { "id", id }, { "email", id + "@example.com" }, { "instructions", "" } };
}

// Each test plays one run of the application against a scripted service. `storeSession()` stands
// for the run before it, and what passes between the two is the keyring entry. Tests set the
// answers first, then show a view and compare its state with the requests the service counted.
class SessionGate : public ::testing::Test {
protected:
    // Declared first, so the Secret Service is up before a test makes a client and is still there
    // when the other members are destroyed.
    std::unique_ptr<test::SecretServiceHarness> m_keyring = test::SecretServiceHarness::start();
    test::HttpTestServer m_service;
    // Its initializer asks `m_service` for the port, so it has to stay declared after it.
    VorlixClientEnvironment m_environment = VorlixClientEnvironment::makeLocal(m_service.port());
    // The answers to "users/me", in order; the last one stays.
    std::deque<test::HttpResponse> m_meAnswers { test::HttpResponse::json(200, JSON({ { "user", serviceUser("u1") } }).dump()) };
    // Fails unless a test changes it, which is what lets the restore test show that a failed
    // project refresh stays silent.
    test::HttpResponse m_projectsAnswer = test::HttpResponse::json(500, R"({"message":"projects are down","status":"error"})");

    void SetUp() override
    {
        // The handler reads the members at each request, so a test may replace the answers after
        // SetUp, even between two requests.
        m_service.setHandler([this](const test::HttpRequest& request) {
            if (request.path == "/users/handoff-codes/exchange")
                return test::HttpResponse::json(200, JSON({ { "user", serviceUser("u1") }, { "session_token", storedToken } }).dump());
            if (request.path == "/users/me") {
                // Copied before the pop, which destroys the front element. With two answers
                // queued, the first request takes the first and the second stays for all later
                // ones. The queue must never be empty, since `front()` would then be undefined.
                test::HttpResponse answer = m_meAnswers.front();
                if (m_meAnswers.size() > 1)
                    m_meAnswers.pop_front();
                return answer;
            }
            if (request.path == "/projects")
                return m_projectsAnswer;
            return test::HttpResponse::json(404, R"({"message":"Not found"})");
        });
    }

    // Waits until the exchange is over, so the session can be checked on the next line. It adds a
    // request of its own to the service's total count.
    void signIn(VorlixClient& client) { awaitTask(client.exchangeHandoffCode("code", "verifier")); }

    // What an earlier run left behind.
    void storeSession()
    {
        // This client ends with the function, so a client the test makes afterwards has only the
        // keyring to find the session in.
        VorlixClient earlier(m_environment, AnalyticsProduct::vorlix);
        signIn(earlier);
        // Looks with a separate tool, so the entry is known to have reached the Secret Service and
        // not just the client's memory.
        ASSERT_TRUE(m_keyring->lookUpWithSecretTool(std::string(KeychainSessionPersistor::service), std::string(KeychainSessionPersistor::account)));
    }

    std::size_t requestsTo(const std::string& path) const
    {
        // Counts one path exactly. Tests that call `storeSession()` need this, because the total
        // also includes its exchange.
        std::size_t count = 0;
        for (const auto& request : m_service.requests())
            count += request.path == path;
        return count;
    }

    static bool showsText(const QWidget& view, const QString& text)
    {
        // A label counts only if it is visible, which in Qt needs every ancestor shown too. Tests
        // therefore show the view first, and a label left on a hidden page is not found.
        for (const auto* label : view.findChildren<QLabel*>())
            if (label->text() == text && label->isVisible())
                return true;
        return false;
    }
};

// Reads the session from around itself, as views inside the content do.
class SessionReader : public QWidget {
public:
    // Passes nothing but itself: the session is found from the widget's place inside the content,
    // so the reader has to be parented into it.
    VorlixClient::Session* read() const { return SessionContent::session(this); }
};

// Sign-in and sign-out are checked without spinning the event loop in between, so the gate has to
// switch its content directly when the session changes.
TEST_F(SessionGate, SessionContentShowsItsContentOnlyWithASessionAndFollowsSignInAndOut)
{
    VorlixClient client(m_environment, AnalyticsProduct::vorlix);
    std::vector<VorlixClient::Session*> builtFor;
    SessionReader* reader = nullptr;
    // Records each session it is called with, which shows both how often content is built and for
    // which session.
    SessionContent gate(client, [&](VorlixClient::Session& session) {
        builtFor.push_back(&session);
        auto content = std::make_unique<QWidget>();
        reader = new SessionReader();
        // The parent owns the reader from here on. The outer pointer is only borrowed and is not
        // used again after sign-out.
        reader->setParent(content.get());
        return content;
    });
    gate.show();
    EXPECT_TRUE(builtFor.empty());
    EXPECT_TRUE(showsText(gate, "Not signed in"));
    const auto* symbol = gate.findChild<QLabel*>("content-unavailable-symbol");
    ASSERT_TRUE(symbol);
    EXPECT_EQ(symbol->accessibleName(), "person.slash");
    // The placeholder sits inside the gate as well, yet a lookup from it has to give null instead
    // of a stale session.
    EXPECT_EQ(SessionContent::session(gate.shown()), nullptr);

    signIn(client);
    ASSERT_EQ(builtFor.size(), 1u);
    // Compares addresses: the builder gets the client's own session object, not a copy.
    EXPECT_EQ(builtFor[0], client.session());
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->read(), client.session());
    EXPECT_FALSE(showsText(gate, "Not signed in"));

    client.signOut();
    EXPECT_TRUE(showsText(gate, "Not signed in"));
    EXPECT_EQ(SessionContent::session(gate.shown()), nullptr);
    // Still one: signing out shows the placeholder and does not call the builder.
    EXPECT_EQ(builtFor.size(), 1u);
    test::settle();
}

TEST_F(SessionGate, ARestoreViewWithASessionAlreadyPresentAsksTheServiceNothing)
{
    VorlixClient client(m_environment, AnalyticsProduct::vorlix);
    signIn(client);
    // Taken after sign-in, whose exchange is already counted, so any increase would come from the
    // view.
    const std::size_t before = m_service.requestCount();
    SessionRestoreView view(client, [] { return std::make_unique<QLabel>("content"); });
    view.show();
    test::settle();
    EXPECT_FALSE(view.isRestoring());
    EXPECT_EQ(m_service.requestCount(), before);
    EXPECT_TRUE(showsText(view, "content"));
}

TEST_F(SessionGate, WithNothingStoredTheRestoreEndsAtOnceWithoutARefresh)
{
    VorlixClient client(m_environment, AnalyticsProduct::vorlix);
    SessionRestoreView view(client, [] { return std::make_unique<QLabel>("content"); });
    view.show();
    // Checked before any events are processed: with an empty keyring the restore has to be over by
    // the time `show()` returns. The request count after settling then rules out a late one.
    EXPECT_FALSE(view.isRestoring());
    test::settle();
    EXPECT_EQ(m_service.requestCount(), 0u);
    EXPECT_FALSE(view.errorText());
    EXPECT_TRUE(showsText(view, "content"));
}

TEST_F(SessionGate, ARestoredSessionRefreshesItsProjectsAndAFailedRefreshIsSilent)
{
    storeSession();
    VorlixClient client(m_environment, AnalyticsProduct::vorlix);
    SessionRestoreView view(client, [] { return std::make_unique<QLabel>("content"); });
    view.show();
    // The counts below are read without further waiting, so the view has to count as restoring
    // until the projects request has been made.
    ASSERT_TRUE(spinUntil([&] { return !view.isRestoring(); }));
    ASSERT_NE(client.session(), nullptr);
    EXPECT_EQ(requestsTo("/users/me"), 1u);
    EXPECT_EQ(requestsTo("/projects"), 1u);
    // The projects answer was a 500, yet the session stays and no error is shown: only a failed
    // "users/me" makes the restore itself fail.
    EXPECT_FALSE(view.errorText());
    EXPECT_TRUE(showsText(view, "content"));
}

TEST_F(SessionGate, AFailedRestoreOffersRetryWhichShowsTheContentAtOnceAndTheNewError)
{
    storeSession();
    // Replaces the fixture's successful answer. The first attempt takes this one, which is then
    // dropped because a second follows.
    m_meAnswers = { test::HttpResponse::json(500, R"({"message":"restore is down","status":"error"})") };
    test::HttpResponse second = test::HttpResponse::json(500, R"({"message":"still down","status":"error"})");
    // Held back before anything is sent, so the test can look at the view while the retry is still
    // under way.
    second.hold = test::HttpResponse::Hold::BeforeHead;
    m_meAnswers.push_back(second);

    VorlixClient client(m_environment, AnalyticsProduct::vorlix);
    SessionRestoreView view(client, [] { return std::make_unique<QLabel>("content"); });
    view.show();
    ASSERT_TRUE(spinUntil([&] { return view.errorText().has_value(); }));
    EXPECT_EQ(view.errorText(), "Server error: restore is down");
    EXPECT_TRUE(showsText(view, "Failed to restore session."));
    EXPECT_TRUE(showsText(view, "Server error: restore is down"));
    EXPECT_FALSE(showsText(view, "content"));

    auto* retry = view.findChild<QPushButton*>("retry-restore-button");
    ASSERT_TRUE(retry);
    QTest::mouseClick(retry, Qt::LeftButton);
    // The content is back while the second restore still waits for its answer.
    EXPECT_FALSE(view.errorText());
    EXPECT_TRUE(showsText(view, "content"));
    // Waits until the request has arrived and is held, since releasing earlier would find nothing
    // to release.
    ASSERT_TRUE(spinUntil([&] { return m_service.heldCount() == 1; }));
    EXPECT_TRUE(view.isRestoring());
    m_service.releaseHeld();
    ASSERT_TRUE(spinUntil([&] { return view.errorText().has_value(); }));
    EXPECT_EQ(view.errorText(), "Server error: still down");
    EXPECT_TRUE(showsText(view, "Server error: still down"));
    EXPECT_EQ(requestsTo("/users/me"), 2u);
    // The project refresh follows a successful restore only, and both attempts failed.
    EXPECT_EQ(requestsTo("/projects"), 0u);
}

TEST_F(SessionGate, CancelForgetsTheStoredSessionAndRestoresNoMore)
{
    storeSession();
    // As the only answer it stays in place, so an unwanted second restore would be answered too
    // and show up in the count at the end.
    m_meAnswers = { test::HttpResponse::json(500, R"({"message":"restore is down","status":"error"})") };
    VorlixClient client(m_environment, AnalyticsProduct::vorlix);
    SessionRestoreView view(client, [] { return std::make_unique<QLabel>("content"); });
    view.show();
    ASSERT_TRUE(spinUntil([&] { return view.errorText().has_value(); }));
    auto* cancel = view.findChild<QPushButton*>("cancel-restore-button");
    ASSERT_TRUE(cancel);
    EXPECT_EQ(cancel->text(), "Cancel");
    QTest::mouseClick(cancel, Qt::LeftButton);
    EXPECT_FALSE(view.errorText());
    EXPECT_TRUE(showsText(view, "content"));
    // Looked up right after the click, so Cancel has to have removed the entry by the time its
    // handler returns.
    EXPECT_FALSE(m_keyring->lookUpWithSecretTool(std::string(KeychainSessionPersistor::service), std::string(KeychainSessionPersistor::account)));
    EXPECT_TRUE(client.needsSignIn());
    test::settle();
    EXPECT_FALSE(view.isRestoring());
    // One request, from the restore that failed. Cancel brings the content back as Retry does, but
    // starts no new attempt.
    EXPECT_EQ(requestsTo("/users/me"), 1u);
}

TEST_F(SessionGate, TheHomeWindowShowsSignInOrTheRestoreAsTheSessionComesAndGoes)
{
    storeSession();
    m_meAnswers = { test::HttpResponse::json(500, R"({"message":"restore is down","status":"error"})") };
    VorlixClient client(m_environment, AnalyticsProduct::vorlix);
    // Tells the window whether the stored session has been read. Until it turns true, neither the
    // sign-in screen nor the restore view may appear, as either could be the wrong one.
    Observable<bool> read { false };
    HomeWindowContent home(client, std::make_shared<test::ScriptedPresenter>(), read);
    home.show();
    // Nothing is looked at before the stored session has been read.
    EXPECT_EQ(qobject_cast<WelcomeScreen*>(home.shown()), nullptr);
    EXPECT_EQ(qobject_cast<SessionRestoreView*>(home.shown()), nullptr);
    // This one is the exchange made by `storeSession()`; the window itself has asked for nothing
    // yet.
    EXPECT_EQ(m_service.requestCount(), 1u);

    read.set(true);
    auto* restore = qobject_cast<SessionRestoreView*>(home.shown());
    ASSERT_TRUE(restore);
    EXPECT_TRUE(restore->findChild<QWidget*>("large-progress"));
    ASSERT_TRUE(spinUntil([&] { return restore->errorText().has_value(); }));

    // Cancel leaves neither a session nor a stored one: the sign-in screen takes over, at its size.
    QTest::mouseClick(restore->findChild<QPushButton*>("cancel-restore-button"), Qt::LeftButton);
    // Fetched anew because the window has replaced its content; `restore` must not be used past
    // this point.
    auto* welcome = qobject_cast<WelcomeScreen*>(home.shown());
    ASSERT_TRUE(welcome);
    EXPECT_TRUE(welcome->isVisible());
    EXPECT_EQ(home.size(), QSize(WelcomeScreen::width, WelcomeScreen::height));
    // Qt::CustomizeWindowHint turns off the default title bar hints, so the close and minimize
    // buttons are there only if asked for.
    EXPECT_TRUE(home.windowFlags().testFlag(Qt::CustomizeWindowHint));
    EXPECT_FALSE(home.windowFlags().testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(home.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));

    // From here "users/me" succeeds, so the failure scripted above cannot return once the user
    // signs in.
    m_meAnswers = { test::HttpResponse::json(200, JSON({ { "user", serviceUser("u1") } }).dump()) };
    signIn(client);
    // Signing in leads to the restore view as well: it is what holds Home's content, and with a
    // session present it has nothing to restore.
    ASSERT_TRUE(qobject_cast<SessionRestoreView*>(home.shown()));
    // Changing the window flags of a shown widget hides it in Qt, so the window has to be shown
    // again after the switch.
    EXPECT_TRUE(home.isVisible());
    EXPECT_FALSE(home.windowFlags().testFlag(Qt::CustomizeWindowHint));
    EXPECT_GT(home.width(), WelcomeScreen::width);

    client.signOut();
    ASSERT_TRUE(qobject_cast<WelcomeScreen*>(home.shown()));
    test::settle();
}

} // namespace
} // namespace vorlix
