// The App Store Connect sign-in window on Qt WebEngine under a real X server: the site is a
// loopback server whose sign-in pages sit on a second host name, and a full sign-in there makes
// an API key with the session's cookies and registers it with a fake service. Pictures of the
// window on the fake site and of the connected account are kept in the build folder.
#include "App/Deploy/ASCAuthWindow.h"
#include "App/Deploy/AppStoreAccountView.h"
#include "App/Deploy/DeployState.h"

#include "Browser/BrowserTestSupport.h"
#include "DeployServiceFixture.h"
#include "DeploySiteFixture.h"
#include "Support/AppServer/Settle.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QSet>
#include <QVBoxLayout>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>

namespace vorlix {
namespace {

using test::HttpRequest;
using test::HttpResponse;
using test::spinUntil;
using namespace std::chrono_literals;

QString html(const QString& title, const QString& body)
{
    return QStringLiteral("<html><head><title>%1</title></head><body style='margin:0;font-family:sans-serif'>%2</body></html>")
        .arg(title, body);
}

QString button(const QString& id, const QString& label, const QString& onclick)
{
    return QStringLiteral(
        "<button id='%1' style='position:absolute;left:60px;top:160px;width:240px;height:60px' onclick=\"%3\">%2</button>")
        .arg(id, label, onclick);
}

void keep(QWidget& window, const std::string& name)
{
    QTest::qWait(300);
    const QImage picture = window.screen()->grabWindow(window.winId()).toImage();
    // Judged loosely: something was drawn, not a plain field.
    QSet<QRgb> colours;
    for (int y = 0; y < picture.height(); y += 4)
        for (int x = 0; x < picture.width(); x += 4)
            colours.insert(picture.pixel(x, y));
    EXPECT_GT(colours.size(), 3) << name;
    std::filesystem::create_directories(VORLIX_SCREENSHOT_DIR);
    const auto file = std::filesystem::path(VORLIX_SCREENSHOT_DIR) / name;
    EXPECT_TRUE(picture.save(QString::fromStdString(file.string())));
    std::cout << "Screenshot: " << file.string() << '\n';
}

class ASCAuthWindowTest : public ::testing::Test {
protected:
    test::FakeAppStoreConnectSite site;
    test::DeployService service;
    DeployState state;
    std::unique_ptr<ASCAuthWindow> window;

    void SetUp() override
    {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "run under Tests/Support/run-under-xvfb";
        site.pages = [this](const HttpRequest& request) { return page(request); };
        service.server.setHandler([](const HttpRequest& request) {
            if (request.path == "/users/handoff-codes/exchange")
                return HttpResponse::json(
                    200, R"({"user":{"id":"u1","email":"ada@example.com","instructions":""},"session_token":"session-token"})");
            if (request.path == "/deploy/connect")
                return HttpResponse::json(200, test::linkedAccountJSON);
            return HttpResponse::json(404, R"({"message":"Not found"})");
        });
        window = std::make_unique<ASCAuthWindow>(service.client, state, [this] { window->close(); });
    }

    void TearDown() override
    {
        window.reset();
        test::settle();
    }

    void signIn()
    {
        test::awaitTask(service.client.exchangeHandoffCode("code", "verifier"));
        ASSERT_NE(service.client.session(), nullptr);
    }

    // The site's root: the account's home once signed in, the second sign-in step while its
    // frame is up, and otherwise off to the sign-in pages on the other host name.
    std::optional<HttpResponse> page(const HttpRequest& request)
    {
        const std::string port = std::to_string(site.server.port());
        const bool signedIn = request.header("Cookie").value_or("").find("myacinfo=") != std::string::npos;
        if (request.path == "/" && !signedIn)
            return HttpResponse::empty(302).withHeader("Location", "http://localhost:" + port + "/signin");
        if (request.path == "/" || request.path == "/apps") {
            const QString body
                = QStringLiteral("<h1 id='home'>App Store Connect</h1>"
                                 "<iframe id='aid-auth-widget' srcdoc='Enter the code' style='width:300px;height:80px'></iframe>")
                + button(QStringLiteral("verify"), QStringLiteral("Verify"),
                    QStringLiteral("document.getElementById('aid-auth-widget').remove()"));
            return HttpResponse::text(200, html(QStringLiteral("App Store Connect"), body).toStdString(), "text/html");
        }
        if (request.path == "/signin") {
            const QString body = QStringLiteral("<h1>Sign in with your Apple Account</h1>")
                + button(QStringLiteral("sign-in"), QStringLiteral("Sign In"),
                    QStringLiteral("location.href='http://127.0.0.1:%1/auth/done'").arg(QString::fromStdString(port)));
            return HttpResponse::text(200, html(QStringLiteral("Sign In"), body).toStdString(), "text/html");
        }
        if (request.path == "/auth/done")
            return HttpResponse::empty(302).withHeader("Location", "/").withHeader("Set-Cookie", "myacinfo=SESSION; Path=/; HttpOnly");
        return std::nullopt;
    }

    QWebEngineView* view() const { return window->findChild<QWebEngineView*>(); }
    bool showsPage(const char* id) const
    {
        return view()
            && test::runScript(view()->page(), QStringLiteral("document.getElementById('%1') !== null").arg(QLatin1String(id))) == true;
    }
};

TEST_F(ASCAuthWindowTest, SignedOutItOpensEmpty)
{
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    EXPECT_EQ(window->content(), nullptr);
    EXPECT_EQ(view(), nullptr);
    EXPECT_EQ(window->size(), QSize(720, 600));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("App Store Connect"));
    // Signing in while it is open fills it.
    signIn();
    EXPECT_NE(window->content(), nullptr);
    service.client.session()->signOut();
    EXPECT_EQ(window->content(), nullptr);
}

TEST_F(ASCAuthWindowTest, AFullSignInHandsOverTheCookiesClosesAndConnectsTheAccount)
{
    signIn();
    state.setAscAuthWindowID(1);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    ASSERT_TRUE(spinUntil([&] { return showsPage("sign-in"); }, 60s));
    // On the other host: the title follows it, and nothing is polled yet.
    EXPECT_EQ(window->windowTitle(), QStringLiteral("localhost/signin"));
    EXPECT_FALSE(window->content()->webView()->coordinator().isPolling());
    keep(*window, "asc-auth-sign-in.png");
    ASSERT_TRUE(test::clickElement(view(), QStringLiteral("sign-in")));
    ASSERT_TRUE(spinUntil([&] { return showsPage("home"); }, 30s));
    // Polling starts once the page has finished loading, which can come after its text shows.
    EXPECT_TRUE(spinUntil([&] { return window->content()->webView()->coordinator().isPolling(); }, 30s));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("127.0.0.1"));
    // The session cookie is there but so is the second step's frame: polling goes on.
    QTest::qWait(2500);
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(state.automatedSetupPhase());
    ASSERT_TRUE(test::clickElement(view(), QStringLiteral("verify")));
    ASSERT_TRUE(spinUntil([&] { return !window->isVisible(); }, 30s));
    EXPECT_EQ(window->content(), nullptr);
    // The setup made the key with the session's cookie and registered it.
    ASSERT_TRUE(spinUntil(
        [&] { return state.appStoreAccount().has_value() || (state.automatedSetupPhase() && !state.automatedSetupPhase()->isSettingUp()); },
        30s));
    ASSERT_TRUE(state.appStoreAccount()) << *state.automatedSetupPhase()->errorMessage();
    EXPECT_FALSE(state.automatedSetupPhase());
    const auto sessions = site.requestsTo("/olympus/v1/session");
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_NE(sessions.front().header("Cookie").value_or("").find("myacinfo=SESSION"), std::string::npos);
    ASSERT_EQ(service.requestsTo("POST", "/deploy/connect"), 1u);

    // The connected account as the settings show it.
    QWidget frame;
    frame.setWindowTitle(QStringLiteral("Apple Developer Account"));
    auto* layout = new QVBoxLayout(&frame);
    auto* section = new AppStoreAccountView(
        AppStoreAccountView::Environment { service.client.session(), &state, {}, {} }, QStringLiteral("Apple Developer Account"), &frame);
    layout->addWidget(section);
    frame.resize(520, 200);
    frame.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
    EXPECT_EQ(section->shown(), AppStoreAccountView::Shown::connected);
    EXPECT_EQ(section->rowTexts(),
        (QStringList {
            QStringLiteral("Name"), QStringLiteral("Ada Lovelace"), QStringLiteral("Username"), QStringLiteral("ada@example.com") }));
    keep(frame, "asc-connected-account.png");
}

TEST_F(ASCAuthWindowTest, ClosingBeforeSignInStartsNothingAndEveryOpeningIsAFreshSession)
{
    signIn();
    window->show();
    ASSERT_TRUE(spinUntil([&] { return showsPage("sign-in"); }, 60s));
    ASSERT_TRUE(test::clickElement(view(), QStringLiteral("sign-in")));
    ASSERT_TRUE(spinUntil([&] { return showsPage("home"); }, 30s));
    QWebEngineProfile* first = window->content()->webView()->profile();
    EXPECT_TRUE(first->isOffTheRecord());
    // A new identifier while open makes the content afresh: signed out of the site again.
    state.setAscAuthWindowID(state.ascAuthWindowID() + 1);
    ASSERT_TRUE(spinUntil([&] { return showsPage("sign-in"); }, 60s));
    EXPECT_EQ(test::runScript(view()->page(), QStringLiteral("document.cookie")), QString());
    window->close();
    EXPECT_EQ(window->content(), nullptr);
    test::settle();
    QTest::qWait(1500);
    EXPECT_FALSE(state.automatedSetupPhase());
    EXPECT_TRUE(site.requestsTo("/olympus").empty());
    window->show();
    ASSERT_TRUE(spinUntil([&] { return showsPage("sign-in"); }, 60s));
}

} // namespace
} // namespace vorlix
