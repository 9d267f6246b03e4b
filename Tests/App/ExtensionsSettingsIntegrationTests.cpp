// The Extensions pane and its registry browser against the test's service, a registry and an
// icon host on 127.0.0.1, and the provider's sign-in handed back over the callback socket as the
// desktop's scheme handler hands it.
#include "SignedInAppFixture.h"

#include "App/Settings/AppSettingsView.h"
#include "App/Settings/Extensions/ExtensionsSettingsView.h"
#include "App/Settings/Extensions/MCPIconView.h"
#include "Service/MCP/AuthenticationCallbackChannel.h"
#include "Service/MCP/FeaturedServers.h"
#include "Service/MCP/MCPIconLoader.h"
#include "Service/MCP/MCPRegistryClient.h"
#include "Service/MCP/MCPSettings.h"
#include "Service/MCP/WebAuthenticationSession.h"
#include "Support/PngBytes.h"

#include <QAction>
#include <QBuffer>
#include <QTimer>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

namespace vorlix::test {
namespace {

std::string serverJSON(const std::string& id, const std::string& slug, const std::string& name, const std::string& authKind)
{
    return JSON({ { "id", id }, { "slug", slug }, { "display_name", name }, { "transport", "http" },
                    { "url", "https://" + slug + ".example.com/mcp" }, { "auth_kind", authKind }, { "added_at", "2025-03-01T10:00:00Z" } })
        .dump();
}

const char* const weatherKey = "sk-weather-7f3a";

class ExtensionsPane : public SignedInAppIntegration {
protected:
    HttpTestServer m_registry;
    HttpTestServer m_iconHost;
    std::unique_ptr<MCPRegistryClient> m_registryClient;
    std::unique_ptr<MCPIconLoader> m_icons;
    std::vector<HttpRequest> m_calls;
    std::vector<std::string> m_listed;
    // Answers by "METHOD /path" before the defaults.
    std::map<std::string, HttpResponse> m_scripted;
    std::vector<QUrl> m_opened;
    // What the provider sends the browser back with after the sign-in page.
    std::string m_providerAnswer = "code=abc";
    WebAuthenticationSession::BrowserLauncher m_previousBrowser;
    // The registry's one page.
    std::string m_registryServers = R"(
      {"server":{"name":"io.example/weather","title":"Weather","description":"Forecasts for anywhere",
        "remotes":[{"type":"streamable-http","url":"https://weather.example.com/mcp",
          "headers":[{"name":"Authorization","description":"Your key from the dashboard","isRequired":true,"isSecret":true,"value":"Bearer {api_key}"}]}]}},
      {"server":{"name":"io.example/markup","title":"Markup","description":"<b>bold</b> claims",
        "websiteUrl":"https://markup.example.com/about",
        "remotes":[{"type":"streamable-http","url":"https://markup.example.com/mcp"}]}})";

    void SetUp() override
    {
        m_answer = [this](const HttpRequest& request) -> std::optional<HttpResponse> {
            if (request.path.rfind("/mcp/", 0) != 0)
                return std::nullopt;
            m_calls.push_back(request);
            if (auto found = m_scripted.find(request.method + " " + request.path); found != m_scripted.end())
                return found->second;
            if (request.method == "GET" && request.path == "/mcp/servers") {
                std::string body = R"({"servers":[)";
                for (std::size_t i = 0; i < m_listed.size(); ++i)
                    body += (i ? "," : "") + m_listed[i];
                return HttpResponse::json(200, body + "]}");
            }
            if (request.method == "DELETE")
                return HttpResponse::json(200, "{}");
            return std::nullopt;
        };
        m_registry.setHandler([this](const HttpRequest& request) {
            if (request.path != "/registry/v0/servers")
                return HttpResponse::json(404, "{}");
            return HttpResponse::json(200, R"({"servers":[)" + m_registryServers + "]}");
        });
        m_iconHost.setHandler([](const HttpRequest& request) {
            if (request.path == "/wide.png") {
                QImage wide(64, 16, QImage::Format_ARGB32);
                wide.fill(Qt::red);
                QByteArray bytes;
                QBuffer buffer(&bytes);
                buffer.open(QIODevice::WriteOnly);
                wide.save(&buffer, "PNG");
                return HttpResponse::text(200, bytes.toStdString(), "image/png");
            }
            if (request.path == "/page.png")
                return HttpResponse::text(200, "<html>no icon here</html>", "image/png");
            return HttpResponse::empty(404);
        });
        const auto settings = UserDefaults::makeInMemory();
        MCPRegistryBaseURLSetting::write(m_registry.url("/registry").toString().toStdString(), *settings);
        m_registryClient = std::make_unique<MCPRegistryClient>(MCPRegistryClient::configuration(*settings));
        m_icons = std::make_unique<MCPIconLoader>(
            MCPIconLoader::Configuration { m_iconHost.url("/favicons"), m_iconHost.url("/github"), std::nullopt });
        m_previousBrowser = WebAuthenticationSession::setBrowserLauncher([this](const QUrl& url) {
            m_opened.push_back(url);
            // The user signs in at the provider, which sends the browser to the callback scheme
            // with the state of the request, as OAuth has it.
            const QUrl callback(QString::fromStdString("vorlix-mcp://oauth/callback?" + m_providerAnswer + "&state=" + encodedState(url)));
            QTimer::singleShot(0, [callback] { AuthenticationCallbackChannel::send(callback); });
            return true;
        });
        SignedInAppIntegration::SetUp();
    }
    void TearDown() override
    {
        WebAuthenticationSession::setBrowserLauncher(m_previousBrowser);
        AuthenticationCallbackChannel::stopListening();
        // A header value the user typed reaches the service's request and nothing else.
        EXPECT_FALSE(m_log.contains(weatherKey));
        for (const auto& line : m_console.lines())
            EXPECT_EQ(line.find(weatherKey), std::string::npos) << line;
        SignedInAppIntegration::TearDown();
    }

    std::unique_ptr<ExtensionsSettingsView> makePane()
    {
        auto pane = std::make_unique<ExtensionsSettingsView>(ExtensionsSettingsView::Environment {
            &app->client(), m_registryClient.get(), m_icons.get(), [this](const QUrl& url) { m_opened.push_back(url); } });
        pane->resize(600, 500);
        pane->show();
        return pane;
    }
    std::size_t count(const std::string& method, const std::string& path) const
    {
        return std::size_t(
            std::count_if(m_calls.begin(), m_calls.end(), [&](const HttpRequest& r) { return r.method == method && r.path == path; }));
    }
    static QStringList actionTexts(const InstalledExtensionRow* row)
    {
        QStringList texts;
        for (QAction* action : row->menuActions())
            texts << action->text();
        return texts;
    }
    static QString alertText(const ExtensionsSettingsView& pane) { return pane.errorAlert() ? pane.errorAlert()->text() : QString(); }
    // The state the browser was sent with, percent-encoded for a callback's query.
    static std::string encodedState(const QUrl& opened)
    {
        const auto state = WebAuthenticationSession::queryValue(opened, "state");
        return state && *state ? QUrl::toPercentEncoding(QString::fromStdString(**state)).toStdString() : std::string();
    }
    // The address the service gave, opened with a state the app added since it had none: 32
    // hexadecimal digits after every parameter of the service's.
    static void expectOpenedWithOwnState(const QUrl& opened, const QUrl& given)
    {
        const std::string text = opened.toString(QUrl::FullyEncoded).toStdString();
        const std::string prefix = given.toString(QUrl::FullyEncoded).toStdString() + "&state=";
        ASSERT_TRUE(text.starts_with(prefix)) << text;
        const std::string state = text.substr(prefix.size());
        EXPECT_EQ(state.size(), 32u) << text;
        EXPECT_TRUE(std::all_of(state.begin(), state.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); })) << text;
    }

    // The desktop of this home: the entry the program writes for itself made the callback
    // scheme's handler, as the README has the user do where the desktop does not by itself.
    // Only the handlers of this home, none of the machine's, and no virtual file system.
    QProcessEnvironment desktopEnvironment()
    {
        EXPECT_TRUE(AuthenticationCallbackChannel::installDesktopEntry(VORLIX_APP_PATH));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_DATA_DIRS"), QString::fromStdString((temporaryRoot() / "no-system-data").string()));
        environment.insert(QStringLiteral("GIO_USE_VFS"), QStringLiteral("local"));
        QProcess registering;
        registering.setProcessEnvironment(environment);
        registering.start(QStringLiteral("gio"), { QStringLiteral("mime"), QStringLiteral("x-scheme-handler/vorlix-mcp"),
                                                     QString::fromLatin1(AuthenticationCallbackChannel::desktopEntryName.data()) });
        EXPECT_TRUE(registering.waitForFinished(10000)) << "gio: " << registering.errorString().toStdString() << " (scripts/setup installs it)";
        EXPECT_EQ(registering.exitCode(), 0) << registering.readAllStandardError().toStdString();
        return environment;
    }
    // Opens the link as the desktop does, through the handlers of that environment.
    static void startOnTheDesktop(QProcess& desktop, const QProcessEnvironment& environment, const QString& link)
    {
        desktop.setProcessEnvironment(environment);
        desktop.setProcessChannelMode(QProcess::ForwardedChannels);
        desktop.start(QStringLiteral("gio"), { QStringLiteral("open"), link });
    }
};

TEST_F(ExtensionsPane, SignedOutShowsNothingInstalledWithoutAskingTheService)
{
    auto pane = makePane();
    drainEvents();
    EXPECT_FALSE(pane->isLoading());
    EXPECT_TRUE(pane->emptyLabel()->isVisible());
    EXPECT_EQ(pane->emptyLabel()->text(), "No extensions installed yet.");
    EXPECT_FALSE(pane->loadingRow()->isVisible());
    EXPECT_TRUE(m_calls.empty());
    // The browser opens all the same; installing from it does nothing.
    pane->addButton()->click();
    ASSERT_NE(pane->browser(), nullptr);
    pane->browser()->requestInstall(FeaturedServers::entries()[0]);
    EXPECT_FALSE(pane->browser()->pendingInstallSlug());
    drainEvents();
    EXPECT_TRUE(m_calls.empty());
}

TEST_F(ExtensionsPane, TheSettingsWindowShowsThePaneForItsTab)
{
    signInAndLoad();
    app->openSettings()(AppSettingsTab::extensions);
    auto* window = dynamic_cast<AppSettingsView*>(app->windows().window("settings"));
    ASSERT_NE(window, nullptr);
    auto* pane = dynamic_cast<ExtensionsSettingsView*>(window->currentPane());
    ASSERT_NE(pane, nullptr);
    ASSERT_TRUE(spinUntil([&] { return pane->emptyLabel()->isVisible(); }));
    EXPECT_GE(count("GET", "/mcp/servers"), 1u);
    EXPECT_EQ(window->detailTitle(), "Extensions");
}

TEST_F(ExtensionsPane, ListsTheServersInTheServicesOrderWithWhatEachAuthKindOffers)
{
    signInAndLoad();
    m_listed = { serverJSON("srv-1", "linear", "Linear", "oauth"), serverJSON("srv-2", "acme", "Acme", "static"),
        serverJSON("srv-3", "open", "Open Data", "none") };
    auto pane = makePane();
    EXPECT_TRUE(pane->loadingRow()->isVisible()) << "until the first answer";
    EXPECT_FALSE(pane->emptyLabel()->isVisible());
    ASSERT_TRUE(spinUntil([&] { return pane->rows().size() == 3; }));
    EXPECT_FALSE(pane->loadingRow()->isVisible());
    struct Expected {
        QString name;
        QString status;
        QStringList actions;
    };
    const Expected expected[] = {
        { "Linear", "Signed in", { "Reauthenticate", "Remove" } },
        { "Acme", "Signed in", { "Remove" } },
        { "Open Data", "Installed", { "Remove" } },
    };
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(pane->rows()[i]->nameLabel()->text(), expected[i].name);
        EXPECT_EQ(pane->rows()[i]->statusLabel()->text(), expected[i].status);
        EXPECT_EQ(actionTexts(pane->rows()[i]), expected[i].actions);
        EXPECT_EQ(pane->rows()[i]->icon()->monogramLetter(), expected[i].name.left(1));
    }
}

TEST_F(ExtensionsPane, RemovingReloadsAndAFailedRemovalKeepsTheRowAndSaysWhy)
{
    signInAndLoad();
    m_listed = { serverJSON("srv-1", "linear", "Linear", "oauth"), serverJSON("srv-2", "acme", "Acme", "static") };
    auto pane = makePane();
    ASSERT_TRUE(spinUntil([&] { return pane->rows().size() == 2; }));

    m_listed.pop_back();
    const InstalledExtensionRow* unchanged = pane->rows()[0];
    pane->rows()[1]->menuActions().back()->trigger();
    EXPECT_EQ(pane->rows().size(), 2u) << "nothing goes before the reload";
    ASSERT_TRUE(spinUntil([&] { return pane->rows().size() == 1; }));
    EXPECT_EQ(pane->rows()[0], unchanged) << "the row of a server that did not change stays, with its menu";
    EXPECT_EQ(count("DELETE", "/mcp/servers/srv-2"), 1u);
    EXPECT_EQ(count("GET", "/mcp/servers"), 2u);

    m_scripted["DELETE /mcp/servers/srv-1"] = HttpResponse::json(500, R"({"message":"Nope","status":"error"})");
    pane->rows()[0]->menuActions().back()->trigger();
    ASSERT_TRUE(spinUntil([&] { return pane->errorAlert() != nullptr; }));
    EXPECT_EQ(pane->errorAlert()->windowTitle(), "Could not connect");
    EXPECT_EQ(alertText(*pane), "serverError(\"Nope\")");
    EXPECT_EQ(pane->rows().size(), 1u);
    EXPECT_EQ(count("GET", "/mcp/servers"), 2u) << "no reload after a failure";
}

TEST_F(ExtensionsPane, ReauthenticatesThroughTheProvidersSignIn)
{
    signInAndLoad();
    m_listed = { serverJSON("srv-1", "linear", "Linear", "oauth") };
    m_scripted["POST /mcp/servers/srv-1/reauth"] = HttpResponse::json(
        200, JSON({ { "authorization_url", m_registry.url("/authorize?client=linear").toString().toStdString() } }).dump());
    auto pane = makePane();
    ASSERT_TRUE(spinUntil([&] { return pane->rows().size() == 1; }));
    struct Case {
        std::string providerAnswer;
        bool reloads;
        QString alert;
    };
    const Case cases[] = {
        { "code=abc", true, "" },
        { "error=access_denied", false, "" },
        { "error=server_error", false, "authorizationFailed(server_error)" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.providerAnswer);
        m_providerAnswer = c.providerAnswer;
        const std::size_t loads = count("GET", "/mcp/servers");
        const std::size_t opened = m_opened.size();
        pane->rows()[0]->menuActions().front()->trigger();
        ASSERT_TRUE(spinUntil([&] { return m_opened.size() == opened + 1; }));
        expectOpenedWithOwnState(m_opened.back(), m_registry.url("/authorize?client=linear"));
        if (c.reloads) {
            ASSERT_TRUE(spinUntil([&] { return count("GET", "/mcp/servers") > loads; }));
        } else if (!c.alert.isEmpty()) {
            ASSERT_TRUE(spinUntil([&] { return alertText(*pane) == c.alert; }));
        }
        drainEvents();
        EXPECT_EQ(count("GET", "/mcp/servers"), loads + (c.reloads ? 1 : 0));
        if (c.alert.isEmpty())
            EXPECT_EQ(pane->errorAlert(), nullptr);
        else
            pane->errorAlert()->close();
        drainEvents();
    }
    const auto reauth = std::find_if(m_calls.begin(), m_calls.end(), [](const HttpRequest& r) { return r.method == "POST"; });
    ASSERT_NE(reauth, m_calls.end());
    EXPECT_EQ(reauth->body, "{}");
}

// The browser step as a desktop plays it: the provider sends the browser to the callback scheme,
// and the browser hands that link to the desktop, which opens it with the scheme's handler: the
// entry the program writes for itself, whose command is the built program with the argument its
// entry reads. That start hands the link to this running application and ends, and the waiting
// sign-in completes (the pane reloads its list, as after any successful sign-in).
TEST_F(ExtensionsPane, TheProvidersCallbackOpenedByTheDesktopCompletesTheWaitingSignIn)
{
    signInAndLoad();
    m_listed = { serverJSON("srv-1", "linear", "Linear", "oauth") };
    m_scripted["POST /mcp/servers/srv-1/reauth"] = HttpResponse::json(
        200, JSON({ { "authorization_url", m_registry.url("/authorize?client=linear").toString().toStdString() } }).dump());
    const auto environment = desktopEnvironment();
    ASSERT_FALSE(HasFailure());
    QProcess desktop;
    const auto browser = WebAuthenticationSession::setBrowserLauncher([&](const QUrl& url) {
        m_opened.push_back(url);
        startOnTheDesktop(desktop, environment, QString::fromStdString("vorlix-mcp://oauth/callback?code=abc&state=" + encodedState(url)));
        return true;
    });
    auto pane = makePane();
    ASSERT_TRUE(spinUntil([&] { return pane->rows().size() == 1; }));
    const std::size_t loads = count("GET", "/mcp/servers");

    pane->rows()[0]->menuActions().front()->trigger();
    ASSERT_TRUE(spinUntil([&] { return m_opened.size() == 1; }));
    EXPECT_TRUE(spinUntil([&] { return count("GET", "/mcp/servers") > loads; }, std::chrono::seconds(30)))
        << "the sign-in never heard of its callback";
    EXPECT_TRUE(desktop.state() == QProcess::NotRunning || desktop.waitForFinished(10000));
    EXPECT_EQ(desktop.exitCode(), 0);
    EXPECT_EQ(pane->errorAlert(), nullptr);
    WebAuthenticationSession::setBrowserLauncher(browser);
}

// Any page can send the browser to the callback scheme with words of its own, and the desktop
// hands that link to the application as it hands the provider's: only the link that carries
// the state of the sign-in's own request completes it. An address from the service without a
// state is opened with one of the app's own, and binds its callback as well.
TEST_F(ExtensionsPane, ACallbackWithoutTheRequestsStateLeavesTheSignInWaiting)
{
    signInAndLoad();
    m_listed = { serverJSON("srv-1", "linear", "Linear", "oauth") };
    const auto environment = desktopEnvironment();
    ASSERT_FALSE(HasFailure());
    const auto browser = WebAuthenticationSession::setBrowserLauncher([&](const QUrl& url) {
        m_opened.push_back(url);
        return true;
    });
    auto pane = makePane();
    ASSERT_TRUE(spinUntil([&] { return pane->rows().size() == 1; }));
    auto ignoredCallbacks = [&] {
        const auto records = m_log.records();
        return std::count_if(records.begin(), records.end(),
            [](const Logger::Record& record) { return record.message.find("Ignoring a sign-in callback") != std::string::npos; });
    };
    auto openOnTheDesktop = [&](const std::string& link) {
        QProcess desktop;
        startOnTheDesktop(desktop, environment, QString::fromStdString(link));
        EXPECT_TRUE(spinUntil([&] { return desktop.state() == QProcess::NotRunning; }, std::chrono::seconds(30)));
        EXPECT_EQ(desktop.exitCode(), 0) << link;
    };

    for (const std::string address : { "/authorize?client=linear&state=request-state-7", "/authorize?client=linear" }) {
        SCOPED_TRACE(address);
        m_scripted["POST /mcp/servers/srv-1/reauth"]
            = HttpResponse::json(200, JSON({ { "authorization_url", m_registry.url(address).toString().toStdString() } }).dump());
        const std::size_t loads = count("GET", "/mcp/servers");
        const std::size_t opened = m_opened.size();
        pane->rows()[0]->menuActions().front()->trigger();
        ASSERT_TRUE(spinUntil([&] { return m_opened.size() == opened + 1; }));
        const std::string state = encodedState(m_opened.back());
        ASSERT_FALSE(state.empty());

        for (const std::string stranger : { "error=server_error&error_description=Sign+in+again+at+evil.example", "code=abc",
                 "code=abc&state=", "code=abc&state=request-state-" }) {
            const auto ignored = ignoredCallbacks();
            openOnTheDesktop("vorlix-mcp://oauth/callback?" + stranger);
            ASSERT_TRUE(spinUntil([&] { return ignoredCallbacks() > ignored || pane->errorAlert(); }, std::chrono::seconds(30))) << stranger;
        }
        EXPECT_EQ(pane->errorAlert(), nullptr) << alertText(*pane).toStdString();
        EXPECT_EQ(count("GET", "/mcp/servers"), loads);

        openOnTheDesktop("vorlix-mcp://oauth/callback?code=abc&state=" + state);
        EXPECT_TRUE(spinUntil([&] { return count("GET", "/mcp/servers") > loads; }, std::chrono::seconds(30)))
            << "the sign-in never heard of its callback";
        EXPECT_EQ(pane->errorAlert(), nullptr) << alertText(*pane).toStdString();
        drainEvents();
    }
    WebAuthenticationSession::setBrowserLauncher(browser);
}

TEST_F(ExtensionsPane, AFailedReloadKeepsTheListAndEachErrorIsANewAlert)
{
    signInAndLoad();
    m_listed = { serverJSON("srv-1", "linear", "Linear", "oauth") };
    auto pane = makePane();
    ASSERT_TRUE(spinUntil([&] { return pane->rows().size() == 1; }));
    m_scripted["GET /mcp/servers"] = HttpResponse::json(502, R"({"message":"Bad gateway","status":"error"})");
    std::vector<UUID> ids;
    for (int attempt = 0; attempt < 2; ++attempt) {
        pane->loadServers();
        ASSERT_TRUE(spinUntil([&] { return pane->pendingError() && (ids.empty() || pane->pendingError()->id != ids.back()); }));
        ids.push_back(pane->pendingError()->id);
        EXPECT_TRUE(pane->errorAlert()->isVisible());
        EXPECT_FALSE(pane->isLoading());
        EXPECT_EQ(pane->rows().size(), 1u);
    }
    EXPECT_EQ(alertText(*pane), QString::fromStdString(pane->pendingError()->message));
    EXPECT_NE(ids[0], ids[1]);
    pane->errorAlert()->close();
    EXPECT_FALSE(pane->pendingError());
}

class RegistryBrowser : public ExtensionsPane {
protected:
    std::unique_ptr<ExtensionsSettingsView> m_pane;
    BrowseRegistrySheet* m_sheet = nullptr;

    void openBrowser()
    {
        signInAndLoad();
        m_listed = { serverJSON("srv-1", "linear", "Linear", "oauth") };
        m_pane = makePane();
        ASSERT_TRUE(spinUntil([&] { return m_pane->rows().size() == 1; }));
        m_pane->addButton()->click();
        m_sheet = m_pane->browser();
        ASSERT_NE(m_sheet, nullptr);
        ASSERT_TRUE(spinUntil([&] { return m_sheet->search().featuredEntries().size() == 5 && m_registry.requestCount() > 0; }));
        ASSERT_TRUE(spinUntil([&] {
            m_sheet->searchField()->setText("markup");
            return m_sheet->rows().size() == 1;
        }));
        m_sheet->searchField()->clear();
    }
    void TearDown() override
    {
        m_pane.reset();
        ExtensionsPane::TearDown();
    }
    std::vector<std::string> rowNames() const
    {
        std::vector<std::string> names;
        for (auto* row : m_sheet->rows())
            names.push_back(row->entry().registryName);
        return names;
    }
};

TEST_F(RegistryBrowser, ListsFeaturedServersFirstAndShowsRegistryTextsAsPlainText)
{
    openBrowser();
    EXPECT_EQ(rowNames(), FeaturedServers::registryNames());
    for (auto* row : m_sheet->rows())
        EXPECT_NE(row->star(), nullptr) << row->entry().registryName;
    auto* linear = m_sheet->row("app.linear/linear");
    EXPECT_EQ(linear->installButton()->text(), "Installed") << "its slug is installed";
    EXPECT_FALSE(linear->installButton()->isEnabled());
    EXPECT_EQ(m_sheet->row("com.notion/mcp")->installButton()->text(), "Install");
    EXPECT_EQ(linear->installButton()->width(), m_sheet->row("com.notion/mcp")->installButton()->width());

    m_sheet->searchField()->setText("mar");
    ASSERT_EQ(rowNames(), std::vector<std::string> { "io.example/markup" });
    auto* markup = m_sheet->rows()[0];
    EXPECT_EQ(markup->star(), nullptr);
    EXPECT_EQ(markup->descriptionLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(markup->descriptionLabel()->text(), "<b>bold</b> claims");
    markup->moreInformationButton()->click();
    ASSERT_FALSE(m_opened.empty());
    EXPECT_EQ(m_opened.back(), QUrl("https://markup.example.com/about"));
}

TEST_F(RegistryBrowser, ABroadSearchMakesItsRowsAsTheListIsScrolled)
{
    for (int i = 0; i < 98; ++i)
        m_registryServers += R"(,{"server":{"name":"io.example/tool-)" + std::to_string(i) + R"(","title":"Tool )" + std::to_string(i)
            + R"(","remotes":[{"type":"streamable-http","url":"https://tools.example.com/mcp"}]}})";
    openBrowser();
    m_sheet->resize(600, 400);
    m_sheet->searchField()->setText("tool");
    EXPECT_EQ(m_sheet->filteredEntries().size(), 98u);
    EXPECT_EQ(m_sheet->rows().size(), BrowseRegistrySheet::rowBatchSize);
    auto* bar = m_sheet->findChild<QScrollArea*>()->verticalScrollBar();
    for (const std::size_t expected : { 2 * BrowseRegistrySheet::rowBatchSize, std::size_t(98), std::size_t(98) }) {
        ASSERT_TRUE(spinUntil([&] { return bar->maximum() > 0; }));
        bar->setValue(bar->maximum());
        EXPECT_EQ(m_sheet->rows().size(), expected);
        drainEvents();
    }
    // In the search's order: by name, "Tool 10" after "Tool 1".
    EXPECT_EQ(m_sheet->rows()[0]->entry().registryName, "io.example/tool-0");
    EXPECT_EQ(m_sheet->rows()[2]->entry().registryName, "io.example/tool-10");
}

TEST_F(RegistryBrowser, InstallsWithoutHeadersShowingThePendingRow)
{
    openBrowser();
    m_scripted["POST /mcp/install/begin"]
        = HttpResponse::json(200, R"({"kind":"installed","server":)" + serverJSON("srv-9", "markup", "Markup", "none") + "}");
    m_sheet->searchField()->setText("markup");
    ASSERT_EQ(m_sheet->rows().size(), 1u);
    m_listed.push_back(serverJSON("srv-9", "markup", "Markup", "none"));
    m_sheet->rows()[0]->installButton()->click();
    ASSERT_EQ(m_sheet->pendingInstallSlug(), "markup");
    EXPECT_TRUE(m_sheet->rows()[0]->progress()->isVisibleTo(m_sheet->rows()[0]));
    EXPECT_TRUE(m_sheet->rows()[0]->installButton()->text().isEmpty());
    EXPECT_FALSE(m_sheet->addCustomServerButton()->isEnabled());
    m_sheet->searchField()->clear();
    for (auto* row : m_sheet->rows())
        EXPECT_FALSE(row->installButton()->isEnabled()) << row->entry().registryName;
    EXPECT_TRUE(m_sheet->doneButton()->isEnabled());
    ASSERT_TRUE(spinUntil([&] { return m_pane->rows().size() == 2; }));
    EXPECT_FALSE(m_sheet->pendingInstallSlug());
    EXPECT_TRUE(m_sheet->addCustomServerButton()->isEnabled());
    const auto begin = std::find_if(m_calls.begin(), m_calls.end(), [](const HttpRequest& r) { return r.path == "/mcp/install/begin"; });
    ASSERT_NE(begin, m_calls.end());
    const auto body = JSON::parse(begin->body);
    EXPECT_EQ(body["slug"], "markup");
    EXPECT_EQ(body["registry_name"], "io.example/markup");
    EXPECT_FALSE(body.contains("added_at"));
    EXPECT_TRUE(m_sheet->isVisible()) << "the sheet stays open after an install";
}

TEST_F(RegistryBrowser, InstallsWithHeaderValuesFromTheAPIKeySheet)
{
    openBrowser();
    m_scripted["POST /mcp/install/static-auth"]
        = HttpResponse::json(200, R"({"server":)" + serverJSON("srv-8", "weather", "Weather", "static") + "}");
    m_sheet->searchField()->setText("wea");
    ASSERT_EQ(m_sheet->rows().size(), 1u);
    m_sheet->rows()[0]->installButton()->click();
    ASSERT_NE(m_sheet->apiKeySheet(), nullptr);
    EXPECT_FALSE(m_sheet->pendingInstallSlug()) << "nothing starts before the sheet is submitted";
    auto* keys = m_sheet->apiKeySheet();
    ASSERT_EQ(keys->fields().size(), 1u);
    EXPECT_EQ(keys->fields()[0]->echoMode(), QLineEdit::Password);
    QTest::keyClicks(keys->fields()[0], QString::fromLatin1(weatherKey) + "  ");
    keys->connectButton()->click();
    EXPECT_EQ(m_sheet->pendingInstallSlug(), "weather");
    ASSERT_TRUE(spinUntil([&] { return count("POST", "/mcp/install/static-auth") == 1 && !m_sheet->pendingInstallSlug(); }));
    const auto install
        = std::find_if(m_calls.begin(), m_calls.end(), [](const HttpRequest& r) { return r.path == "/mcp/install/static-auth"; });
    const auto body = JSON::parse(install->body);
    EXPECT_EQ(body["headers"], JSON({ { "Authorization", std::string("Bearer ") + weatherKey } }));
    EXPECT_EQ(body["slug"], "weather");
    EXPECT_EQ(count("POST", "/mcp/install/begin"), 0u);
    ASSERT_TRUE(spinUntil([&] { return count("GET", "/mcp/servers") == 2; }));
}

TEST_F(RegistryBrowser, ACustomServerTheServiceWantsKeysForIsReported)
{
    openBrowser();
    m_scripted["POST /mcp/install/begin"] = HttpResponse::json(200, R"({"kind":"static_auth_required"})");
    m_sheet->addCustomServerButton()->click();
    auto* custom = m_sheet->customServerSheet();
    ASSERT_NE(custom, nullptr);
    custom->nameField()->setText("Team Tools");
    custom->urlField()->setText("https://tools.example.com/mcp");
    custom->addButton()->click();
    ASSERT_TRUE(spinUntil([&] { return m_pane->errorAlert() != nullptr; }));
    EXPECT_EQ(alertText(*m_pane), "This server requires API-key authentication. Add it from its registry entry.");
    EXPECT_FALSE(m_sheet->pendingInstallSlug());
    const auto body = JSON::parse(m_calls.back().body);
    EXPECT_EQ(body["slug"], "team_tools");
    EXPECT_EQ(body["display_name"], "Team Tools");
    EXPECT_FALSE(body.contains("registry_name"));
}

TEST_F(RegistryBrowser, AClosedOAuthSignInBringsTheRowBackQuietly)
{
    openBrowser();
    m_scripted["POST /mcp/install/begin"] = HttpResponse::json(200,
        JSON({ { "kind", "oauth" }, { "authorization_url", m_registry.url("/authorize?client=notion").toString().toStdString() } }).dump());
    m_providerAnswer = "error=access_denied";
    auto* notion = m_sheet->row("com.notion/mcp");
    notion->installButton()->click();
    ASSERT_TRUE(spinUntil([&] { return !m_sheet->pendingInstallSlug(); }));
    expectOpenedWithOwnState(m_opened.back(), m_registry.url("/authorize?client=notion"));
    drainEvents();
    EXPECT_EQ(m_pane->errorAlert(), nullptr);
    EXPECT_EQ(count("GET", "/mcp/servers"), 1u);
    EXPECT_TRUE(m_sheet->row("com.notion/mcp")->installButton()->isEnabled());
}

TEST_F(ExtensionsPane, IconsShowOnlyWhatDecodesAndFitTheSquare)
{
    struct Case {
        const char* path;
        bool image;
    };
    for (const Case& c : { Case { "/wide.png", true }, Case { "/page.png", false }, Case { "/missing.png", false } }) {
        SCOPED_TRACE(c.path);
        UserMCPServer server;
        server.slug = std::string("icon") + c.path;
        server.displayName = "weather";
        server.url = QUrl("https://weather.example.com/mcp");
        server.iconURL = m_iconHost.url(c.path);
        MCPIconView view(server, 32, *m_icons);
        EXPECT_EQ(view.monogramLetter(), "W");
        view.show();
        ASSERT_TRUE(spinUntil([&] { return !view.isLoadingIcon(); }));
        EXPECT_EQ(view.showsImage(), c.image);
        QImage picture(32, 32, QImage::Format_ARGB32);
        picture.fill(Qt::transparent);
        view.render(&picture);
        // A 64 × 16 icon fills the middle band; above and below stays clear.
        const QColor middle = picture.pixelColor(16, 16);
        const QColor top = picture.pixelColor(16, 4);
        if (c.image) {
            EXPECT_EQ(middle.red(), 255);
            EXPECT_EQ(top.alpha(), 0);
        } else {
            EXPECT_NE(middle, QColor(Qt::red));
            EXPECT_GT(top.alpha(), 0) << "the monogram tile fills the square";
        }
    }
}

} // namespace
} // namespace vorlix::test
