// The sign-in screen offscreen against a scripted presenter, with the service played by a test
// server and the session stored in a private Secret Service.
#include "App/SignIn/WelcomeScreen.h"

#include "Base/Core/Crypto.h"
#include "Base/JSON/JSONCodec.h"
#include "Base/Logging/Console.h"
#include "Service/Session/Session.h"
#include "Support/AppServer/Settle.h"
#include "Support/AwaitTask.h"
#include "Support/HttpTestServer.h"
#include "Support/ScriptedPresenter.h"
#include "Support/SecretServiceHarness.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <set>

namespace vorlix::signInIntegrationTests {
namespace {

using test::spinUntil;
using Case = WebAuthenticationSession::Error::Case;

// Used both in the canned exchange answer and in TearDown's scan of the logs, so the two keep
// looking at the same token when it changes.
constexpr const char* sessionToken = "tok-signin-8c21";
// 32 characters, as the service's handoff codes are.
constexpr const char* goodCode = "c0de0123456789abcdefghijklmnopqr";

// Encodes bytes as unpadded URL-safe base64, the form in which the address carries code_challenge:
// '+' becomes '-', '/' becomes '_' and the closing '=' signs go. A 32-byte SHA-256 digest makes 44
// characters ending in one '=', so 43 are left. Empty input gives an empty string.
std::string base64URL(const Data& bytes)
{
    std::string text = base64Encode(bytes);
    for (char& c : text)
        c = c == '+' ? '-' : c == '/' ? '_' : c;
    // The emptiness test has to come first, because back() on an empty string is undefined.
    while (!text.empty() && text.back() == '=')
        text.pop_back();
    return text;
}

// Gives each test its own service, client, presenter and screen. The members are built in the
// order written and destroyed in reverse, and several depend on an earlier one, so their order
// matters: the client needs the service's port, and the screen needs the client and the presenter.
class SignInScreen : public ::testing::Test {
protected:
    // First among the members, so the private keyring is up before the client is made and goes
    // away after it.
    std::unique_ptr<test::SecretServiceHarness> m_keyring = test::SecretServiceHarness::start();
    test::HttpTestServer m_service;
    VorlixClient m_client { VorlixClientEnvironment::makeLocal(m_service.port()), AnalyticsProduct::vorlix };
    // Shared by the test and the screens it makes. The shown list keeps growing when a test
    // replaces the screen, so checks compare it with an earlier count or read its last entry.
    std::shared_ptr<test::ScriptedPresenter> m_presenter = std::make_shared<test::ScriptedPresenter>();
    std::unique_ptr<WelcomeScreen> m_screen = std::make_unique<WelcomeScreen>(m_client, m_presenter);
    // How the exchange answers; the requests it got, as JSON.
    test::HttpResponse m_exchangeAnswer = test::HttpResponse::json(200,
        JSON({ { "user", { { "id", "u1" }, { "email", "u1@example.com" }, { "instructions", "" } } }, { "session_token", sessionToken } }).dump());
    // The handler from SetUp adds one parsed body per exchange request, in order of arrival.
    // TearDown takes the verifiers it looks for from here.
    std::vector<JSON> m_exchanges;
    Logger::Capture m_log;
    Console::Capture m_console;

    void SetUp() override
    {
        // The answer is read when a request arrives and returned as a copy, so a test may change
        // m_exchangeAnswer at any moment before the exchange it is meant for.
        m_service.setHandler([this](const test::HttpRequest& request) {
            if (request.path == "/users/handoff-codes/exchange") {
                m_exchanges.push_back(JSON::parse(request.body));
                return m_exchangeAnswer;
            }
            // Requests to other paths are answered but not recorded, so the size of m_exchanges
            // counts exchanges alone.
            return test::HttpResponse::json(404, R"({"message":"Not found"})");
        });
        // A child of a hidden window reports isVisible() as false, so the tests' visibility checks
        // need the screen on show.
        m_screen->show();
    }

    void TearDown() override
    {
        // Neither the code, the verifier nor the token reach a log or the console.
        std::set<std::string> secrets { sessionToken, goodCode };
        // An exchange without a verifier adds "-" to the set, so the scan then fails on any
        // captured line that has a hyphen.
        for (const auto& exchange : m_exchanges)
            secrets.insert(exchange.value("code_verifier", std::string("-")));
        for (const auto& secret : secrets) {
            EXPECT_FALSE(m_log.contains(secret)) << secret;
            for (const auto& line : m_console.lines())
                EXPECT_EQ(line.find(secret), std::string::npos) << line;
        }
        // The screen goes before settle(), which therefore runs while the client, presenter and
        // service still exist. A test may have dropped the screen already; reset() then does
        // nothing.
        m_screen.reset();
        test::settle();
    }

    // The buttons are looked up by object name on each call, not kept, so the helpers follow
    // m_screen when a test replaces it. They dereference m_screen and cannot be used once it is
    // reset.
    QPushButton* signInButton() const { return m_screen->findChild<QPushButton*>("sign-in-button"); }
    QPushButton* cancelButton() const { return m_screen->findChild<QPushButton*>("cancel-sign-in-button"); }
    QPushButton* tryAgainButton() const { return m_screen->findChild<QPushButton*>("try-again-button"); }

    void click(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

    // Starts an attempt and gives back its page's address.
    QUrl startAttempt()
    {
        const std::size_t before = m_presenter->shown.size();
        click(signInButton());
        // An EXPECT, because the ASSERT macros need a function returning void. If no page was
        // shown, the failure is recorded and the caller gets the previous attempt's address, or an
        // empty one.
        EXPECT_EQ(m_presenter->shown.size(), before + 1);
        return m_presenter->shown.empty() ? QUrl() : m_presenter->shown.back().url;
    }

    // The user closes the page on show, and signs in again.
    QUrl startAttemptAfterClosing()
    {
        // The button is disabled while the screen waits for the browser, so the open page has to
        // be closed before a click can start another attempt.
        m_presenter->close();
        return startAttempt();
    }

    // Gives the first "state" item, or an empty string if the address has none.
    static std::string stateOf(const QUrl& page) { return QUrlQuery(page).queryItemValue("state").toStdString(); }

    // The accessible name follows the screen's phase ("Sign in with browser", "Waiting for
    // browser…", "Signing in…"), which lets the tests read the phase from it.
    std::string label() const { return signInButton()->accessibleName().toStdString(); }
};

TEST_F(SignInScreen, TheSignInAddressHasExactlyFiveItemsAndEveryAttemptItsOwnStateAndChallenge)
{
    EXPECT_EQ(label(), "Sign in with browser");
    const QUrl first = startAttempt();
    const QString query = first.query(QUrl::FullyEncoded);
    // A local service's page is at the one address the app has from it: its API's.
    EXPECT_EQ(first.toString(QUrl::RemoveQuery).toStdString(), "http://localhost:" + std::to_string(m_service.port()) + "/authenticate");
    // Splitting the encoded query keeps the count honest: an '&' inside a value would stand as %26
    // and could not pass for a separator.
    const QStringList items = query.split('&');
    // Stops the test here on a wrong count, since the lines below index the list.
    ASSERT_EQ(items.size(), 5) << query.toStdString();
    EXPECT_EQ(items[0], "client_id=mac");
    EXPECT_EQ(items[1], "redirect_uri=vorlix://auth/callback");
    EXPECT_TRUE(items[2].startsWith("state="));
    EXPECT_TRUE(items[3].startsWith("code_challenge="));
    EXPECT_EQ(items[4], "code_challenge_method=S256");
    const std::string state = stateOf(first);
    EXPECT_EQ(state.size(), 36u);
    EXPECT_EQ(QString::fromStdString(state).toUpper().toStdString(), state);
    EXPECT_TRUE(m_presenter->shown.back().callback.isCustomScheme());
    EXPECT_EQ(m_presenter->shown.back().callback.scheme(), "vorlix");

    // Closing the page is the user's own choice: back to the start, with nothing to read.
    m_presenter->close();
    EXPECT_FALSE(m_screen->errorText());
    EXPECT_EQ(label(), "Sign in with browser");
    const QUrl second = startAttempt();
    EXPECT_NE(stateOf(second), state);
    EXPECT_NE(QUrlQuery(second).queryItemValue("code_challenge"), QUrlQuery(first).queryItemValue("code_challenge"));

    // The challenge is the digest of the verifier the exchange sends.
    m_presenter->navigate(QUrl(QString::fromStdString(std::string("vorlix://auth/callback?code=") + goodCode + "&state=" + stateOf(second))));
    ASSERT_TRUE(spinUntil([&] { return m_client.session() != nullptr; }));
    ASSERT_EQ(m_exchanges.size(), 1u);
    EXPECT_EQ(m_exchanges[0]["code"], goodCode);
    const std::string verifier = m_exchanges[0]["code_verifier"];
    EXPECT_EQ(verifier.size(), 43u);
    // S256 hashes the verifier's own text, not the bytes that text might decode to, so the string
    // is digested exactly as the exchange sent it.
    EXPECT_EQ(base64URL(sha256(dataFromString(verifier))), QUrlQuery(second).queryItemValue("code_challenge").toStdString());
    EXPECT_EQ(m_client.session()->user().id.base, "u1");
    EXPECT_FALSE(m_screen->isAuthenticating());
}

TEST_F(SignInScreen, AnEnvironmentWithAWebHostWaitsForItsHttpsCallback)
{
    // The switch comes after the screen was built, so the address must be made from the client's
    // environment at the click. No callback is delivered in this test, so no exchange is sent.
    m_client.setEnvironment(VorlixClientEnvironment::staging);
    const QUrl page = startAttempt();
    const std::string host = *VorlixClientEnvironment::staging.webHost();
    EXPECT_EQ(page.toString(QUrl::RemoveQuery).toStdString(), "https://" + host + "/authenticate");
    EXPECT_EQ(QUrlQuery(page).queryItemValue("redirect_uri", QUrl::FullyEncoded).toStdString(), "https://" + host + "/auth/callback");
    const auto& callback = m_presenter->shown.back().callback;
    EXPECT_FALSE(callback.isCustomScheme());
    EXPECT_EQ(callback.host(), host);
    EXPECT_EQ(callback.path(), "/auth/callback");
}

// Runs every row on a new screen with two attempts: the first supplies an outdated state and is
// closed, the second receives the row's callback. The row's ending then picks the checks.
TEST_F(SignInScreen, EachCallbackEndsInItsTextTheExchangeOrIdle)
{
    const std::string invalid = "Invalid authentication response. Please try again.";
    const std::string mismatch = "Authentication state mismatch. Please try again.";
    const std::string sessionError = "Authentication session error. If you have any old copies of Vorlix installed, please move them to the trash and try again.";
    // The first 31 characters of goodCode; with code33 it brackets the accepted length of 32 from
    // both sides.
    const std::string code31(goodCode, 31);
    const std::string code33 = std::string(goodCode) + "x";
    enum class Ending { text, exchange, idle };
    const struct {
        const char* name;
        // The query after "?"; STATE stands for the attempt's own state, OLD for the earlier one's.
        std::string query;
        // Chooses the branch of checks. The text field is read for Ending::text alone and
        // exchangedCode for Ending::exchange alone, so other rows leave them empty.
        Ending ending;
        std::string text {};
        std::string exchangedCode {};
    } cases[] = {
        { "31 characters", "code=" + code31 + "&state=STATE", Ending::text, invalid },
        { "32 characters", std::string("code=") + goodCode + "&state=STATE", Ending::exchange, {}, goodCode },
        { "33 characters", "code=" + code33 + "&state=STATE", Ending::text, invalid },
        { "two codes, the first counts", std::string("code=") + goodCode + "&code=" + code31 + "&state=STATE", Ending::exchange, {}, goodCode },
        { "two codes, the first is short", "code=" + code31 + "&code=" + goodCode + "&state=STATE", Ending::text, invalid },
        { "code without =", "code&state=STATE", Ending::text, invalid },
        { "empty code", "code=&state=STATE", Ending::text, invalid },
        { "no query", "", Ending::text, invalid },
        { "missing state", std::string("code=") + goodCode, Ending::text, invalid },
        { "empty state", std::string("code=") + goodCode + "&state=", Ending::text, invalid },
        { "another attempt's state", std::string("code=") + goodCode + "&state=OLD", Ending::text, mismatch },
        { "a changed state", std::string("code=") + goodCode + "&state=STATEx", Ending::text, mismatch },
        { "the session cannot start", "FAIL", Ending::text, sessionError },
        { "the browser closed", "CLOSE", Ending::idle },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // This screen is never shown, so the checks below use texts and isEnabled() and not
        // isVisible().
        m_screen = std::make_unique<WelcomeScreen>(m_client, m_presenter);
        // Drops the previous row's exchanges, so that an empty list or the first entry speaks for
        // this row.
        m_exchanges.clear();
        const std::string old = stateOf(startAttempt());
        const std::string state = stateOf(startAttemptAfterClosing());
        ASSERT_TRUE(m_screen->isWaitingForBrowser());
        // FAIL and CLOSE are not queries but stand for what the presenter does instead of
        // delivering a callback.
        if (c.query == "FAIL") {
            m_presenter->fail();
        } else if (c.query == "CLOSE") {
            m_presenter->close();
        } else {
            QString query = QString::fromStdString(c.query);
            // The match is case-sensitive, so the key "state=" stays as it is. With the state S,
            // "&state=STATEx" becomes "&state=Sx", one character too long, and must count as a
            // mismatch.
            query.replace("STATE", QString::fromStdString(state)).replace("OLD", QString::fromStdString(old));
            m_presenter->navigate(QUrl("vorlix://auth/callback" + (query.isEmpty() ? QString() : "?" + query)));
        }
        // Checked without spinning: the waiting phase has to end within the presenter's call
        // itself.
        EXPECT_FALSE(m_screen->isWaitingForBrowser());
        switch (c.ending) {
        case Ending::text:
            EXPECT_EQ(m_screen->errorText(), c.text);
            EXPECT_FALSE(m_screen->isAuthenticating());
            // Lets pending work run first, so that an exchange sent in spite of the error could
            // still show up in the list.
            test::settle();
            EXPECT_TRUE(m_exchanges.empty());
            break;
        case Ending::exchange:
            EXPECT_TRUE(m_screen->isAuthenticating());
            // The request is recorded before its answer reaches the screen, so the wait also
            // covers the end of the signing-in phase.
            ASSERT_TRUE(spinUntil([&] { return !m_exchanges.empty() && !m_screen->isAuthenticating(); }));
            EXPECT_EQ(m_exchanges[0]["code"], c.exchangedCode);
            EXPECT_FALSE(m_screen->errorText());
            ASSERT_NE(m_client.session(), nullptr);
            // Without this the next row's session check would be met by the session left from this
            // one.
            m_client.signOut();
            break;
        case Ending::idle:
            EXPECT_FALSE(m_screen->errorText());
            EXPECT_EQ(label(), "Sign in with browser");
            EXPECT_TRUE(signInButton()->isEnabled());
            break;
        }
    }
}

TEST_F(SignInScreen, AFailedExchangeShowsTheServiceErrorAndTryAgainBringsTheButtonBack)
{
    m_exchangeAnswer = test::HttpResponse::json(500, R"({"message":"The exchange is down","status":"error"})");
    const std::string state = stateOf(startAttempt());
    m_presenter->navigate(QUrl(QString::fromStdString(std::string("vorlix://auth/callback?code=") + goodCode + "&state=" + state)));
    ASSERT_TRUE(spinUntil([&] { return m_screen->errorText().has_value(); }));
    EXPECT_EQ(m_screen->errorText(), "Server error: The exchange is down");
    const auto* description = m_screen->findChild<QLabel*>("authentication-error-description");
    ASSERT_TRUE(description);
    EXPECT_TRUE(description->isVisible());
    EXPECT_EQ(description->text().toStdString(), "Server error: The exchange is down");
    // A failure hides the sign-in button and does not merely disable it.
    EXPECT_FALSE(signInButton()->isVisible());
    EXPECT_EQ(m_client.session(), nullptr);

    // "Try Again" only takes the failure away; nothing starts until the next click.
    click(tryAgainButton());
    EXPECT_FALSE(m_screen->errorText());
    EXPECT_TRUE(signInButton()->isVisible());
    EXPECT_TRUE(signInButton()->isEnabled());
    EXPECT_EQ(label(), "Sign in with browser");
    EXPECT_EQ(m_presenter->shown.size(), 1u);
    startAttempt();
    EXPECT_EQ(m_presenter->shown.size(), 2u);
}

TEST_F(SignInScreen, WaitingAndSigningInDisableTheButtonAndReturn)
{
    // Holds back the otherwise successful answer until releaseHeld(), which keeps the screen in
    // "Signing in…" long enough to be examined.
    m_exchangeAnswer.hold = test::HttpResponse::Hold::BeforeHead;
    const std::string state = stateOf(startAttempt());
    EXPECT_EQ(label(), "Waiting for browser…");
    EXPECT_FALSE(signInButton()->isEnabled());
    EXPECT_TRUE(cancelButton()->isVisible());
    // Sent to the screen, not to a button. The same key starts an attempt when the screen is idle,
    // as the end of this test shows, so an unchanged page count means it was ignored.
    QTest::keyClick(m_screen.get(), Qt::Key_Return);
    EXPECT_EQ(m_presenter->shown.size(), 1u);

    m_presenter->navigate(QUrl(QString::fromStdString(std::string("vorlix://auth/callback?code=") + goodCode + "&state=" + state)));
    EXPECT_EQ(label(), "Signing in…");
    EXPECT_FALSE(signInButton()->isEnabled());
    EXPECT_TRUE(cancelButton()->isVisible());
    QTest::keyClick(m_screen.get(), Qt::Key_Return);
    EXPECT_EQ(m_presenter->shown.size(), 1u);

    // A second callback never starts a second exchange.
    ASSERT_TRUE(spinUntil([&] { return m_service.heldCount() == 1; }));
    // Repeats the accepted code and state while the first exchange is held, so the callback's
    // content gives no reason to turn it down.
    m_presenter->navigate(QUrl(QString::fromStdString(std::string("vorlix://auth/callback?code=") + goodCode + "&state=" + state)));
    m_service.releaseHeld();
    ASSERT_TRUE(spinUntil([&] { return m_client.session() != nullptr && !m_screen->isAuthenticating(); }));
    test::settle();
    EXPECT_EQ(m_exchanges.size(), 1u);

    // Idle again (as if the screen stayed): Return signs in.
    m_client.signOut();
    QTest::keyClick(m_screen.get(), Qt::Key_Return);
    EXPECT_EQ(m_presenter->shown.size(), 2u);
}

TEST_F(SignInScreen, CancelAndStartOverReturnsToIdleWhileALateExchangeStillLands)
{
    // Waiting: the page is taken away.
    startAttempt();
    click(cancelButton());
    EXPECT_EQ(label(), "Sign in with browser");
    EXPECT_TRUE(signInButton()->isEnabled());
    EXPECT_FALSE(cancelButton()->isVisible());
    EXPECT_FALSE(m_screen->errorText());
    EXPECT_EQ(m_presenter->dismissals, 1);

    // Signing in: the exchange goes on and its answer still signs the user in.
    m_exchangeAnswer.hold = test::HttpResponse::Hold::BeforeHead;
    const std::string state = stateOf(startAttempt());
    m_presenter->navigate(QUrl(QString::fromStdString(std::string("vorlix://auth/callback?code=") + goodCode + "&state=" + state)));
    // Cancel must come after the exchange has reached the service; clicked earlier, it might be
    // tested against a request not yet sent.
    ASSERT_TRUE(spinUntil([&] { return m_service.heldCount() == 1; }));
    click(cancelButton());
    EXPECT_EQ(label(), "Sign in with browser");
    EXPECT_TRUE(signInButton()->isEnabled());
    m_service.releaseHeld();
    ASSERT_TRUE(spinUntil([&] { return m_client.session() != nullptr; }));
    EXPECT_EQ(m_client.session()->user().id.base, "u1");

    // A late failure lands as well, over whatever the screen shows by then.
    m_client.signOut();
    m_exchangeAnswer = test::HttpResponse::json(500, R"({"message":"Too late","status":"error"})");
    // The assignment above replaced the whole response, its hold included, so the hold has to be
    // set again.
    m_exchangeAnswer.hold = test::HttpResponse::Hold::BeforeHead;
    const std::string next = stateOf(startAttempt());
    m_presenter->navigate(QUrl(QString::fromStdString(std::string("vorlix://auth/callback?code=") + goodCode + "&state=" + next)));
    ASSERT_TRUE(spinUntil([&] { return m_service.heldCount() == 1; }));
    click(cancelButton());
    // The answer is still held here, so the error awaited below can come only from the late
    // failure.
    EXPECT_FALSE(m_screen->errorText());
    m_service.releaseHeld();
    ASSERT_TRUE(spinUntil([&] { return m_screen->errorText().has_value(); }));
    EXPECT_EQ(m_screen->errorText(), "Server error: Too late");
}

TEST_F(SignInScreen, ARefusedStartStaysAtSignInWithoutAFailure)
{
    m_presenter->accepts = false;
    // Clicked directly, because startAttempt() expects one more page on show.
    click(signInButton());
    EXPECT_FALSE(m_screen->isWaitingForBrowser());
    EXPECT_FALSE(m_screen->errorText());
    EXPECT_EQ(label(), "Sign in with browser");
}

TEST_F(SignInScreen, AnExchangeThatEndsAfterTheScreenWentTouchesNothing)
{
    m_exchangeAnswer.hold = test::HttpResponse::Hold::BeforeHead;
    const std::string state = stateOf(startAttempt());
    m_presenter->navigate(QUrl(QString::fromStdString(std::string("vorlix://auth/callback?code=") + goodCode + "&state=" + state)));
    ASSERT_TRUE(spinUntil([&] { return m_service.heldCount() == 1; }));
    // Destroys the screen while its exchange is held, so the answer arrives with no screen left to
    // receive it.
    m_screen.reset();
    m_service.releaseHeld();
    // The session belongs to the client, which outlives the screen, so the sign-in still
    // completes; the wait also keeps the test running until the answer has been handled.
    ASSERT_TRUE(spinUntil([&] { return m_client.session() != nullptr; }));
}

} // namespace
} // namespace vorlix::signInIntegrationTests
