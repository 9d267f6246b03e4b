// The signed-in session's store of agent projects and Home's project list as the project server
// makes, changes and deletes agent projects, in the whole application against a service of the
// test's own: the projects are made in project windows, their agent's turns change their
// folders under the product's own folder watch, and Home deletes them.
#include "ProjectWindowFixture.h"

#include "App/HomeTestSupport.h"
#include "App/Home/GridContent.h"
#include "App/Home/HomeView.h"
#include "App/Home/ProjectList.h"
#include "App/Home/TableContent.h"
#include "App/ProjectWindow/LoggedInView.h"
#include "App/Transcript/TranscriptView.h"
#include "App/Home/HomeWindowContent.h"
#include "AppServer/Projects/ProjectDescription.h"
#include "Base/Async/Event.h"
#include "Base/Files/AtomicFile.h"
#include "Service/Session/Session.h"

#include <QPlainTextEdit>
#include <QTest>

#include <fstream>

namespace vorlix {
namespace {

using test::settle;
using test::spinUntil;

namespace fs = std::filesystem;

const std::string resultLine = R"({"type":"result","subtype":"success","is_error":false,"result":"Done","usage":{"input_tokens":1,"output_tokens":2,"cache_creation_input_tokens":0,"cache_read_input_tokens":0}})";

std::string assistantLine(const std::string& text)
{
    return JSON { { "type", "assistant" },
        { "message", { { "id", "m-" + UUID::random().uuidString() }, { "type", "message" }, { "model", "claude-sonnet-4-6" }, { "role", "assistant" },
                         { "content", JSON::array({ { { "type", "text" }, { "text", text } } }) },
                         { "usage", { { "input_tokens", 3 }, { "output_tokens", 4 } } } } } }
        .dump();
}

// What the agent of a turn does to the project's folder once it has the user's message.
using FolderEdit = std::function<void(const fs::path& projectFolder)>;

// The project's app shown under another name: what an agent asked to rename the app writes.
void renameApp(const fs::path& folder, const std::string& name)
{
    std::ifstream in(folder / project_description::fileName);
    JSON description = JSONDecoder::parse(std::string(std::istreambuf_iterator<char>(in), {}));
    for (auto& [target, settings] : description["targets"].items())
        settings["info"]["properties"]["CFBundleDisplayName"] = name;
    AtomicFile::write(folder / project_description::fileName, description.dump(2));
}

// One turn: the message arrives, the folder is changed, the turn ends.
Task<> editingTurn(std::shared_ptr<Event> sent, fs::path folder, FolderEdit edit, AgentConnection::OutputHandler output, std::stop_token stop)
{
    co_await sent->wait(stop);
    edit(folder);
    output(R"({"type":"system","subtype":"init","session_id":"s-)" + UUID::random().uuidString() + R"(","model":"claude-sonnet-4-6"})");
    output(assistantLine("Done."));
    output(std::string(resultLine));
}

class SessionAgentProjectStore : public test::ProjectWindowIntegration {
protected:
    VorlixApp::Options appOptions() override
    {
        auto made = options();
        made.serverEnvironment = [this] {
            auto environment = test::quietServerEnvironment(test::temporaryRoot() / "base");
            // The product's folder watch: what a turn writes reaches the server as it would.
            environment.directoryEvents = AppServer::Environment::live().directoryEvents;
            environment.createAgent = [this](AgentParameters parameters) {
                auto sent = std::make_shared<Event>();
                const fs::path folder = parameters.projectURL;
                FolderEdit edit = m_edit;
                return test::FunctionAgent::make(
                    { .run = [sent, folder, edit](AgentConnection::OutputHandler output,
                                 std::stop_token stop) { return editingTurn(sent, folder, edit, std::move(output), std::move(stop)); },
                        .send = [sent](std::vector<ContentPart>) { sent->set(); } },
                    std::move(parameters));
            };
            return environment;
        };
        return made;
    }

    void SetUp() override
    {
        m_answer = [this](const test::HttpRequest& request) { return m_routes.answer(request); };
        ProjectWindowIntegration::SetUp();
    }

    VorlixClient::Session& session() { return *app->client().session(); }
    const AppServerProjectRecord* record(const AgentProjectID& id) { return app->appServer()->projectRegistry().record(id); }

    // Names as Home's project list shows them, in its order.
    std::vector<std::string> homeOrder()
    {
        auto* content = qobject_cast<HomeWindowContent*>(home());
        auto* view = content ? qobject_cast<HomeView*>(content->shown()) : nullptr;
        auto* list = view ? view->projectList() : nullptr;
        std::vector<std::string> names;
        // The grid keeps its last items behind the empty list's message.
        if (!list || list->shown() != ProjectList::Shown::projects)
            return names;
        // The grid or the table, whichever the display mode shows.
        const auto* shown = list->grid() ? &list->grid()->projects() : list->table() ? &list->table()->projects() : nullptr;
        for (const auto& item : shown ? *shown : std::vector<ProjectListItem> {})
            names.push_back(item.name(&controller()));
        return names;
    }

    // A project made through the server as a project window makes one, the service stamping
    // it with `updatedAt`.
    AgentProjectID makeProject(const std::string& name, const std::string& updatedAt)
    {
        m_routes.updatedAt = updatedAt;
        return test::awaitTask(controller().createProject(std::nullopt, name, SupportedPlatforms(true, false, false, false), SystemAdditions {}));
    }

    // Sends a message from the project's window; the agent changes the folder with `edit`.
    void runTurn(const AgentProjectID& projectID, FolderEdit edit)
    {
        m_edit = std::move(edit);
        auto* window = open(test::existingAgentProject(projectID.rawValue()));
        ASSERT_TRUE(window);
        window->resize(1200, 720);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        ASSERT_TRUE(spinUntil([&] {
            auto* transcript = window->loggedInView()->transcript();
            return transcript && transcript->composer() && transcript->composer()->isVisible();
        }));
        QPlainTextEdit* editor = window->loggedInView()->transcript()->composer()->editor();
        QTest::keyClicks(editor, "Make it better");
        QTest::keyClick(editor, Qt::Key_Return);
    }

    // The session's copy of the project carries what the server's record carries; the same
    // modification time unless the service has stamped a change of its own since.
    void expectStoreAgrees(const AgentProjectID& id, bool sameTime = true)
    {
        const auto& stored = session().agentProjects();
        const auto found = stored.find(id);
        ASSERT_NE(found, stored.end()) << id.rawValue();
        const auto* kept = record(id);
        ASSERT_TRUE(kept);
        EXPECT_EQ(found->second.name, kept->name);
        EXPECT_EQ(std::optional(found->second.createdAt), kept->createdAt);
        if (sameTime) {
            EXPECT_EQ(std::optional(found->second.updatedAt), kept->updatedAt);
        }
    }

    std::size_t requests(const std::string& method, const std::string& path)
    {
        std::size_t count = 0;
        for (const auto& request : m_service.requests())
            count += request.method == method && request.path == path;
        return count;
    }

    test::AgentProjectRoutes m_routes;
    FolderEdit m_edit = [](const fs::path&) {};
};

TEST_F(SessionAgentProjectStore, ATurnThatChangesTheFolderPutsItsProjectFirstInHomesUpdatedOrderAndTheSessionsCopyFollows)
{
    signInAndLoad();
    const auto earlier = makeProject("Earlier", "2024-01-01T00:00:00Z");
    const auto later = makeProject("Later", "2024-02-01T00:00:00Z");
    // Home lists by "Updated", newest first, unless told otherwise.
    ASSERT_TRUE(spinUntil([&] { return homeOrder() == std::vector<std::string> { "Later", "Earlier" }; })) << "Home never listed both";
    expectStoreAgrees(earlier);
    expectStoreAgrees(later);

    const Date beforeTurn = Clock::current().wallNow();
    runTurn(earlier, [](const fs::path& folder) { AtomicFile::write(folder / "App" / "Forecast.swift", std::string_view("struct Forecast {}\n")); });

    // Without a reload: the turn's change reaches Home through the server's project list.
    EXPECT_TRUE(spinUntil([&] { return homeOrder() == std::vector<std::string> { "Earlier", "Later" }; }, std::chrono::seconds(30)))
        << "Home kept the old order";
    ASSERT_TRUE(spinUntil([&] { return record(earlier) && record(earlier)->updatedAt && *record(earlier)->updatedAt >= beforeTurn; }));
    expectStoreAgrees(earlier);
    EXPECT_GE(session().agentProjects().at(earlier).updatedAt, beforeTurn);
    EXPECT_EQ(session().agentProjects().at(later).updatedAt, Date::parseISO8601("2024-02-01T00:00:00Z", Date::FractionalSeconds::Without))
        << "the other project is left as the service gave it";
}

TEST_F(SessionAgentProjectStore, AProjectMadeRenamedAndDeletedFromTheWindowsIsTheSameInTheSessionsStore)
{
    signInAndLoad();
    m_routes.updatedAt = "2024-03-01T00:00:00Z";
    // Made from a new project's window: its first message makes the project, then its turn runs.
    m_edit = [](const fs::path& folder) { renameApp(folder, "Tide Tables"); };
    const auto fresh = OpenProject::makeNew(ProjectSource::agent);
    auto* window = open(fresh);
    window->resize(1200, 720);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    QPlainTextEdit* editor = window->loggedInView()->newProjectComposer()->editor();
    QTest::keyClicks(editor, "A tide table app, called Tide Tables");
    const Date beforeTurn = Clock::current().wallNow();
    QTest::keyClick(editor, Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return window->project().agentProjectID().has_value(); }, std::chrono::seconds(20)));
    const AgentProjectID projectID = *window->project().agentProjectID();
    ASSERT_TRUE(session().agentProjects().contains(projectID)) << "the session holds the project as soon as the server has made it";
    EXPECT_EQ(session().agentProjects().at(projectID).updatedAt, Date::parseISO8601("2024-03-01T00:00:00Z", Date::FractionalSeconds::Without));

    // The turn renamed the app: the server's record, the service and the session's copy follow.
    ASSERT_TRUE(spinUntil([&] { return session().agentProjects().at(projectID).name == "Tide Tables"; }, std::chrono::seconds(30)))
        << "the session kept the old name";
    EXPECT_EQ(requests("PATCH", "/projects/v2/" + projectID.rawValue()), 1u);
    ASSERT_TRUE(spinUntil([&] { return record(projectID) && record(projectID)->name == "Tide Tables"; }));
    // Both are as new as the turn: the rescan's touch, or the service's stamp of the rename
    // when its answer comes after the touch.
    EXPECT_TRUE(spinUntil([&] {
        const auto* kept = record(projectID);
        return kept && kept->updatedAt >= std::optional(beforeTurn) && session().agentProjects().at(projectID).updatedAt >= beforeTurn;
    })) << "the record or the session's copy kept the creation's modification time";
    expectStoreAgrees(projectID, false);
    EXPECT_TRUE(spinUntil([&] { return homeOrder() == std::vector<std::string> { "Tide Tables" }; }));

    // Deleted from Home, the project leaves the session's store with the server's registry.
    close(window);
    auto* content = qobject_cast<HomeWindowContent*>(home());
    ASSERT_TRUE(content);
    auto* list = qobject_cast<HomeView*>(content->shown())->projectList();
    list->selectionTracker().setSelection({ ProjectListEntryID { ProjectReference(projectID) } });
    list->deleteSelectedProjects();
    EXPECT_TRUE(spinUntil([&] { return !session().agentProjects().contains(projectID) && !record(projectID); }, std::chrono::seconds(20)));
    EXPECT_EQ(requests("DELETE", "/projects/v2/" + projectID.rawValue()), 1u);
    EXPECT_TRUE(spinUntil([&] { return homeOrder().empty(); }));
}

} // namespace
} // namespace vorlix
