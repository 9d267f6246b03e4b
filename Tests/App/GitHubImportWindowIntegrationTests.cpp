// The "Add GitHub Repository" window in the whole application, signed in against the test's
// own service with the real in-process project server; GitHub's git host is git's own HTTP
// backend on the loopback, so an import is a real clone.
#include "SignedInAppFixture.h"

#include "AppServer/Projects/ProjectTracking.h"
#include "App/GitHub/GitHubImportView.h"
#include "App/GitHub/GitHubImportWindow.h"
#include "App/Home/HomeView.h"
#include "App/State/GitHubAccountStore.h"
#include "Base/Core/Data.h"
#include "Service/Records/ServiceCoders.h"
#include "Support/GitHttpBackend.h"
#include "Support/ScriptedPresenter.h"

#include <QListView>
#include <QPushButton>
#include <QMenu>
#include <QProcess>
#include <QToolButton>

#include <fstream>

namespace vorlix::GitHubImportWindowIntegrationTests {
namespace {

using test::firstToken;
using test::spinUntil;

// The clone-token answer hands this token out and the git backend is built with the same value, so
// a clone carries a credential the backend was set up with. Change it here rather than in one of
// the two places.
constexpr const char* installationToken = "ghs_import_5c1d";

// Takes a credential already joined as user, colon, password and returns the whole header value,
// scheme included, with the pair Base64-encoded as HTTP Basic authentication requires.
std::string basic(std::string_view credential)
{
    return "Basic " + base64Encode(Data(credential.begin(), credential.end()));
}

// Runs one git command to its end and fails the test with git's own error text if it exits
// non-zero. It returns void because the ASSERT macros need that; a failed one leaves this helper,
// not the caller.
void git(const std::filesystem::path& folder, QStringList arguments)
{
    QProcess process;
    process.setWorkingDirectory(QString::fromStdString(folder.string()));
    // Options given with -c must come before the subcommand, hence the prepending. They let commit
    // work on a machine where no git identity is configured.
    arguments = QStringList { "-c", "user.name=Tester", "-c", "user.email=tester@example.com", "-c", "init.defaultBranch=main" } + arguments;
    process.start(QStringLiteral("git"), arguments);
    ASSERT_TRUE(process.waitForFinished(30000));
    ASSERT_EQ(process.exitCode(), 0) << arguments.join(' ').toStdString() << ": " << process.readAllStandardError().toStdString();
}

// Builds one entry of the repository list as the service sends it. The owner is octo throughout,
// so a name of "app" gives the full name "octo/app".
JSON repository(std::int64_t id, const std::string& name, const std::string& updated, std::optional<std::string> description, const QUrl& cloneURL,
    bool isPrivate = false)
{
    JSON repo { { "id", id }, { "owner", "octo" }, { "name", name }, { "full_name", "octo/" + name }, { "default_branch", "main" },
        { "clone_url", cloneURL.toString().toStdString() }, { "is_private", isPrivate }, { "updated_at", updated } };
    // Without a description the key is left out altogether, which differs from an empty string;
    // the search test feeds both forms to the view.
    if (description)
        repo["description"] = *description;
    return repo;
}

// Puts a scripted service and a local git host behind the application. Tests steer the answers
// through the members below, which the handler reads at each request, so a change in the middle of
// a test takes effect from the next request on.
class GitHubImportWindowIntegration : public test::SignedInAppIntegration {
protected:
    VorlixApp::Options appOptions() override
    {
        auto options = SignedInAppIntegration::appOptions();
        // Each call returns the same shared presenter, so a test can see what the application
        // showed and close it.
        options.makeSignInPresenter = [this] { return presenter; };
        // The project server's GitHub is the test's git host.
        options.makeServer
            = [this](ServiceSession session, std::string email, AppServer::Environment environment) -> std::unique_ptr<AppServer> {
            environment.gitHubWebBaseURL = gitHub.url("/");
            return std::make_unique<AppServer>(std::move(session), std::move(email), std::move(environment));
        };
        return options;
    }

    // The bare repository and its backend are complete before the base fixture's SetUp runs; the
    // service's answers are installed after it.
    void SetUp() override
    {
        const auto root = test::temporaryRoot() / "github";
        std::filesystem::create_directories(root / "octo");
        // x-access-token is the user name GitHub expects when an installation token is used as the
        // password for git over HTTP.
        backend = std::make_unique<test::GitHttpBackend>(root, basic(std::string("x-access-token:") + installationToken));
        gitHub.setHandler([this](const test::HttpRequest& request) { return backend->handle(request); });
        // One repository with a commit, served as octo/app.git.
        const auto work = test::temporaryRoot() / "work";
        std::filesystem::create_directories(work);
        // The repository is bare because git by default refuses a push to the branch that is
        // checked out in a repository with a working tree.
        git(root / "octo", { "init", "-q", "--bare", "app.git" });
        git(work, { "init", "-q" });
        // The stream is a temporary, destroyed at the end of this statement, so the file is
        // flushed and closed before git add reads it.
        std::ofstream(work / "README.md") << "# App\n";
        git(work, { "add", "README.md" });
        git(work, { "commit", "-q", "-m", "First" });
        // Naming the target main makes the served branch match the default_branch in the JSON,
        // whatever the local branch is called.
        git(work, { "push", "-q", QString::fromStdString((root / "octo" / "app.git").string()), "HEAD:main" });

        SignedInAppIntegration::SetUp();
        // Answers the GitHub and project paths and returns nullopt for the rest, which marks a
        // request as not handled here.
        m_answer = [this](const test::HttpRequest& request) -> std::optional<test::HttpResponse> {
            if (request.path == "/github/account")
                return test::HttpResponse::json(200, JSON({ { "account", linked } }).dump());
            if (request.path == "/github/repos") {
                const auto installation = JSON::parse(request.body).value("installation_id", std::int64_t(0));
                // Recorded before the hold and failure checks, so held and failed loads count too.
                // Tests compare the size of this list to tell whether a load went out.
                repoLoads.push_back(installation);
                // Holding takes precedence over failing. The body is fixed now, from otherRepos,
                // so releasing it later delivers that list even if the flags or lists have changed
                // since.
                if (holdRepos) {
                    auto held = test::HttpResponse::json(200, JSON({ { "repos", otherRepos } }).dump());
                    held.hold = test::HttpResponse::Hold::BeforeHead;
                    return held;
                }
                if (reposFail)
                    return test::HttpResponse::json(500, R"({"message":"GitHub is down"})");
                // Installation 77 gets repos; every other id, including the 0 used when the
                // request names none, gets otherRepos.
                return test::HttpResponse::json(200, JSON({ { "repos", installation == 77 ? repos : otherRepos } }).dump());
            }
            if (request.path == "/github/clone-token")
                return test::HttpResponse::json(200, std::string(R"({"token":")") + installationToken + R"(","expires_at":"2030-01-01T00:00:00Z"})");
            if (request.path == "/projects/v2") {
                // The id and name are echoed from the request, so the created project keeps the
                // identity the application chose. The import block is fixed to octo/app on
                // installation 77, which the import test later looks the project up by.
                const JSON body = JSON::parse(request.body);
                JSON project = JSON { { "id", body.value("id", "") }, { "name", body.value("name", "") }, { "user_first_run_approval_status", "approved" },
                    { "created_at", "2025-03-01T10:00:00Z" }, { "updated_at", "2025-03-01T10:00:00Z" } };
                project["github_import"] = { { "id", "import-1" }, { "repo_slug", "octo/app" }, { "installation_id", 77 }, { "default_branch", "main" } };
                return test::HttpResponse::json(200, JSON({ { "project", project } }).dump());
            }
            return std::nullopt;
        };
    }

    GitHubImportWindowContent* openImportWindow()
    {
        return dynamic_cast<GitHubImportWindowContent*>(app->windows().openWindow(GitHubImportWindowContent::windowID));
    }
    // Looks the window up anew on each call instead of keeping a pointer, and gives null while the
    // window is not open or has no import view. Callers that dereference the result must first
    // have waited for the view.
    GitHubImportView* view()
    {
        auto* window = dynamic_cast<GitHubImportWindowContent*>(app->windows().window(GitHubImportWindowContent::windowID));
        return window ? window->importView() : nullptr;
    }
    // Polls until the view exists and is in the wanted state, so it can be called straight after
    // opening the window. It returns false if that does not happen in time.
    bool shows(GitHubImportView::Shown shown)
    {
        return spinUntil([&] { return view() && view()->shown() == shown; });
    }
    // The projects the service was asked to make from the repository.
    long imports()
    {
        // Parsing with exceptions off turns a malformed body into a discarded value, which simply
        // doesn't match. The slug is searched in the whole dumped body, so the count does not
        // depend on which field carries it.
        return std::count_if(m_service.requests().begin(), m_service.requests().end(),
            [](const auto& r) { return r.method == "POST" && r.path == "/projects/v2" && JSON::parse(r.body, nullptr, false).dump().find("octo/app") != std::string::npos; });
    }
    // Gives the names in the order of the tiles, so comparing the list checks sorting as well as
    // filtering. The view must exist.
    QStringList tileNames()
    {
        QStringList names;
        for (const auto& tile : view()->tiles().tiles())
            names << QString::fromStdString(tile.repo.name);
        return names;
    }

    std::shared_ptr<test::ScriptedPresenter> presenter = std::make_shared<test::ScriptedPresenter>();
    test::HttpTestServer gitHub;
    std::unique_ptr<test::GitHttpBackend> backend;
    // Null means no GitHub account is linked; linkedAccount() builds the other case. Tests that
    // need an account set this before signing in.
    JSON linked = nullptr;
    JSON repos = JSON::array();
    JSON otherRepos = JSON::array();
    bool reposFail = false;
    bool holdRepos = false;
    // The installation ids asked for, in order of arrival, with repeats kept.
    std::vector<std::int64_t> repoLoads;
};

// An empty array is a case of its own: the account is linked but has no installation to pick
// repositories from.
JSON linkedAccount(JSON installations)
{
    return { { "login", "octo" }, { "installations", std::move(installations) } };
}

JSON installationJSON(std::int64_t id, const std::string& login, const char* type = "Organization")
{
    return { { "id", id }, { "account_login", login }, { "account_type", type }, { "repository_selection", "all" } };
}

TEST_F(GitHubImportWindowIntegration, SignedOutItAsksToSignInAndSigningOutClosesIt)
{
    auto* window = openImportWindow();
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->showsSignInRequired());
    EXPECT_EQ(window->window()->windowTitle(), "Add GitHub Repository");
    EXPECT_TRUE(window->isVisible()) << "opened signed out, it stays";

    signInAndLoad();
    window = openImportWindow();
    // The window was opened signed out, so the import view is waited for after signing in rather
    // than expected at once.
    ASSERT_TRUE(spinUntil([&] { return view() != nullptr; }));
    EXPECT_FALSE(window->showsSignInRequired());
    app->client().signOut();
    EXPECT_TRUE(spinUntil([&] { return !window->isVisible(); }));
}

TEST_F(GitHubImportWindowIntegration, TheHomeWindowsMenuOpensIt)
{
    signInAndLoad();
    auto* newProject = home()->findChild<QToolButton*>(QStringLiteral("new-project"));
    ASSERT_TRUE(newProject && newProject->menu());
    auto* action = newProject->menu()->findChild<QAction*>(QStringLiteral("add-github-repository"));
    ASSERT_TRUE(action);
    EXPECT_EQ(action->text(), "Add GitHub Repository…");
    // Triggering the action directly runs the menu entry without popping the menu up.
    action->trigger();
    auto* window = app->windows().window(GitHubImportWindowContent::windowID);
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
}

TEST_F(GitHubImportWindowIntegration, WithoutAnAccountTheCardLinksOneAndTheWindowRefreshesOnce)
{
    signInAndLoad();
    // Signing in may already have asked for the account, so the count is taken before the window
    // opens and the refresh is measured as a difference of one.
    const auto loadsBefore = std::count_if(m_service.requests().begin(), m_service.requests().end(), [](const auto& r) { return r.path == "/github/account"; });
    app->gitHubAccountStore().account.set(std::nullopt);
    openImportWindow();
    ASSERT_TRUE(shows(GitHubImportView::Shown::connectionCard));
    ASSERT_TRUE(spinUntil([&] {
        return std::count_if(m_service.requests().begin(), m_service.requests().end(), [](const auto& r) { return r.path == "/github/account"; })
            == loadsBefore + 1;
    }));

    // The previous handler is copied into the capture before the assignment replaces it, so the
    // new one adds a path and passes the rest on without calling itself.
    m_answer = [previous = m_answer](const test::HttpRequest& request) -> std::optional<test::HttpResponse> {
        if (request.path == "/github/connect/start")
            return test::HttpResponse::json(200, R"({"authorize_url":"https://github.example/authorize","state":"s1"})");
        return previous(request);
    };
    view()->connectButton()->click();
    ASSERT_TRUE(spinUntil([&] { return !presenter->shown.empty(); }));
    EXPECT_EQ(view()->connectButton()->text(), "Waiting for browser…");
    EXPECT_FALSE(view()->connectButton()->isEnabled());
    // Closing the presenter without an answer ends the attempt, and the button must come back with
    // its first title so that the user can try again.
    presenter->close();
    ASSERT_TRUE(spinUntil([&] { return view()->connectButton()->isEnabled(); }));
    EXPECT_EQ(view()->connectButton()->text(), "Connect GitHub");
}

TEST_F(GitHubImportWindowIntegration, AnAccountWithoutInstallationsOffersToAddAnOrganisationAndLoadsNothing)
{
    linked = linkedAccount(JSON::array());
    signInAndLoad();
    openImportWindow();
    ASSERT_TRUE(shows(GitHubImportView::Shown::placeholder));
    EXPECT_EQ(view()->placeholderTitle(), "No GitHub Organizations");
    EXPECT_EQ(view()->organisationMenu()->text(), "Account");
    const auto actions = view()->organisationMenu()->menu()->actions();
    ASSERT_EQ(actions.size(), 1) << "no choices and no divider";
    EXPECT_EQ(actions[0]->text(), "Add Organization…");
    EXPECT_TRUE(repoLoads.empty());
}

TEST_F(GitHubImportWindowIntegration, RepositoriesAreNewestFirstSearchedByNameAndDescriptionAndAStaleLoadIsDropped)
{
    linked = linkedAccount(JSON::array({ installationJSON(77, "acme"), installationJSON(88, "octo", "User") }));
    const QUrl clone = gitHub.url("/octo/app.git");
    // Listed out of order on purpose: by update time the ids run 2, 3, 1, giving app, middle, old.
    // The descriptions cover an accented text, a missing one and an empty one.
    repos = JSON::array({ repository(1, "old", "2024-01-01T00:00:00Z", "Caf\u00e9 tools", clone),
        repository(2, "app", "2025-06-01T00:00:00Z", std::nullopt, clone, true), repository(3, "middle", "2025-01-01T00:00:00Z", "", clone) });
    otherRepos = JSON::array({ repository(9, "personal", "2025-01-01T00:00:00Z", std::nullopt, clone) });
    signInAndLoad();
    openImportWindow();
    ASSERT_TRUE(shows(GitHubImportView::Shown::grid));
    EXPECT_EQ(tileNames(), (QStringList { "app", "middle", "old" }));
    EXPECT_EQ(view()->organisationMenu()->text(), "acme");
    EXPECT_EQ(view()->tiles().tiles()[0].buttonTitle(), "Add");
    EXPECT_TRUE(view()->tiles().tiles()[0].repo.isPrivate);

    // Searching never reloads: accents and case are ignored, the owner is not searched.
    const auto loads = repoLoads.size();
    // The surrounding spaces and the tab are trimmed as well, so this matches the accented word in
    // the description of "old".
    view()->setFilter("  CAFE\t");
    EXPECT_EQ(tileNames(), QStringList { "old" });
    // Each entry has octo as owner and in its full name, but none has it in its name or
    // description, so nothing matches and the placeholder takes the grid's place.
    view()->setFilter("octo");
    EXPECT_EQ(view()->shown(), GitHubImportView::Shown::placeholder);
    view()->setFilter("");
    EXPECT_EQ(tileNames().size(), 3);
    EXPECT_EQ(repoLoads.size(), loads);

    // Picking the current installation again loads nothing; another one does.
    view()->selectInstallation(77);
    EXPECT_EQ(repoLoads.size(), loads);
    holdRepos = true;
    view()->selectInstallation(88);
    // Waiting for the request to arrive makes sure the service has taken it as held before the
    // flag is cleared below.
    ASSERT_TRUE(spinUntil([&] { return repoLoads.size() == loads + 1; }));
    EXPECT_EQ(view()->shown(), GitHubImportView::Shown::progress);
    // The answer for 88 is still held when the user goes back: it must not land.
    holdRepos = false;
    view()->selectInstallation(77);
    ASSERT_TRUE(shows(GitHubImportView::Shown::grid));
    // The late answer would show the single repository "personal". Settling gives it time to
    // arrive, so the unchanged tiles show that it was dropped and not merely still on its way.
    m_service.releaseHeld();
    test::settle();
    EXPECT_EQ(tileNames(), (QStringList { "app", "middle", "old" }));
    EXPECT_EQ(view()->organisationMenu()->text(), "acme");

    // A failed load offers to try again, which loads the same installation anew.
    reposFail = true;
    view()->retry();
    ASSERT_TRUE(spinUntil([&] { return view()->placeholderTitle() == "Couldn't load repositories"; }));
    reposFail = false;
    view()->retry();
    ASSERT_TRUE(shows(GitHubImportView::Shown::grid));
    // The retry goes to 77, the installation selected last, and not to 88, whose load was
    // abandoned.
    EXPECT_EQ(repoLoads.back(), 77);
}

TEST_F(GitHubImportWindowIntegration, AnImportedRepositoryBecomesAnAgentProjectOpenedInItsWindow)
{
    linked = linkedAccount(JSON::array({ installationJSON(77, "acme") }));
    repos = JSON::array({ repository(2, "app", "2025-06-01T00:00:00Z", "The app", gitHub.url("/octo/app.git")) });
    signInAndLoad();
    auto* window = openImportWindow();
    ASSERT_TRUE(shows(GitHubImportView::Shown::grid));
    // A copy, so the second activate below passes the same repository whatever has become of the
    // tiles by then.
    const GitHubRepository repo = view()->tiles().tiles().at(0).repo;
    view()->activate(repo, 77);
    EXPECT_EQ(view()->tiles().tiles().at(0).buttonTitle(), "Adding…");
    EXPECT_FALSE(view()->tiles().tiles().at(0).isButtonEnabled());
    // A second activation while the first import is still running; the count of imports further
    // down shows that it started nothing.
    view()->activate(repo, 77);

    // The wait is long because a real git clone has to finish before the project window opens.
    ASSERT_TRUE(spinUntil([&] { return !app->appStateManager().openProjectWindowsByID().empty(); }, std::chrono::seconds(60)));
    const auto opened = app->appStateManager().openProjectWindowsByID().begin()->second;
    const auto* reference = opened.reference();
    ASSERT_TRUE(reference && reference->localAgentProjectID());
    EXPECT_FALSE(window->isVisible()) << "the import window closes";
    EXPECT_FALSE(homeShows());
    EXPECT_EQ(imports(), 1) << "one import at a time";
    // The clone is real.
    ASSERT_TRUE(spinUntil([&] { return controller().projectList().projectID("octo/app", 77).has_value(); }));
    const auto folder = app->appServer()->agentProvisioning().projectDirectoryURL(*reference->localAgentProjectID());
    EXPECT_TRUE(std::filesystem::exists(folder / "README.md")) << folder;

    // Opened again, the same repository and installation opens that project at once.
    close(app->windows().projectWindow(opened));
    // The project window was closed first, so finding it again after activating the tile shows
    // that the tile opened it.
    window = openImportWindow();
    ASSERT_TRUE(shows(GitHubImportView::Shown::grid));
    EXPECT_EQ(view()->tiles().tiles().at(0).buttonTitle(), "Open");
    view()->activate(view()->tiles().tiles().at(0).repo, 77);
    EXPECT_TRUE(app->windows().projectWindow(opened));
    EXPECT_EQ(imports(), 1) << "no second import";
    // The window's open looks up the branch's standing on GitHub through the project's git
    // queue; it is let end before the test does (it may store nothing, hence no expectation).
    // Its fetch is a git process, slow under load: the wait ends as soon as the answer is stored.
    // A later refresh (the window's own) may still be fetching once an answer is stored.
    const auto& tracking = app->appServer()->projectTracking();
    const auto projectID = *reference->localAgentProjectID();
    (void)spinUntil([&] { return tracking.defaultBranchUpdateStatus(projectID).has_value() && !tracking.hasPendingRefresh(projectID); },
        std::chrono::seconds(60));
}

TEST_F(GitHubImportWindowIntegration, AFailedImportAlertsAndFreesTheTiles)
{
    linked = linkedAccount(JSON::array({ installationJSON(77, "acme") }));
    // Not a repository on the GitHub host: the server refuses it.
    repos = JSON::array({ repository(2, "app", "2025-06-01T00:00:00Z", std::nullopt, QUrl("https://elsewhere.example/octo/app.git")) });
    signInAndLoad();
    auto* window = openImportWindow();
    ASSERT_TRUE(shows(GitHubImportView::Shown::grid));
    view()->activate(view()->tiles().tiles().at(0).repo, 77);
    ASSERT_TRUE(spinUntil([&] { return view()->importFailedAlert() != nullptr; }));
    EXPECT_EQ(view()->importFailedAlert()->text(), "Import Failed");
    // With no import marked as running the tiles can be used again, and unlike after a successful
    // import the window stays open.
    EXPECT_FALSE(view()->importingRepoID());
    EXPECT_TRUE(window->isVisible());
    view()->importFailedAlert()->buttons().front()->click();
    // Once dismissed, the alert may be gone or merely hidden; either counts as closed, and the
    // null check has to come first.
    EXPECT_TRUE(spinUntil([&] { return !view()->importFailedAlert() || !view()->importFailedAlert()->isVisible(); }));
    EXPECT_TRUE(view()->tiles().tiles().at(0).isButtonEnabled());
}

} // namespace
} // namespace vorlix::GitHubImportWindowIntegrationTests
