// The browser step of a sign-in: a fake authorization server on 127.0.0.1, a browser stand-in
// that follows its redirect, and the callback handed over the private socket as the desktop's
// scheme handler hands it.
#include "Service/MCP/AuthenticationCallbackChannel.h"
#include "Service/MCP/MCPOAuthClient.h"
#include "Service/MCP/WebAuthenticationSession.h"

#include "Support/AwaitTask.h"
#include "Support/Files.h"
#include "Support/HttpTestServer.h"
#include "Support/TemporaryHome.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <set>

#include <sys/stat.h>

using namespace vorlix;
using namespace vorlix::test;

namespace {

// The parameters the service put into the address, exactly as the service encoded them. (An
// unreserved character written percent-encoded, "%7E" for "~", reaches the browser decoded:
// the URL type normalises it, and the two spellings name the same address.)
constexpr const char* challenge = "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM";
constexpr const char* state = "st%2Bate%3D1~%2F%26+x%25";
constexpr const char* redirect = "vorlix-mcp%3A%2F%2Foauth%2Fcallback";

class MCPOAuthClientIntegration : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_previous = WebAuthenticationSession::setBrowserLauncher([this](const QUrl& url) { return browse(url); });
        m_authorizationServer.setHandler([this](const HttpRequest& request) {
            const std::string expected = std::string("response_type=code&code_challenge=") + challenge
                + "&code_challenge_method=S256&state=" + state + "&redirect_uri=" + redirect;
            if (request.path != "/authorize" || request.query != expected)
                return HttpResponse::text(400, "parameters changed on the way: " + request.query);
            return HttpResponse::empty(302).withHeader("Location", "vorlix-mcp://oauth/callback?" + m_callbackQuery);
        });
    }

    void TearDown() override
    {
        WebAuthenticationSession::setBrowserLauncher(m_previous);
        AuthenticationCallbackChannel::stopListening();
    }

    QUrl authorizationURL() const
    {
        return QUrl(QString::fromStdString(m_authorizationServer.url("/authorize").toString().toStdString()
                        + "?response_type=code&code_challenge=" + challenge + "&code_challenge_method=S256&state=" + state
                        + "&redirect_uri=" + redirect),
            QUrl::StrictMode);
    }

    // The user's browser: loads the page and, sent on to the application's scheme, runs the
    // scheme's handler, which hands the address to the running application.
    bool browse(const QUrl& url)
    {
        m_opened.push_back(url);
        if (!m_browserStarts)
            return false;
        QNetworkRequest request(url);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        QNetworkReply* reply = m_browser.get(request);
        QObject::connect(reply, &QNetworkReply::finished, reply, [this, reply] {
            reply->deleteLater();
            const QUrl location = reply->header(QNetworkRequest::LocationHeader).toUrl();
            m_pageStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            if (location.scheme() == "vorlix-mcp")
                m_handedOver = AuthenticationCallbackChannel::send(location);
        });
        return true;
    }

    // "" for success, else the failure's description.
    std::string signIn(std::stop_token stop = {})
    {
        try {
            awaitTask(MCPOAuthClient::authorize(authorizationURL(), stop));
            return "";
        } catch (const MCPOAuthClient::Error& error) {
            return error.description();
        }
    }

    HttpTestServer m_authorizationServer;
    QNetworkAccessManager m_browser;
    WebAuthenticationSession::BrowserLauncher m_previous;
    std::string m_callbackQuery;
    bool m_browserStarts = true;
    std::vector<QUrl> m_opened;
    int m_pageStatus = 0;
    bool m_handedOver = false;
};

} // namespace

TEST_F(MCPOAuthClientIntegration, TheFlowEndsAsTheCallbackSays)
{
    const std::string withState = std::string("&state=") + state;
    const std::vector<std::pair<std::string, std::string>> cases {
        { "code=abc" + withState, "" },
        { "error=access_denied" + withState, "authorizationCancelled" },
        { "error=invalid_scope&error_description=nope" + withState, "authorizationFailed(invalid_scope)" },
        { "error" + withState, "" },
    };
    for (const auto& [query, expected] : cases) {
        SCOPED_TRACE(query);
        m_callbackQuery = query;
        m_handedOver = false;
        EXPECT_EQ(signIn(), expected);
        // The service's parameters reached it untouched, and the callback went over the socket.
        EXPECT_EQ(m_pageStatus, 302);
        EXPECT_TRUE(m_handedOver);
    }
    ASSERT_FALSE(m_opened.empty());
    EXPECT_EQ(m_opened.front().toEncoded().toStdString(), authorizationURL().toEncoded().toStdString());
}

TEST_F(MCPOAuthClientIntegration, TheCallbackReturnsExactlyWhatTheBrowserWasSentTo)
{
    m_callbackQuery = std::string("code=c%2B1&state=") + state;
    auto flow = MCPOAuthClient::runAuthSession(authorizationURL());
    ASSERT_TRUE(spinUntil([&] { return m_pageStatus != 0; })) << m_authorizationServer.requestCount();
    ASSERT_EQ(m_pageStatus, 302) << m_authorizationServer.request(0).target;
    ASSERT_TRUE(m_handedOver);
    const QUrl callback = awaitTask(std::move(flow));
    EXPECT_EQ(callback.toEncoded().toStdString(), std::string("vorlix-mcp://oauth/callback?code=c%2B1&state=") + state);
}

// Any page can send the browser to our scheme, and the scheme's handler hands whatever it is
// given to the application: only the callback carrying the state the request was sent with ends
// the sign-in; others are ignored and it goes on waiting. A request without a state of its own,
// or with an empty one, is sent with one the client makes, and is bound to it the same way.
TEST_F(MCPOAuthClientIntegration, OnlyTheCallbackCarryingTheRequestsStateEndsTheSignIn)
{
    WebAuthenticationSession::setBrowserLauncher([this](const QUrl& url) {
        m_opened.push_back(url);
        return true;
    });
    bool ended = false;
    std::string outcome;
    auto run = [&](QUrl url) -> Task<> {
        try {
            co_await MCPOAuthClient::authorize(std::move(url));
        } catch (const MCPOAuthClient::Error& error) {
            outcome = error.description();
        }
        ended = true;
    };
    auto flow = run(authorizationURL());
    const std::vector<std::string> strangers { "error=access_denied", "code=abc", "code=abc&state=another", "code=abc&state",
        "code=abc&state=st%2Bate%3D1~%2F%26+x", "code=abc&state=" + std::string(state) + "x" };
    for (const auto& query : strangers) {
        SCOPED_TRACE(query);
        EXPECT_TRUE(AuthenticationCallbackChannel::send(QUrl(QString::fromStdString("vorlix-mcp://oauth/callback?" + query))));
        spinUntil([&] { return ended; }, std::chrono::milliseconds(100));
        EXPECT_FALSE(ended) << outcome;
    }
    EXPECT_TRUE(AuthenticationCallbackChannel::send(QUrl(QString::fromStdString("vorlix-mcp://oauth/callback?error=access_denied&state=") + state)));
    awaitTask(std::move(flow));
    EXPECT_EQ(outcome, "authorizationCancelled");

    std::set<std::string> states;
    for (const char* given : { "/authorize?response_type=code&scope=a%20b", "/authorize?response_type=code&state=&scope=a%20b" }) {
        SCOPED_TRACE(given);
        ended = false;
        outcome.clear();
        m_opened.clear();
        auto withoutState = run(m_authorizationServer.url(given));
        ASSERT_EQ(m_opened.size(), 1u);
        const auto opened = m_opened.front().toString(QUrl::FullyEncoded).toStdString();
        const std::string kept = m_authorizationServer.url("/authorize?response_type=code&scope=a%20b").toString(QUrl::FullyEncoded).toStdString();
        ASSERT_TRUE(opened.starts_with(kept + "&state=")) << opened;
        const std::string own = opened.substr(kept.size() + 7);
        EXPECT_EQ(own.size(), 32u) << opened;
        EXPECT_TRUE(states.insert(own).second) << "a state used twice: " << own;
        for (const std::string& query : std::vector<std::string> { "code=abc", "code=abc&state", "code=abc&state=", "code=abc&state=" + own.substr(1) }) {
            EXPECT_TRUE(AuthenticationCallbackChannel::send(QUrl(QString::fromStdString("vorlix-mcp://oauth/callback?" + query))));
            spinUntil([&] { return ended; }, std::chrono::milliseconds(100));
            EXPECT_FALSE(ended) << query;
        }
        EXPECT_TRUE(AuthenticationCallbackChannel::send(QUrl(QString::fromStdString("vorlix-mcp://oauth/callback?code=abc&state=" + own))));
        awaitTask(std::move(withoutState));
        EXPECT_TRUE(ended);
        EXPECT_EQ(outcome, "");
    }
}

TEST_F(MCPOAuthClientIntegration, SessionsThatCannotStartFailWithoutOpeningAnything)
{
    m_browserStarts = false;
    EXPECT_EQ(signIn(), "authorizationFailed(Could not start session)");

    m_browserStarts = true;
    m_opened.clear();
    for (const char* address : { "file:///etc/passwd", "javascript:alert(1)", "vorlix-mcp://oauth/callback" }) {
        try {
            awaitTask(MCPOAuthClient::authorize(QUrl(address)));
            ADD_FAILURE() << address << " was opened";
        } catch (const MCPOAuthClient::Error& error) {
            EXPECT_EQ(error.description(), "authorizationFailed(Could not start session)") << address;
        }
    }
    EXPECT_TRUE(m_opened.empty());
}

TEST_F(MCPOAuthClientIntegration, AStopEndsTheFlowAsCancelled)
{
    // A browser that never comes back.
    m_authorizationServer.setHandler([](const HttpRequest&) {
        HttpResponse response = HttpResponse::text(200, "sign in here");
        response.hold = HttpResponse::Hold::BeforeHead;
        return response;
    });
    std::stop_source stop;
    auto flow = MCPOAuthClient::authorize(authorizationURL(), stop.get_token());
    ASSERT_TRUE(spinUntil([&] { return m_authorizationServer.heldCount() == 1; }));
    stop.request_stop();
    try {
        awaitTask(std::move(flow));
        ADD_FAILURE() << "the flow went on after the stop";
    } catch (const MCPOAuthClient::Error& error) {
        EXPECT_EQ(error.errorCase(), MCPOAuthClient::Error::Case::authorizationCancelled);
        EXPECT_TRUE(isCancellation(std::current_exception()));
    }
    m_authorizationServer.releaseHeld();
}

TEST_F(MCPOAuthClientIntegration, AnEmptyCallbackFailsAndStrayCallbacksAreIgnored)
{
    // Nothing waits yet: a callback now is dropped and does not end the next flow.
    ASSERT_TRUE(AuthenticationCallbackChannel::listen());
    EXPECT_TRUE(AuthenticationCallbackChannel::send(QUrl("vorlix-mcp://oauth/callback?error=access_denied")));
    spinUntil([] { return false; }, std::chrono::milliseconds(50));

    // This browser never reaches the page; the handler runs without a URL, then with another
    // scheme's (ignored: the flow still waits), then empty.
    WebAuthenticationSession::setBrowserLauncher([](const QUrl&) { return true; });
    auto flow = MCPOAuthClient::authorize(authorizationURL());
    EXPECT_FALSE(AuthenticationCallbackChannel::send(QUrl("https://example.com/callback")));
    WebAuthenticationSession::deliverCallback(QUrl("https://example.com/callback"));
    EXPECT_TRUE(AuthenticationCallbackChannel::send(QUrl()));
    try {
        awaitTask(std::move(flow));
        ADD_FAILURE() << "an empty callback counted as success";
    } catch (const MCPOAuthClient::Error& error) {
        EXPECT_EQ(error.description(), "authorizationFailed(Empty callback)");
    }
}

TEST_F(MCPOAuthClientIntegration, TheSocketLivesInAFolderOnlyTheUserMayEnter)
{
    ASSERT_TRUE(AuthenticationCallbackChannel::listen());
    const auto path = AuthenticationCallbackChannel::socketPath();
    EXPECT_EQ(path.parent_path().parent_path(), temporaryRoot() / "runtime") << path;
    struct stat info {};
    ASSERT_EQ(::stat(path.parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_TRUE(std::filesystem::is_socket(path));

    // Nothing installed on this machine: the entry is the application's own.
    ::setenv("XDG_DATA_DIRS", (temporaryRoot() / "system-data").c_str(), 1);
    const auto entry = AuthenticationCallbackChannel::installDesktopEntry("/opt/vorlix/vorlix");
    ::unsetenv("XDG_DATA_DIRS");
    ASSERT_TRUE(entry);
    EXPECT_EQ(*entry, temporaryRoot() / "home/.local/share" / "applications" / "app.vorlix.vorlixapp-mcp-callback.desktop");
    EXPECT_TRUE(std::filesystem::exists(*entry));
}

// The application rewrites the entries it wrote (the program may have moved since), and leaves
// an installation's alone wherever the desktop finds them: in the user's own folder unmarked,
// or in a folder of the system, which some desktops list the user's own folder among. One it
// wrote in front of an installation's goes, so the installed one answers.
TEST(AuthenticationCallbackChannelEntries, OnlyTheApplicationsOwnEntriesAreWritten)
{
    namespace fs = std::filesystem;
    const fs::path own = temporaryRoot() / "home/.local/share/applications";
    const fs::path system = temporaryRoot() / "system/applications";
    const std::string name(AuthenticationCallbackChannel::desktopEntryName);
    const std::string installed = "[Desktop Entry]\nType=Application\nExec=vorlix --mcp-oauth-callback %u\n";
    const struct {
        const char* name;
        std::optional<std::string> ownEntry;
        bool inSystem;
        std::string dataFolders;
        bool written;
        // What the user's folder holds afterwards when nothing was written.
        std::string left;
    } cases[] = {
        { "nothing there", std::nullopt, false, (temporaryRoot() / "system").string(), true, "" },
        { "its own, from a program elsewhere", AuthenticationCallbackChannel::desktopEntry("/old/vorlix"), false,
            (temporaryRoot() / "system").string(), true, "" },
        { "its own, in a folder the data folders list too", AuthenticationCallbackChannel::desktopEntry("/old/vorlix"), false,
            (temporaryRoot() / "home/.local/share").string() + ":" + (temporaryRoot() / "system").string(), true, "" },
        { "installed for the user", installed, false, (temporaryRoot() / "system").string(), false, installed },
        { "installed for everyone", std::nullopt, true, "relative:" + (temporaryRoot() / "system").string(), false, "" },
        { "its own, in front of one installed for everyone", AuthenticationCallbackChannel::desktopEntry("/old/vorlix"), true,
            (temporaryRoot() / "system").string(), false, "" },
        { "installed for the user and for everyone", installed, true, (temporaryRoot() / "system").string(), false, installed },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(own);
        fs::remove_all(system);
        fs::create_directories(own);
        fs::create_directories(system);
        if (c.ownEntry)
            std::ofstream(own / name) << *c.ownEntry;
        if (c.inSystem)
            std::ofstream(system / name) << installed;
        ::setenv("XDG_DATA_DIRS", c.dataFolders.c_str(), 1);
        const auto written = AuthenticationCallbackChannel::installDesktopEntry("/opt/vorlix/vorlix");
        ::unsetenv("XDG_DATA_DIRS");
        EXPECT_EQ(written.has_value(), c.written);
        const std::string now = fs::exists(own / name) ? readFile(own / name) : std::string();
        if (c.written) {
            EXPECT_EQ(now, AuthenticationCallbackChannel::desktopEntry("/opt/vorlix/vorlix"));
        } else {
            EXPECT_EQ(now, c.left);
        }
        if (c.inSystem) {
            EXPECT_EQ(readFile(system / name), installed);
        }
    }
}
