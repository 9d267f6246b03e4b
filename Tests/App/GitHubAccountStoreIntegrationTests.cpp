// The GitHub account store and the GitHub settings pane in the whole application, signed in
// against the test's own service, with the web pages of linking shown by a scripted browser
// and the real project server told of the link.
#include "VorlixAppFixture.h"
#include "AppServer/AppServerTestSupport.h"
#include "AppServer/Connection/LocalAppClient.h"
#include "AppServer/Sync/ServiceProjectList.h"
#include "ProjectProtocol/Connection/AppServerConnection.h"
#include "ProjectProtocol/Subscriptions/GitHubSubscriptions.h"

#include "App/GitHub/GitHubSettingsView.h"
#include "App/State/GitHubAccountStore.h"
#include "ProjectProtocol/Repository/CommitIdentityPolicy.h"
#include "Platform/CrashReporter/CrashReporter.h"
#include "Support/AppServer/RegistryAccess.h"
#include "Support/AppServer/Settle.h"
#include "Support/ScriptedPresenter.h"

#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

namespace vorlix::GitHubAccountStoreIntegrationTests {
namespace {

using test::awaitTask;
using test::firstToken;
using test::spinUntil;

// What the project server tells of the host's GitHub link, as a client connection's
// "githubConnected" subscription receives it. The subscription is registered with the server
// directly: its own first answer would ask the service, whose account loads the tests count.
class GitHubLinkSubscriber {
public:
    void open(AppServer& server)
    {
        m_subscriber.open(server);
        const AppServerSubscriptionID id("github-link");
        // The subscriber has to be open first, because its connection id is used both to register
        // the subscription and to record that it follows the link.
        ASSERT_TRUE(test::connections(server).registerSubscription(
            m_subscriber.connectionID, AppServerClientMessage::SubscribeResource { id, "githubConnected", dataFromString("{}") }));
        test::connections(server).recordGitHubConnected(m_subscriber.connectionID, id);
        m_subscriber.subscriptions.push_back(id);
    }
    // Ends the connection while its server is there; one whose server went is let go.
    void close(bool serverIsThere = true)
    {
        // With the server gone there is nothing to end the connection through, so it is dropped
        // before the subscriber closes.
        if (!serverIsThere)
            m_subscriber.connection.reset();
        m_subscriber.close();
    }

    // Every link told so far, in order.
    std::vector<bool> told()
    {
        // Taking the messages empties the queue, so they are gathered in m_told and each call
        // answers the whole history: after one link, two calls in a row both give { true }. With
        // the connection dropped, the answer is what was gathered before.
        if (m_subscriber.connection) {
            for (const auto& text : m_subscriber.take()) {
                // A message is a word, a space and then JSON, and the text after the first space
                // is parsed. Parsing does not throw: text that is not JSON has no "snapshot" to
                // find and ends in the failure below.
                const auto payload = JSON::parse(text.substr(text.find(' ') + 1), nullptr, false);
                if (const auto found = payload.find("snapshot"); found != payload.end() && found->contains("isConnected"))
                    m_told.push_back(found->at("isConnected").get<bool>());
                else
                    ADD_FAILURE() << "not a snapshot of the link: " << text;
            }
        }
        return m_told;
    }

private:
    test::QueueSubscriber m_subscriber;
    std::vector<bool> m_told;
};

JSON installationJSON(std::int64_t id, const std::string& login)
{
    return { { "id", id }, { "account_login", login }, { "account_type", "Organization" }, { "repository_selection", "all" } };
}

// An account with no installations is an empty array here, which is different from no account at
// all, which the tests write as null.
JSON account(const std::string& login, JSON installations = JSON::array())
{
    return { { "login", login }, { "installations", std::move(installations) } };
}

// The service is played by m_answer, which reads the fields below at each request. A test changes
// what the service says by assigning a field, such as linked or accountFails, before the next
// call, and learns what was asked from the counters and lists. The presenter stands for the
// browser and ends a flow by navigating or closing.
class GitHubAccountStoreIntegration : public test::VorlixAppIntegration {
protected:
    void SetUp() override
    {
        // The base is set up first, and the answers are in place before the application starts, so
        // that its first request already meets them.
        VorlixAppIntegration::SetUp();
        m_answer = [this](const test::HttpRequest& request) -> std::optional<test::HttpResponse> {
            if (request.path == "/github/account") {
                // Counted before the failure is decided, so failed loads are included.
                ++accountLoads;
                if (accountFails)
                    return test::HttpResponse::json(500, R"({"message":"down"})");
                // Nested braces whose inner pair starts with a string make a JSON object, so an
                // unlinked service answers {"account":null}.
                return test::HttpResponse::json(200, JSON({ { "account", linked } }).dump());
            }
            // Both kinds of flow get the same page and the same state, and the recorded path tells
            // them apart. A callback has to carry state-41 to be accepted.
            if (request.path == "/github/connect/start" || request.path == "/github/install/start") {
                starts.push_back(request.path);
                return test::HttpResponse::json(200, JSON({ { "authorize_url", "https://github.example/authorize?x=1" }, { "state", "state-41" } }).dump());
            }
            if (request.path == "/github/connect/complete") {
                completions.push_back(JSON::parse(request.body).value("handoff_code", ""));
                // Completion answers with afterLinking and leaves linked as it was. A test that
                // loads the account again after linking has to set linked itself.
                return test::HttpResponse::json(200, JSON({ { "account", afterLinking } }).dump());
            }
            if (request.path == "/github" && request.method == "DELETE") {
                ++disconnects;
                return disconnectFails ? test::HttpResponse::json(500, R"({"message":"no"})") : test::HttpResponse::json(200, "{}");
            }
            return std::nullopt;
        };
        auto options = this->options();
        // Each presenter the application asks for is this same object, so the test sees its pages
        // and can steer them.
        options.makeSignInPresenter = [this] { return presenter; };
        app = std::make_unique<VorlixApp>(std::move(options));
        app->start();
        // The tests begin once the stored session has been read, so that this reading cannot cross
        // a sign-in made by the test.
        ASSERT_TRUE(spinUntil([&] { return app->storedSessionRead().value(); }));
    }
    void TearDown() override
    {
        // The link is closed while the application still exists, with a check for its server,
        // which a test may have ended by signing out. The log is examined after the application is
        // gone and the events have settled, so it covers the shutdown too.
        gitHubLink.close(app->appServer() != nullptr);
        app.reset();
        test::settle();
        // Hand-off codes stay between the browser and the service.
        EXPECT_FALSE(m_log.contains("code-7f3a"));
        VorlixAppIntegration::TearDown();
    }

    // Signed in, the server's GitHub link watched as soon as there is a server, and the
    // account loaded.
    void signInAndLoad()
    {
        signIn(app->client(), "u1", firstToken);
        // The subscriber is opened on the server itself, so there has to be one before it is
        // dereferenced.
        ASSERT_TRUE(spinUntil([&] { return app->appServer() != nullptr; }));
        gitHubLink.open(*app->appServer());
        // The subscriber was opened before this wait, so a link told by the first load would be
        // seen. Tests that expect nothing told after sign-in depend on that order.
        ASSERT_TRUE(spinUntil([&] { return store().didLoadAccount.value(); }));
    }
    GitHubAccountStore& store() { return app->gitHubAccountStore(); }
    AppServer& server() { return *app->appServer(); }
    std::vector<bool> told() { return gitHubLink.told(); }
    // Starts a flow and waits for its page.
    void startFlow(bool install = false)
    {
        const std::size_t before = presenter->shown.size();
        // The flow ends when its page navigates or closes, which the test does later. It is
        // therefore started without being awaited, as waiting here would not come to an end.
        detach(install ? store().installApp(app->client()) : store().connect(app->client()), asyncLogger());
        ASSERT_TRUE(spinUntil([&] { return presenter->shown.size() == before + 1; }));
        EXPECT_TRUE(store().isConnecting.value());
    }
    // The flag falls at the end of a flow however it went: linked, refused or closed.
    void finishFlow() { ASSERT_TRUE(spinUntil([&] { return !store().isConnecting.value(); })); }

    std::shared_ptr<test::ScriptedPresenter> presenter = std::make_shared<test::ScriptedPresenter>();
    // Null means that the service has no link. Tests that start out linked set this before
    // signInAndLoad().
    JSON linked = nullptr;
    JSON afterLinking = account("octo", JSON::array({ installationJSON(7, "acme") }));
    bool accountFails = false;
    bool disconnectFails = false;
    int accountLoads = 0;
    int disconnects = 0;
    std::vector<std::string> starts;
    std::vector<std::string> completions;
    std::unique_ptr<VorlixApp> app;
    GitHubLinkSubscriber gitHubLink;
};

TEST_F(GitHubAccountStoreIntegration, WithoutASessionNothingChangesAndNothingIsAsked)
{
    awaitTask(store().load(app->client()));
    awaitTask(store().connect(app->client()));
    awaitTask(store().disconnect(app->client()));
    EXPECT_FALSE(store().isLoading.value());
    // The account counts as not loaded, which is different from a load that found none. The calls
    // can be awaited directly, because without a session they finish with no page.
    EXPECT_FALSE(store().didLoadAccount.value());
    EXPECT_FALSE(store().isConnecting.value());
    EXPECT_FALSE(store().error.value());
    EXPECT_TRUE(presenter->shown.empty());
    EXPECT_EQ(accountLoads, 0);
}

TEST_F(GitHubAccountStoreIntegration, OnlyALaterLoadThatFindsTheLinkChangedTellsTheServer)
{
    signInAndLoad();
    EXPECT_TRUE(store().isLoadedWithoutAccount());
    EXPECT_TRUE(told().empty()) << "the first load after sign-in only learns";
    EXPECT_FALSE(server().serviceProjectList().hostGitHubIsConnected());

    // The link goes from absent to present between two loads, and that change is what gets told.
    // The second load finds the same account, so the history stays at one entry.
    linked = account("octo");
    awaitTask(store().load(app->client()));
    EXPECT_EQ(store().account.value()->login, "octo");
    EXPECT_EQ(told(), std::vector<bool> { true });
    awaitTask(store().load(app->client()));
    EXPECT_EQ(told(), std::vector<bool> { true }) << "no change, nothing told";
    EXPECT_EQ(server().serviceProjectList().hostGitHubIsConnected(), true);

    accountFails = true;
    awaitTask(store().load(app->client()));
    // A failed load counts as loaded and leaves no account. The error is what separates it from a
    // service that has no link, and it is why the server is not told false.
    EXPECT_TRUE(store().didLoadAccount.value());
    EXPECT_FALSE(store().account.value());
    ASSERT_TRUE(store().error.value());
    EXPECT_FALSE(store().isLoadedWithoutAccount()) << "a failure is not the absence of an account";
    EXPECT_EQ(told(), std::vector<bool> { true }) << "a failed load tells nothing";
}

TEST_F(GitHubAccountStoreIntegration, ALinkingFlowShowsThePageChecksItsCallbackAndLinks)
{
    signInAndLoad();
    CrashReporter::Capture crashes;
    startFlow();
    // This is a reference into the list of shown pages, which stays valid as long as no further
    // page is added. The ignored flow below adds none.
    const auto& page = presenter->shown.back();
    EXPECT_EQ(page.url.toString(), "https://github.example/authorize?x=1");
    EXPECT_TRUE(page.callback.isCustomScheme()) << "a local service's flows end at the custom scheme";
    EXPECT_EQ(page.callback.scheme(), "vorlix");
    EXPECT_EQ(store().authSession.value() != nullptr, true);

    // A second flow while one runs is ignored.
    awaitTask(store().installApp(app->client()));
    EXPECT_EQ(presenter->shown.size(), 1u);
    EXPECT_EQ(starts, std::vector<std::string> { "/github/connect/start" });

    // The state matches the one the start answered, so the code goes on to the service, which
    // finds it in the completion request.
    presenter->navigate(QUrl("vorlix://github/linked?code=code-7f3a&state=state-41"));
    finishFlow();
    EXPECT_EQ(completions, std::vector<std::string> { "code-7f3a" });
    ASSERT_TRUE(store().account.value());
    // The account comes from the completion's answer, as linked is still null. The server hears of
    // the link without another load.
    EXPECT_EQ(store().account.value()->installations.at(0).accountLogin, "acme");
    EXPECT_TRUE(store().didLoadAccount.value());
    EXPECT_FALSE(store().error.value());
    EXPECT_EQ(told(), std::vector<bool> { true });
    EXPECT_TRUE(crashes.records().empty());
}

TEST_F(GitHubAccountStoreIntegration, MalformedAndForeignCallbacksAreRefusedBeforeTheServiceHearsOfThem)
{
    signInAndLoad();
    struct Case {
        const char* callback;
        const char* shown;
    };
    // A missing code, a missing state and a state without a value are all malformed. With both
    // present, the state has to match with its case, so STATE-41 is refused, and the order of the
    // two does not matter.
    const Case cases[] = {
        { "vorlix://github/linked?code=code-7f3a", "The GitHub authentication response was malformed." },
        { "vorlix://github/linked?code=code-7f3a&state", "The GitHub authentication response was malformed." },
        { "vorlix://github/linked?state=state-41", "The GitHub authentication response was malformed." },
        { "vorlix://github/linked", "The GitHub authentication response was malformed." },
        { "vorlix://github/linked?code=code-7f3a&state=state-of-another-flow", "The GitHub authentication state didn't match. Try again." },
        { "vorlix://github/linked?state=STATE-41&code=code-7f3a", "The GitHub authentication state didn't match. Try again." },
    };
    // Each refused flow ends with isConnecting false again; otherwise the next round's flow would
    // be ignored and startFlow would wait in vain for its page.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.callback);
        startFlow();
        presenter->navigate(QUrl(QString::fromUtf8(c.callback)));
        finishFlow();
        EXPECT_EQ(store().errorDescription(), std::optional<std::string>(c.shown));
        EXPECT_FALSE(store().installError.value());
    }
    EXPECT_TRUE(completions.empty());
    EXPECT_FALSE(store().account.value());

    // An add-organisation flow's failure goes to its own field.
    store().error.set(nullptr);
    startFlow(true);
    presenter->navigate(QUrl("vorlix://github/linked?code=c&state=nope"));
    finishFlow();
    EXPECT_EQ(store().installErrorDescription(), std::optional<std::string>("The GitHub authentication state didn't match. Try again."));
    EXPECT_FALSE(store().error.value());
}

TEST_F(GitHubAccountStoreIntegration, ClosingThePageEndsTheFlowSilentlyAndARefusedPageSaysSo)
{
    signInAndLoad();
    CrashReporter::Capture crashes;
    startFlow();
    presenter->close();
    finishFlow();
    // Closing the page counts as a decision of the user and not as a failure, so neither field
    // gets an error.
    EXPECT_FALSE(store().error.value());
    EXPECT_FALSE(store().installError.value());

    // The presenter now turns the page down. startFlow() would wait for a page that does not come,
    // but the flow ends by itself and can be awaited.
    presenter->accepts = false;
    awaitTask(store().connect(app->client()));
    EXPECT_FALSE(store().isConnecting.value());
    EXPECT_EQ(store().errorDescription(), std::optional<std::string>("Couldn't open the GitHub authentication browser. Try again."));
}

TEST_F(GitHubAccountStoreIntegration, AddingAnOrganisationKeepsAnEarlierFailureUntilTheViewClearsIt)
{
    linked = account("octo");
    signInAndLoad();
    // The failure is put in by hand. The flow that follows succeeds, and the old text is still
    // there afterwards, so success does not clear it.
    store().installError.set(std::make_exception_ptr(GenericError("earlier")));
    afterLinking = account("octo", JSON::array({ installationJSON(7, "acme"), installationJSON(8, "widgets") }));
    startFlow(true);
    presenter->navigate(QUrl("vorlix://github/linked?code=c&state=state-41"));
    finishFlow();
    EXPECT_EQ(starts.back(), "/github/install/start");
    EXPECT_EQ(store().account.value()->installations.size(), 2u);
    EXPECT_EQ(store().installErrorDescription(), std::optional<std::string>("earlier"));
}

TEST_F(GitHubAccountStoreIntegration, DisconnectingUnlinksAndTellsTheServerAndAFailureKeepsTheAccount)
{
    linked = account("octo");
    signInAndLoad();
    disconnectFails = true;
    awaitTask(store().disconnect(app->client()));
    EXPECT_TRUE(store().account.value());
    EXPECT_TRUE(store().error.value());
    // Two silences are checked at once: the first load learned of the link without telling it, and
    // the failed unlinking told nothing either.
    EXPECT_TRUE(told().empty());

    disconnectFails = false;
    awaitTask(store().disconnect(app->client()));
    // This holds only without an error, so the failure of the first attempt has to be cleared as
    // well. The service would still report octo, as linked is unchanged: the store takes the
    // unlinking from the answer, not from a new load.
    EXPECT_TRUE(store().isLoadedWithoutAccount());
    EXPECT_EQ(told(), std::vector<bool> { false });
    EXPECT_EQ(server().serviceProjectList().hostGitHubIsConnected(), false);
}

TEST_F(GitHubAccountStoreIntegration, SigningOutResetsTheStoreAndLetsGoOfTheServer)
{
    linked = account("octo");
    signInAndLoad();
    ASSERT_TRUE(store().account.value());
    // Closed while the server is still there, since signing out takes it away. TearDown closes the
    // subscriber a second time.
    gitHubLink.close();
    app->client().signOut();
    // These checks follow signOut() without a wait, so the reset has to happen within that call.
    EXPECT_EQ(store().serverSwitches(), nullptr);
    EXPECT_FALSE(store().account.value());
    EXPECT_FALSE(store().didLoadAccount.value());
    EXPECT_FALSE(store().error.value());
}

class GitHubSettingsPane : public GitHubAccountStoreIntegration {
protected:
    // The pane is given pointers to the client and the store, so it must not outlive the
    // application. Tests keep it in a local, which is gone before TearDown. Links it opens are
    // collected in opened and do not reach a browser.
    std::unique_ptr<GitHubSettingsView> pane(bool withStore = true)
    {
        GitHubSettingsView::Environment environment { &app->client(), withStore ? &store() : nullptr, m_defaults,
            [this](const QUrl& url) { opened.push_back(url); } };
        auto view = std::make_unique<GitHubSettingsView>(std::move(environment));
        view->show();
        return view;
    }
    std::vector<QUrl> opened;
};

TEST_F(GitHubSettingsPane, ShowsTheAccountItsOrganisationsAndReloadsOnEveryShow)
{
    linked = account("octo");
    signInAndLoad();
    const int loadsBefore = accountLoads;
    auto view = pane();
    // The counter rises when the request reaches the service, before the store has the answer, so
    // the end of loading is waited for as well.
    ASSERT_TRUE(spinUntil([&] { return accountLoads == loadsBefore + 1 && !store().isLoading.value(); }));
    EXPECT_EQ(view->accountFace(), GitHubSettingsView::AccountFace::account);
    EXPECT_EQ(view->username(), "@octo");
    EXPECT_EQ(view->organizations(), "None");
    EXPECT_TRUE(view->optionsMenu()->isVisible());

    linked = account("octo", JSON::array({ installationJSON(1, "zeta"), installationJSON(2, "alpha") }));
    // Hiding and showing the same pane is enough to fetch the account again, so no new pane is
    // needed to see the changed organisations.
    view->hide();
    view->show();
    ASSERT_TRUE(spinUntil([&] { return view->organizations() == "zeta, alpha"; })) << "in the account's order";

    // The options: GitHub's installation page, and unlinking after a confirmation.
    QMenu* menu = view->optionsMenu()->menu();
    // Menu entries are found by object name, so the lookup does not depend on the texts shown.
    const auto action = [&](const char* name) { return menu->findChild<QAction*>(QString::fromLatin1(name)); };
    ASSERT_TRUE(action("open-github"));
    action("open-github")->trigger();
    EXPECT_EQ(opened, std::vector<QUrl> { QUrl("https://github.com/settings/installations") });
    action("disconnect-account")->trigger();
    ASSERT_TRUE(view->disconnectConfirmation());
    EXPECT_EQ(view->disconnectConfirmation()->text(), "Disconnect GitHub Account?");
    EXPECT_EQ(view->disconnectConfirmation()->informativeText(), "You will no longer be able to access projects imported from GitHub.");
    // The confirming button is picked by its text, whatever its place in the dialog.
    for (auto* button : view->disconnectConfirmation()->buttons()) {
        if (button->text() == "Disconnect")
            button->click();
    }
    // Unlinking goes through the service, so the pane changes some time after the click.
    ASSERT_TRUE(spinUntil([&] { return view->accountFace() == GitHubSettingsView::AccountFace::connect; }));
    EXPECT_EQ(disconnects, 1);
    EXPECT_FALSE(view->optionsMenu()->isVisible());
    EXPECT_EQ(view->connectButton()->text(), "Connect GitHub");
}

// What the pane does to the link reaches every client of the project server that follows it,
// and a client that asks later hears the new state without the service being asked again.
TEST_F(GitHubSettingsPane, DisconnectingInThePaneTellsTheServersClientsThatGitHubIsNoLongerConnected)
{
    linked = account("octo");
    signInAndLoad();
    auto connection = awaitTask(LocalAppClient(*app->appServer()).connect());
    auto following = awaitTask(connection->subscribe(GitHubConnectedSubscription {}));
    // The state is optional and may be empty at first. Waiting for a definite true makes the later
    // false a change and not a first answer.
    ASSERT_TRUE(spinUntil([&] { return following->state().isConnected == std::optional(true); })) << "the server learns the link from the service";

    auto view = pane();
    // The load that showing the pane starts has to finish before linked changes, or it could pick
    // up the new value and alter the account ahead of the click.
    ASSERT_TRUE(spinUntil([&] { return view->accountFace() == GitHubSettingsView::AccountFace::account && !store().isLoading.value(); }));
    // The service agrees in advance that the link is gone, so a load made after the unlinking
    // would not bring the account back.
    linked = nullptr;
    view->optionsMenu()->menu()->findChild<QAction*>(QStringLiteral("disconnect-account"))->trigger();
    ASSERT_TRUE(view->disconnectConfirmation());
    for (auto* button : view->disconnectConfirmation()->buttons()) {
        if (button->text() == "Disconnect")
            button->click();
    }
    EXPECT_TRUE(spinUntil([&] { return following->state().isConnected == std::optional(false); }));

    // Taken once the first subscription has seen the change, so that a load counted after this
    // point could come only from the later subscription.
    const int loadsBefore = accountLoads;
    auto later = awaitTask(connection->subscribe(GitHubConnectedSubscription {}));
    EXPECT_TRUE(spinUntil([&] { return later->state().isConnected == std::optional(false); }));
    EXPECT_EQ(accountLoads, loadsBefore) << "the server answers from what it was told";
    // The connection belongs to the application's server, so it is ended before TearDown takes the
    // application down.
    awaitTask(connection->disconnect());
}

TEST_F(GitHubSettingsPane, ConnectingShowsWaitingAndAFailedLoadShowsOnlyTheError)
{
    signInAndLoad();
    auto view = pane();
    ASSERT_TRUE(spinUntil([&] { return view->accountFace() == GitHubSettingsView::AccountFace::connect; }));
    view->connectButton()->click();
    // The pane's own button started this flow, so the page is waited for here and not through
    // startFlow(). finishFlow() still works, as it watches the store.
    ASSERT_TRUE(spinUntil([&] { return !presenter->shown.empty(); }));
    EXPECT_EQ(view->connectButton()->text(), "Waiting for browser…");
    EXPECT_FALSE(view->connectButton()->isEnabled());
    presenter->close();
    finishFlow();
    EXPECT_EQ(view->connectButton()->text(), "Connect GitHub");
    EXPECT_TRUE(view->connectButton()->isEnabled());

    // Showing the pane again loads the account, this time with a failure, and the pane shows the
    // error where it would otherwise offer to connect.
    accountFails = true;
    view->hide();
    view->show();
    ASSERT_TRUE(spinUntil([&] { return view->accountFace() == GitHubSettingsView::AccountFace::error; }));
    // The prefix is seven characters with its space. What follows it depends on the failure and is
    // left unchecked.
    EXPECT_EQ(view->errorText().left(7), "Error: ");
}

TEST_F(GitHubSettingsPane, TheAddOrganisationAlertClearsTheStoresFailure)
{
    linked = account("octo");
    signInAndLoad();
    auto view = pane();
    // The pane follows the store's field, so setting it from outside brings up the alert at once,
    // with no wait. Dismissing the alert empties the field again.
    store().installError.set(std::make_exception_ptr(GenericError("The app could not be installed.")));
    ASSERT_TRUE(view->addOrganizationAlert());
    EXPECT_EQ(view->addOrganizationAlert()->text(), "Couldn't Add Organization");
    EXPECT_EQ(view->addOrganizationAlert()->informativeText(), "The app could not be installed.");
    view->addOrganizationAlert()->buttons().front()->click();
    EXPECT_FALSE(store().installError.value());
}

TEST_F(GitHubSettingsPane, CommitIdentityFieldsShowTheEffectiveValuesAndStoreWhatIsTyped)
{
    signInAndLoad();
    auto view = pane();
    // The expected name is asked of the policy with the same defaults the pane uses, because no
    // fixed name is known in advance.
    const auto effectiveName = QString::fromStdString(CommitIdentityPolicy::preferredAuthorName(*m_defaults));
    EXPECT_FALSE(effectiveName.isEmpty());
    EXPECT_EQ(view->nameField()->text(), effectiveName);
    EXPECT_EQ(view->emailField()->text(), "u1@example.com") << "the signed-in user's address";

    // The field already shows the effective name, so it is selected first; without that, "Ada"
    // would be added to it.
    view->nameField()->selectAll();
    QTest::keyClicks(view->nameField(), "Ada");
    EXPECT_EQ(m_defaults->string(CommitIdentityPolicy::authorNameOverrideKey), std::optional<std::string>("Ada"));
    EXPECT_EQ(view->nameField()->text(), "Ada");

    // Spaces alone are kept as typed; commits fall back to the default, which trims them.
    view->emailField()->selectAll();
    QTest::keyClicks(view->emailField(), "  ");
    EXPECT_EQ(m_defaults->string(CommitIdentityPolicy::authorEmailOverrideKey), std::optional<std::string>("  "));
    EXPECT_EQ(view->emailField()->text(), "  ");
    EXPECT_EQ(CommitIdentityPolicy::preferredAuthorEmail(std::string("u1@example.com"), *m_defaults), "u1@example.com");

    // Clearing stores the empty text and brings the effective value back.
    view->nameField()->selectAll();
    QTest::keyClick(view->nameField(), Qt::Key_Backspace);
    EXPECT_EQ(m_defaults->string(CommitIdentityPolicy::authorNameOverrideKey), std::optional<std::string>(""));
    // The field treats the two kinds of blank override differently: two spaces stay visible as
    // typed, while an empty text is replaced by the effective name.
    EXPECT_EQ(view->nameField()->text(), effectiveName);

    // Without a store only the header and the identity are there.
    auto bare = pane(false);
    // With no store the account part is not built at all, so it cannot be found even as a hidden
    // widget.
    EXPECT_FALSE(bare->findChild<QWidget*>(QStringLiteral("github-account")));
    EXPECT_EQ(bare->accountFace(), GitHubSettingsView::AccountFace::none);
}

} // namespace
} // namespace vorlix::GitHubAccountStoreIntegrationTests
