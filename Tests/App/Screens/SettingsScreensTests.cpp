// The settings window as the X server shows it, one picture per pane, kept in the build folder
// to look at and judged loosely: the pane draws something of its own over the window's plain
// background. And "Center All Windows" on the two screens the launcher gives this program.
// (Its file name sorts after the home screens', whose test must be the first to make the
// desktop-scheme monitor, which lives for the process.)
#include "App/Kit/AppSettingsTab.h"
#include "App/Kit/SettingsKeys.h"
#include "App/Settings/AppSettingsView.h"
#include "App/Settings/Extensions/ExtensionsSettingsView.h"
#include "App/Settings/Extensions/MCPIconView.h"
#include "App/Settings/VignettesSettingsView.h"
#include "App/SignedInAppFixture.h"
#include "Service/MCP/MCPIconLoader.h"
#include "Service/MCP/MCPRegistryClient.h"
#include "Service/MCP/MCPSettings.h"
#include "Support/PngBytes.h"

#include <QGuiApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QTest>

#include <algorithm>
#include <filesystem>
#include <iostream>

namespace vorlix {
namespace {

using test::spinUntil;
using Tab = AppSettingsTab;

class SettingsScreens : public test::SignedInAppIntegration {
protected:
    // The account has no MCP servers unless a test lists some.
    std::vector<std::string> m_mcpServers;

    void SetUp() override
    {
        m_answer = [this](const test::HttpRequest& request) -> std::optional<test::HttpResponse> {
            if (request.path != "/mcp/servers")
                return std::nullopt;
            std::string body = R"({"servers":[)";
            for (std::size_t i = 0; i < m_mcpServers.size(); ++i)
                body += (i ? "," : "") + m_mcpServers[i];
            return test::HttpResponse::json(200, body + "]}");
        };
        test::SignedInAppIntegration::SetUp();
    }
};

// How many distinct colours a region holds, counted up to a small number.
int coloursIn(const QImage& picture, const QRect& region)
{
    QSet<QRgb> seen;
    for (int y = region.top(); y <= region.bottom(); y += 2) {
        for (int x = region.left(); x <= region.right(); x += 2) {
            seen.insert(picture.pixel(x, y));
            if (seen.size() > 16)
                return static_cast<int>(seen.size());
        }
    }
    return static_cast<int>(seen.size());
}

TEST_F(SettingsScreens, EveryPane)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "run under Tests/Support/run-under-xvfb";
    setSettingValue<SettingsKeys::ShowVignettesSettings>(*m_defaults, true);
    // No developer account linked: the pane offers both ways to connect one.
    m_answer = [](const test::HttpRequest& request) -> std::optional<test::HttpResponse> {
        if (request.path == "/deploy/me")
            return test::HttpResponse::json(200, R"({"app_store_account":null})");
        return std::nullopt;
    };
    signInAndLoad();
    std::filesystem::create_directories(VORLIX_SCREENSHOT_DIR);
    for (const Tab tab : AppSettingsTabs::allCases()) {
        const auto title = AppSettingsTabs::title(tab);
        SCOPED_TRACE(title.toStdString());
        app->openSettings()(tab);
        auto* window = dynamic_cast<AppSettingsView*>(app->windows().window("settings"));
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        ASSERT_TRUE(spinUntil([&] { return window->currentPane() && window->currentPane()->isVisible(); }));
        QTest::qWait(200);
        const QImage picture = window->screen()->grabWindow(window->winId()).toImage();
        auto name = title.toLower().toStdString();
        std::replace(name.begin(), name.end(), ' ', '-');
        const auto file = std::filesystem::path(VORLIX_SCREENSHOT_DIR) / ("settings-" + name + ".png");
        EXPECT_TRUE(picture.save(QString::fromStdString(file.string())));
        std::cout << "Screenshot: " << file.string() << '\n';

        // The sidebar and the pane's own header are drawn, not left as plain background.
        QWidget* pane = window->currentPane();
        const QRect paneArea = QRect(pane->mapTo(window, QPoint()), pane->size()).intersected(picture.rect());
        ASSERT_FALSE(paneArea.isEmpty());
        EXPECT_GT(coloursIn(picture, paneArea.adjusted(0, 0, 0, -paneArea.height() / 2)), 2);
        const QRect sidebar = QRect(window->sidebar()->mapTo(window, QPoint()), window->sidebar()->size()).intersected(picture.rect());
        EXPECT_GT(coloursIn(picture, sidebar), 2);
    }
}

void saveScreenshot(QWidget* window, const std::string& name)
{
    const QImage picture = window->screen()->grabWindow(window->winId()).toImage();
    const auto file = std::filesystem::path(VORLIX_SCREENSHOT_DIR) / (name + ".png");
    EXPECT_TRUE(picture.save(QString::fromStdString(file.string())));
    std::cout << "Screenshot: " << file.string() << '\n';
    // More than the plain background and a line of text: rows, icons and buttons are drawn.
    EXPECT_GT(coloursIn(picture, picture.rect()), 8) << name;
}

// The installed servers with a downloaded icon and monograms, then the registry sheet over
// featured servers and a registry entry, against a registry and an icon host on 127.0.0.1.
TEST_F(SettingsScreens, ExtensionsPaneAndRegistrySheet)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "run under Tests/Support/run-under-xvfb";
    std::filesystem::create_directories(VORLIX_SCREENSHOT_DIR);
    test::HttpTestServer registry;
    registry.setHandler([](const test::HttpRequest&) {
        return test::HttpResponse::json(200, R"({"servers":[
          {"server":{"name":"io.example/weather","title":"Weather","description":"Forecasts and alerts for anywhere on Earth.",
            "remotes":[{"type":"streamable-http","url":"https://weather.example.com/mcp"}]}}]})");
    });
    test::HttpTestServer iconHost;
    iconHost.setHandler([](const test::HttpRequest& request) {
        if (request.path != "/linear.png")
            return test::HttpResponse::empty(404);
        const Data png = test::pngBytes(QColor(0x5e, 0x6a, 0xd2), 64);
        return test::HttpResponse::text(200, std::string(png.begin(), png.end()), "image/png");
    });
    const auto settings = UserDefaults::makeInMemory();
    MCPRegistryBaseURLSetting::write(registry.url("/").toString().toStdString(), *settings);
    MCPRegistryClient registryClient(MCPRegistryClient::configuration(*settings));
    MCPIconLoader icons({ iconHost.url("/favicons"), iconHost.url("/github"), std::nullopt });
    signInAndLoad();
    m_mcpServers = {
        JSON({ { "id", "srv-1" }, { "slug", "linear" }, { "display_name", "Linear" }, { "transport", "http" }, { "url", "https://mcp.linear.app/mcp" },
            { "icon_url", iconHost.url("/linear.png").toString().toStdString() }, { "auth_kind", "oauth" }, { "added_at", "2025-03-01T10:00:00Z" } })
            .dump(),
        JSON({ { "id", "srv-2" }, { "slug", "open_data" }, { "display_name", "open data" }, { "transport", "sse" }, { "url", "https://data.example.com/sse" },
            { "auth_kind", "none" }, { "added_at", "2025-03-02T10:00:00Z" } })
            .dump(),
    };
    ExtensionsSettingsView pane({ &app->client(), &registryClient, &icons, {} });
    pane.setWindowTitle(QStringLiteral("Extensions"));
    pane.resize(640, 420);
    pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
    ASSERT_TRUE(spinUntil([&] { return pane.rows().size() == 2 && pane.rows()[0]->icon()->showsImage(); }));
    QTest::qWait(200);
    saveScreenshot(&pane, "settings-extensions-installed");

    pane.addButton()->click();
    auto* sheet = pane.browser();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    ASSERT_TRUE(spinUntil([&] { return registry.requestCount() > 0 && !sheet->rows().empty(); }));
    sheet->resize(620, 520);
    QTest::qWait(300);
    saveScreenshot(sheet, "settings-extensions-registry");
    sheet->searchField()->setText(QStringLiteral("wea"));
    ASSERT_TRUE(spinUntil([&] { return sheet->rows().size() == 1; }));
    QTest::qWait(200);
    saveScreenshot(sheet, "settings-extensions-registry-search");
}

// Each window goes to the middle of the screen it is on, not of the first one.
TEST_F(SettingsScreens, CentringPutsEachWindowInTheMiddleOfItsOwnScreen)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "run under Tests/Support/run-under-xvfb";
    const auto screens = QGuiApplication::screens();
    ASSERT_GE(screens.size(), 2) << "the launcher gives this program a second X screen";
    ASSERT_NE(screens[0]->availableGeometry().center(), screens[1]->availableGeometry().center());
    QWidget first;
    QWidget second;
    const std::pair<QWidget*, QScreen*> placed[] = { { &first, screens[0] }, { &second, screens[1] } };
    for (const auto& [window, screen] : placed) {
        window->setWindowTitle(QStringLiteral("Centred"));
        window->resize(300, 200);
        window->setScreen(screen);
        window->move(screen->availableGeometry().topLeft() + QPoint(5, 5));
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    }
    VignettesSettingsView::centerAllWindows();
    for (const auto& [window, screen] : placed) {
        EXPECT_EQ(window->screen(), screen);
        const QPoint middle = screen->availableGeometry().center();
        EXPECT_TRUE(spinUntil([&] { return (window->frameGeometry().center() - middle).manhattanLength() <= 1; }))
            << "centre " << window->frameGeometry().center().x() << "," << window->frameGeometry().center().y() << " on a screen whose middle is "
            << middle.x() << "," << middle.y();
    }
}

} // namespace
} // namespace vorlix
