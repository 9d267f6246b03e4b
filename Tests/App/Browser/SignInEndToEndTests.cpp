// The whole sign-in as a person does it: the application's home window under a real X server,
// the service's sign-in page in the in-app browser, a real click on its button, the exchange
// with the service, and the home window moving on. The service (web pages and API at the local
// environment's fixed web port) is a test server in this test's own network namespace.
#include "App/Entry/VorlixApp.h"
#include "App/Home/HomeWindowContent.h"
#include "App/Kit/SettingsKeys.h"
#include "App/SignIn/SessionRestoreView.h"
#include "App/SignIn/SignInBrowser.h"
#include "App/SignIn/WelcomeScreen.h"

#include "Browser/BrowserTestSupport.h"
#include "Base/JSON/JSONCodec.h"
#include "Service/MCP/AuthenticationCallbackChannel.h"
#include "Service/MCP/MCPOAuthClient.h"
#include "Service/Session/Session.h"
#include "Support/AppServer/FunctionAgent.h"
#include "Support/AppServer/Settle.h"
#include "Support/HttpTestServer.h"
#include "Support/SecretServiceHarness.h"
#include "Support/TemporaryHome.h"

#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <iostream>

namespace vorlix {
namespace {

using test::spinUntil;

constexpr quint16 localWebPort = 3001;
constexpr const char* handoffCode = "hand0ff0code0of0thirty0two0chars";

JSON user()
{
    return { { "id", "u1" }, { "email", "u1@example.com" }, { "instructions", "" } };
}

// The service's sign-in page: its button sends the browser to the redirect URI with a code and
// the state it was given, as the real page does once the user has signed in.
std::string authenticatePage()
{
    return R"(<html><head><title>Sign in to Vorlix</title></head><body style="margin:0">
<button id="authenticate" style="position:absolute;left:60px;top:60px;width:240px;height:80px">Continue</button>
<script>
document.getElementById('authenticate').onclick = function () {
    var query = new URLSearchParams(location.search);
    location.href = query.get('redirect_uri') + '?code=)"
        + std::string(handoffCode) + R"(&state=' + encodeURIComponent(query.get('state'));
};
</script></body></html>)";
}

// Whether the image's colour at this point is near the expected one.
bool near(const QImage& image, QPoint at, QColor expected)
{
    const QColor seen = image.pixelColor(at);
    return std::abs(seen.red() - expected.red()) < 40 && std::abs(seen.green() - expected.green()) < 40 && std::abs(seen.blue() - expected.blue()) < 40;
}

class SignInEndToEnd : public ::testing::Test {
protected:
    std::unique_ptr<test::SecretServiceHarness> m_keyring = test::SecretServiceHarness::start();
    std::unique_ptr<test::HttpTestServer> m_service;
    std::shared_ptr<UserDefaults> m_defaults = UserDefaults::makeInMemory();
    std::vector<JSON> m_exchanges;

    void SetUp() override
    {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "run under Tests/Support/run-under-xvfb";
        try {
            m_service = std::make_unique<test::HttpTestServer>(localWebPort);
        } catch (const std::exception& error) {
            FAIL() << error.what() << " (run in Tests/Support/run-in-local-network, which gives the test the port)";
        }
        setSettingValue<SettingsKeys::RelayHostEnabled>(*m_defaults, false);
        m_service->setHandler([this](const test::HttpRequest& request) {
            if (request.path == "/authenticate")
                return test::HttpResponse::text(200, authenticatePage(), "text/html; charset=utf-8");
            if (request.path == "/users/handoff-codes/exchange") {
                m_exchanges.push_back(JSON::parse(request.body));
                return test::HttpResponse::json(200, JSON({ { "user", user() }, { "session_token", "tok-e2e-93f0" } }).dump());
            }
            if (request.path == "/users/me")
                return test::HttpResponse::json(200, JSON({ { "user", user() } }).dump());
            if (request.path == "/projects")
                return test::HttpResponse::json(200, R"({"projects":[]})");
            return test::HttpResponse::json(404, R"({"message":"Not found"})");
        });
    }

    VorlixApp::Options options()
    {
        VorlixApp::Options options;
        options.serviceEnvironment = VorlixClientEnvironment::makeLocal(localWebPort);
        options.defaults = m_defaults;
        options.systemBusAddress = m_keyring->busAddress();
        options.serverEnvironment = [] {
            AppServer::Environment environment;
            environment.baseDirectoryURL = test::temporaryRoot() / "base";
            environment.directoryEvents = [](std::filesystem::path) { return AppServer::Environment::DirectoryEvents::makeStream().first; };
            environment.createAgent = [](AgentParameters parameters) { return test::FunctionAgent::make({}, std::move(parameters)); };
            return environment;
        };
        return options;
    }
};

TEST_F(SignInEndToEnd, AClickOnTheServicesPageSignsInAndHomeLeavesTheSignInScreen)
{
    VorlixApp app(options());
    app.start();
    ASSERT_TRUE(spinUntil([&] { return app.windows().window("home-window") != nullptr; }));
    auto* home = qobject_cast<HomeWindowContent*>(app.windows().window("home-window"));
    ASSERT_TRUE(home);
    ASSERT_TRUE(spinUntil([&] { return qobject_cast<WelcomeScreen*>(home->shown()) != nullptr; }));
    auto* welcome = qobject_cast<WelcomeScreen*>(home->shown());
    auto* signIn = welcome->findChild<QPushButton*>("sign-in-button");
    ASSERT_TRUE(signIn);
    EXPECT_EQ(signIn->accessibleName(), "Sign in with browser");
    EXPECT_TRUE(signIn->isVisible());

    // The welcome screen as the X server shows it, kept to look at; its gradient runs from warm
    // grey at the bottom-leading corner to magenta at the top-trailing one.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(home));
    QTest::qWait(200);
    const QImage picture = home->screen()->grabWindow(home->winId()).toImage();
    std::filesystem::create_directories(VORLIX_SCREENSHOT_DIR);
    const auto file = std::filesystem::path(VORLIX_SCREENSHOT_DIR) / "welcome.png";
    EXPECT_TRUE(picture.save(QString::fromStdString(file.string())));
    std::cout << "Screenshot: " << file.string() << '\n';
    ASSERT_EQ(picture.size() / picture.devicePixelRatio(), QSize(WelcomeScreen::width, WelcomeScreen::height));
    EXPECT_TRUE(near(picture, QPoint(3, picture.height() - 4), QColor::fromRgbF(0.188f, 0.184f, 0.176f)));
    EXPECT_TRUE(near(picture, QPoint(picture.width() - 4, 3), QColor::fromRgbF(0.557f, 0.0f, 0.4f)));

    QTest::mouseClick(signIn, Qt::LeftButton);
    EXPECT_EQ(signIn->accessibleName(), "Waiting for browser…");
    QWidget* browser = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window->objectName() == "sign-in-browser" && window->isVisible())
                browser = window;
        return browser != nullptr;
    }));
    ASSERT_TRUE(test::clickElement(test::webView(browser), "authenticate"));

    ASSERT_TRUE(spinUntil([&] { return app.client().session() != nullptr; }, std::chrono::seconds(30)));
    ASSERT_EQ(m_exchanges.size(), 1u);
    EXPECT_EQ(m_exchanges[0]["code"], handoffCode);
    EXPECT_EQ(std::string(m_exchanges[0]["code_verifier"]).size(), 43u);
    // "Home" has left the sign-in screen, and the browser window has gone.
    EXPECT_TRUE(qobject_cast<HomeView*>(home->shown()));
    ASSERT_TRUE(spinUntil([&] {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window->objectName() == "sign-in-browser" && window->isVisible())
                return false;
        return true;
    }));
    ASSERT_TRUE(spinUntil([&] { return app.appServer() != nullptr; }));
    test::settle();
}

// A remote MCP server's sign-in still goes to the user's own browser, not the in-app one. Its
// address carries no state, so the sign-in adds its own, which the browser's callback brings back.
TEST_F(SignInEndToEnd, TheMCPSignInStillUsesTheSystemBrowser)
{
    VorlixApp app(options());
    app.start();
    std::vector<QUrl> launched;
    const auto previous = WebAuthenticationSession::setBrowserLauncher([&](const QUrl& url) {
        launched.push_back(url);
        const QString state = QUrlQuery(url).queryItemValue(QStringLiteral("state"));
        QTimer::singleShot(0, [state] { WebAuthenticationSession::deliverCallback(QUrl("vorlix-mcp://oauth/callback?code=c&state=" + state)); });
        return true;
    });
    const QUrl callback = test::awaitTask(MCPOAuthClient::runAuthSession(m_service->url("/authorize")));
    WebAuthenticationSession::setBrowserLauncher(previous);
    AuthenticationCallbackChannel::stopListening();
    ASSERT_EQ(launched.size(), 1u);
    const QString state = QUrlQuery(launched[0]).queryItemValue(QStringLiteral("state"));
    EXPECT_EQ(state.size(), 32) << "16 random bytes of our own";
    EXPECT_EQ(launched[0].adjusted(QUrl::RemoveQuery), m_service->url("/authorize"));
    EXPECT_EQ(callback, QUrl("vorlix-mcp://oauth/callback?code=c&state=" + state));
    for (QWidget* window : QApplication::topLevelWidgets())
        EXPECT_NE(window->objectName(), "sign-in-browser");
    EXPECT_EQ(m_service->requestCount(), 0u);
}

} // namespace
} // namespace vorlix
