// The in-app sign-in browser on Qt WebEngine under a real X server, in a network namespace of
// its own: pages come from a test server on 127.0.0.1, and a listener on port 443 of the same
// address tells whether the https callback was ever fetched.
#include "App/SignIn/SignInBrowser.h"

#include "Browser/BrowserTestSupport.h"
#include "Base/Logging/Logger.h"
#include "Support/AppServer/Settle.h"
#include "Support/HttpTestServer.h"
#include "Support/ScriptedPresenter.h"
#include "Support/TemporaryHome.h"

#include <QGuiApplication>
#include <QTcpServer>
#include <QWebEngineProfile>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace vorlix {
namespace {

using test::spinUntil;
using Case = WebAuthenticationSession::Error::Case;

using Outcome = test::SessionOutcome;

class SignInBrowserTest : public ::testing::Test {
protected:
    test::HttpTestServer m_pages;
    // Whoever connects to the callback's address: nobody should.
    QTcpServer m_callbackHost;
    int m_callbackConnections = 0;
    std::filesystem::path m_storage = test::temporaryRoot() / "browser";
    std::shared_ptr<SignInBrowser> m_browser = std::make_shared<SignInBrowser>(m_storage);
    const WebAuthenticationSession::Callback m_callback = WebAuthenticationSession::Callback::https("127.0.0.1", "/auth/callback");
    Logger::Capture m_log;

    void SetUp() override
    {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "run under Tests/Support/run-under-xvfb";
        ASSERT_TRUE(m_callbackHost.listen(QHostAddress::LocalHost, 443))
            << "port 443 of 127.0.0.1 is taken or not ours: run in Tests/Support/run-in-local-network as root";
        QObject::connect(&m_callbackHost, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = m_callbackHost.nextPendingConnection()) {
                ++m_callbackConnections;
                socket->close();
                socket->deleteLater();
            }
        });
        m_pages.setHandler([this](const test::HttpRequest& request) { return page(request); });
    }

    void TearDown() override
    {
        m_browser.reset();
        test::settle();
    }

    static QString button(const QString& target)
    {
        return QStringLiteral("<html><head><title>Sign in</title></head><body style='margin:0'>"
                              "<button id='go' style='position:absolute;left:40px;top:40px;width:220px;height:70px' "
                              "onclick=\"location.href='%1'\">Continue</button></body></html>")
            .arg(target);
    }

    test::HttpResponse page(const test::HttpRequest& request)
    {
        const std::string callback = "https://127.0.0.1/auth/callback?code=" + request.queryItem("code").value_or("none") + "&state=S";
        if (request.path == "/redirect")
            return test::HttpResponse::empty(302).withHeader("Location", callback);
        if (request.path == "/lookalike")
            return test::HttpResponse::empty(302).withHeader("Location", "https://127.0.0.1/auth/callback/more?code=x&state=S");
        if (request.path == "/button")
            return test::HttpResponse::text(200, button(QString::fromStdString(callback)).toStdString(), "text/html");
        if (request.path == "/image")
            return test::HttpResponse::text(200, "<html><body><img src='" + callback + "'><p id='ready'>ready</p></body></html>", "text/html");
        if (request.path == "/cookie")
            return test::HttpResponse::text(200, "<html><body>cookie</body></html>", "text/html").withHeader("Set-Cookie", "seen=yes; Max-Age=3600; Path=/");
        if (request.path == "/download")
            return test::HttpResponse::text(200, "secret bytes", "application/octet-stream").withHeader("Content-Disposition", "attachment; filename=\"payload.bin\"");
        return test::HttpResponse::text(200, "<html><head><title>Plain</title></head><body><p id='ready'>plain</p></body></html>", "text/html");
    }

    std::shared_ptr<WebAuthenticationSession> start(const std::string& path, Outcome& outcome,
        std::optional<WebAuthenticationSession::Callback> callback = std::nullopt)
    {
        auto session = WebAuthenticationSession::make(m_pages.url(path), callback.value_or(m_callback), outcome.handler());
        session->setPresenter(m_browser);
        EXPECT_TRUE(session->start());
        return session;
    }

    std::size_t requestsTo(const std::string& path) const
    {
        std::size_t count = 0;
        for (const auto& request : m_pages.requests())
            count += request.path == path;
        return count;
    }
};

TEST_F(SignInBrowserTest, TheCallbackEndsTheSessionBeforeAnythingOfItIsFetched)
{
    {
        // A server's redirect.
        Outcome outcome;
        auto session = start("/redirect?code=fromredirect", outcome);
        ASSERT_TRUE(spinUntil([&] { return outcome.calls == 1; }, std::chrono::seconds(60)));
        EXPECT_EQ(outcome.url, QUrl("https://127.0.0.1/auth/callback?code=fromredirect&state=S"));
        EXPECT_FALSE(outcome.error);
        ASSERT_TRUE(spinUntil([&] { return m_browser->window() == nullptr; }));
    }
    {
        // A person's click on the page's button.
        Outcome outcome;
        auto session = start("/button?code=fromclick", outcome);
        ASSERT_TRUE(test::clickElement(test::webView(m_browser->window()), "go"));
        ASSERT_TRUE(spinUntil([&] { return outcome.calls == 1; }, std::chrono::seconds(30)));
        EXPECT_EQ(outcome.url, QUrl("https://127.0.0.1/auth/callback?code=fromclick&state=S"));
    }
    {
        // A picture pointing at the callback is neither loaded nor taken for the callback.
        Outcome outcome;
        auto session = start("/image?code=fromimage", outcome);
        ASSERT_TRUE(spinUntil([&] { return test::runScript(test::webView(m_browser->window())->page(), "document.readyState") == "complete"; }, std::chrono::seconds(30)));
        test::settle();
        EXPECT_EQ(outcome.calls, 0);
        session->cancel();
        EXPECT_EQ(outcome.error, Case::canceledLogin);
    }
    test::settle();
    EXPECT_EQ(m_callbackConnections, 0);

    // A longer path is another page, which the browser goes on to load: the listener hears it,
    // so it would have heard the callback too.
    Outcome outcome;
    auto session = start("/lookalike", outcome);
    ASSERT_TRUE(spinUntil([&] { return m_callbackConnections > 0; }, std::chrono::seconds(30)));
    EXPECT_EQ(outcome.calls, 0);

    // Closing the window is the user's cancellation.
    m_browser->window()->close();
    ASSERT_TRUE(spinUntil([&] { return outcome.calls == 1; }));
    EXPECT_EQ(outcome.error, Case::canceledLogin);
}

TEST_F(SignInBrowserTest, ACustomSchemeCallbackIsCaughtTheSameWay)
{
    Outcome outcome;
    auto session = start("/", outcome, WebAuthenticationSession::Callback::customScheme("vorlix"));
    auto* view = test::webView(m_browser->window());
    ASSERT_TRUE(spinUntil([&] { return test::runScript(view->page(), "document.getElementById('ready') !== null") == true; }, std::chrono::seconds(60)));
    test::runScript(view->page(), "location.href = 'vorlix://auth/callback?code=abc&state=S'; 1");
    ASSERT_TRUE(spinUntil([&] { return outcome.calls == 1; }, std::chrono::seconds(30)));
    EXPECT_EQ(outcome.url, QUrl("vorlix://auth/callback?code=abc&state=S"));
}

TEST_F(SignInBrowserTest, OnlyWebPagesOpenAndNeitherDownloadsNorNewWindows)
{
    Outcome outcome;
    auto session = start("/", outcome);
    auto* view = test::webView(m_browser->window());
    ASSERT_TRUE(spinUntil([&] { return test::runScript(view->page(), "document.getElementById('ready') !== null") == true; }, std::chrono::seconds(60)));
    const QUrl home = view->page()->url();
    const int windowsBefore = int(QApplication::topLevelWidgets().size());

    EXPECT_EQ(test::runScript(view->page(), QStringLiteral("window.open('%1') === null").arg(m_pages.url("/popup").toString())), true);
    test::runScript(view->page(), "location.href = 'file:///etc/hostname'; 1");
    // A person's click on a link of another scheme would hand it to the desktop's handler.
    test::runScript(view->page(), "var a = document.createElement('a'); a.id = 'other'; a.href = 'other-scheme://x';"
                                  "a.textContent = 'other'; a.style = 'position:absolute;left:20px;top:80px;font-size:40px'; document.body.appendChild(a); 1");
    ASSERT_TRUE(test::clickElement(view, "other"));
    ASSERT_TRUE(spinUntil([&] { return m_log.contains("Refusing to open a page that is not http(s) in the sign-in browser"); }, std::chrono::seconds(30)));
    test::runScript(view->page(), "location.href = '/download'; 1");
    ASSERT_TRUE(spinUntil([&] { return m_log.contains("Refusing a download in the sign-in browser"); }, std::chrono::seconds(30)));
    QTest::qWait(300);
    EXPECT_EQ(view->page()->url(), home);
    EXPECT_EQ(requestsTo("/popup"), 0u);
    EXPECT_EQ(int(QApplication::topLevelWidgets().size()), windowsBefore);
    // Nothing was written anywhere under the test's home.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(test::temporaryRoot()))
        EXPECT_NE(entry.path().filename(), "payload.bin") << entry.path();
    EXPECT_EQ(outcome.calls, 0);
}

TEST_F(SignInBrowserTest, TheProfileIsPrivateKeepsItsCookiesAndOutlivesItsPages)
{
    {
        Outcome outcome;
        auto session = start("/cookie", outcome);
        ASSERT_TRUE(spinUntil([&] { return requestsTo("/cookie") == 1; }, std::chrono::seconds(60)));
        struct stat info {};
        ASSERT_EQ(::stat(m_storage.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        ASSERT_TRUE(spinUntil([&] { return test::runScript(test::webView(m_browser->window())->page(), "document.cookie") == "seen=yes"; }, std::chrono::seconds(30)));
        session->cancel();
    }
    // A later sign-in is no ephemeral session: the site still knows this browser.
    Outcome outcome;
    auto session = start("/", outcome);
    ASSERT_TRUE(spinUntil([&] { return requestsTo("/") == 1; }, std::chrono::seconds(60)));
    EXPECT_EQ(m_pages.requests().back().header("Cookie"), "seen=yes");

    // The browser goes while its page is on show: the page goes first, without a complaint.
    static QStringList warnings;
    warnings.clear();
    const auto previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
        if (type == QtWarningMsg || type == QtCriticalMsg)
            warnings << message;
    });
    QPointer<QWidget> window = m_browser->window();
    m_browser.reset();
    session.reset();
    test::settle();
    qInstallMessageHandler(previous);
    EXPECT_TRUE(window.isNull());
    for (const auto& warning : warnings)
        EXPECT_FALSE(warning.contains("profile")) << warning.toStdString();
}

} // namespace
} // namespace vorlix
