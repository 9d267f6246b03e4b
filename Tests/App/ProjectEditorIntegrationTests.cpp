// The project's source panes against real servers: a classic project's live editor over the
// service's edit stream on a loopback WebSocket, the preview of a file fetched from a project
// server on another machine, and the file list's drags and failed imports against the real
// in-process project server.
#include "App/ProjectEditor/FilePreviewView.h"
#include "App/ProjectEditor/ProjectEditorView.h"
#include "App/ProjectEditor/ProjectFileList.h"
#include "App/ProjectEditor/VorlixMacSourceEditor.h"
#include "App/State/ProjectStateManager.h"
#include "AppServer/Connection/AppServerBridge.h"
#include "ProjectClient/Connection/RemoteAppClient.h"
#include "AppServer/ControllerClientRig.h"
#include "AppServer/RelayTestSupport.h"
#include "AppServer/Registry/AppServerProjectSession.h"
#include "AppServer/Registry/ProjectRegistry.h"
#include "ProjectProtocol/Subscriptions/FileSubscriptions.h"
#include "Base/JSON/JSONCodec.h"
#include "Service/EditStreamTestsSupport.h"
#include "SourceEditor/Editor/SourceTextView.h"
#include "SourceEditor/VorlixSourceEditor.h"
#include "Support/AppServer/InMemoryTransport.h"
#include "Support/AppServer/RegistryAccess.h"
#include "Support/Files.h"
#include "UIShared/Files/FileOutlineView.h"
#include "UIShared/Theme/Theme.h"
#include "UIShared/Views/FilePreviewWidget.h"

#include <QImage>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace vorlix {
namespace {

using test::awaitTask;
using test::settle;
using test::spinUntil;

// The code of the upload's set_content operation, or "" when it has none.
std::string uploadedCode(const JSON& upload)
{
    for (const auto& operation : upload.value("operations", JSON::array())) {
        if (operation.value("type", "") == "set_content")
            return operation.value("code", "");
        if (operation.contains("set_content"))
            return operation["set_content"].value("code", "");
    }
    return "";
}

TEST(ProjectEditorViewIntegration, AClassicProjectIsEditedLiveOverItsEditStream)
{
    const test::DrainEventsAtEnd drain;
    test::EditService service { { test::snapshot("let a = 1\n") } };
    service.answerChanges = [](const JSON& upload) { return test::resultFor(upload["request_id"], true, uploadedCode(upload)); };
    VorlixClient client { service.environment(), AnalyticsProduct::vorlix };
    VorlixClient::Session session { client, "token", test::user("u1") };
    auto manager = ProjectStateManager::make(nullptr);
    Observable<std::string> unused;
    {
        ProjectEditorView view(ProjectReference(ClassicProjectID("p1")), Binding<std::string>::of(unused), std::nullopt, true,
            ProjectEditorView::Services { &session, manager, nullptr, nullptr });
        EXPECT_EQ(view.content(), ProjectEditorView::Content::classicEditor);
        // Nothing to edit before the stream has the project's content.
        EXPECT_FALSE(view.sourceEditor());
        ASSERT_TRUE(view.classicConnection());

        ASSERT_TRUE(spinUntil([&] { return view.sourceEditor() != nullptr; }));
        auto* text = view.sourceEditor()->editor()->textView();
        // The code is shown without the whitespace around it.
        EXPECT_EQ(text->toPlainText(), QStringLiteral("let a = 1"));
        EXPECT_TRUE(view.sourceEditor()->editor()->isEditable());

        // Typing uploads the whole text; the document is the one typed into, never replaced.
        const QTextDocument* document = text->document();
        text->moveCursor(QTextCursor::End);
        QTest::keyClicks(text, "; b");
        ASSERT_TRUE(spinUntil([&] { return !service.uploads().empty(); }));
        EXPECT_EQ(uploadedCode(service.uploads().front()), "let a = 1;");
        ASSERT_TRUE(spinUntil([&] { return view.classicConnection()->latestServerContent().value().code == "let a = 1; b"; }));
        EXPECT_EQ(text->document(), document);
        EXPECT_EQ(text->toPlainText(), QStringLiteral("let a = 1; b"));
        EXPECT_EQ(text->textCursor().position(), text->toPlainText().size()) << "the cursor stays where the typing left it";

        // Someone else's edit arrives over the stream and shows, its code fence taken off.
        service.server.connection(0)->sendText(
            JSON { { "type", "content_update" }, { "updates", { { "messages", JSON::array() }, { "commits", JSON::array() }, { "code", "```swift\nlet c = 3\n```" } } } }
                .dump());
        ASSERT_TRUE(spinUntil([&] { return text->toPlainText().contains(QStringLiteral("let c = 3")); }));
        EXPECT_FALSE(text->toPlainText().contains(QStringLiteral("```")));
        const auto sent = service.uploads().size();
        settle();
        EXPECT_EQ(service.uploads().size(), sent) << "showing the server's text sends nothing back";
    }
    // The pane's hold was the stream's last: it closes.
    ASSERT_TRUE(spinUntil([&] { return service.server.openConnectionCount() == 0; }));
}

// A controller over a project server reached as if from another machine, so previews are
// fetched over the connection; `rig.script` can hold a request back.
struct RemoteRig {
    test::ClientRig rig;
    AgentProject::ID id { "p" };
    std::filesystem::path folder;
    std::shared_ptr<test::InMemoryTransport> clientEnd;
    std::optional<Task<>> serving;

    RemoteRig()
    {
        rig.addProject("p", test::named("Pea"));
        folder = rig.f.server->agentProvisioning().projectDirectoryURL(id);
        auto [client, server] = test::InMemoryTransport::makePair();
        clientEnd = client;
        serving = AppServerBridge::serve(server, rig.f.server->connectionOpener());
        rig.controller = AgentProjectController::make(
            std::make_shared<RemoteAppClient>(clientEnd, test::remoteHello()), ServerIdentity(ServerIdentity::Bonjour { "host-1" }));
    }
    ~RemoteRig()
    {
        awaitTask(clientEnd->close());
        spinUntil([&] { return rig.controller->connectionState.value() == AgentProjectController::ConnectionState::disconnected; });
        awaitTask(std::move(*serving));
    }
};

bool isShown(const QWidget* widget, const QWidget* within)
{
    return widget && widget->isVisibleTo(within);
}

QWidget* named(const QWidget& parent, const QString& name)
{
    for (auto* child : parent.findChildren<QWidget*>()) {
        if (child->accessibleName() == name)
            return child;
    }
    return nullptr;
}

TEST(FilePreviewViewIntegration, ShowsProgressWhileTheFileIsFetchedThenItsPreviewOrNoPreviewAvailable)
{
    RemoteRig remote;
    ASSERT_TRUE(remote.rig.loaded());
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(Qt::blue);
    std::filesystem::create_directories(remote.folder / "Assets");
    ASSERT_TRUE(image.save(QString::fromStdString((remote.folder / "Assets" / "logo.png").string())));
    // The server takes the slow file's request and never answers it.
    remote.rig.script = [](const AppServerClientMessage& message, const AppServer::ConnectionID&) -> std::optional<Task<>> {
        if (auto subscribe = test::subscribeRequest(message); subscribe && subscribe->kind == "fileData"
            && JSONDecoder().decode<FileDataSubscription>(subscribe->payload).path == ProjectFilePath("Assets/slow.png"))
            return test::answerNothing();
        return std::nullopt;
    };

    FilePreviewView view(ProjectReference(remote.id), ProjectFilePath("Assets/slow.png"), remote.rig.controller);
    view.resize(400, 300);
    view.QWidget::show();
    settle();
    EXPECT_TRUE(std::holds_alternative<FilePreviewView::Loading>(view.loadState()));
    EXPECT_TRUE(isShown(named(view, QStringLiteral("Loading")), &view));
    EXPECT_FALSE(isShown(named(view, QStringLiteral("No Preview Available")), &view));

    // Another file starts again; the slow one's late answer could not overwrite it.
    view.setFile(ProjectReference(remote.id), ProjectFilePath("Assets/logo.png"));
    ASSERT_TRUE(spinUntil([&] { return std::holds_alternative<std::filesystem::path>(view.loadState()); }));
    const auto copy = std::get<std::filesystem::path>(view.loadState());
    EXPECT_NE(copy, remote.folder / "Assets" / "logo.png") << "a private copy of the fetched bytes";
    EXPECT_EQ(test::readFile(copy), test::readFile(remote.folder / "Assets" / "logo.png"));
    EXPECT_TRUE(isShown(view.preview(), &view));
    EXPECT_FALSE(isShown(named(view, QStringLiteral("Loading")), &view));
    ASSERT_TRUE(spinUntil([&] { return view.preview()->preview().has_value(); })) << "the picture is read";

    // A file the server cannot give, and a project no controller serves, have no preview.
    view.setFile(ProjectReference(remote.id), ProjectFilePath("Assets/missing.png"));
    EXPECT_TRUE(std::holds_alternative<FilePreviewView::Loading>(view.loadState()));
    ASSERT_TRUE(spinUntil([&] { return std::holds_alternative<FilePreviewView::Unavailable>(view.loadState()); }));
    EXPECT_TRUE(isShown(named(view, QStringLiteral("No Preview Available")), &view));
    EXPECT_FALSE(isShown(view.preview(), &view));

    FilePreviewView classic(ProjectReference(ClassicProjectID("c1")), ProjectFilePath("a.png"), remote.rig.controller);
    EXPECT_TRUE(spinUntil([&] { return std::holds_alternative<FilePreviewView::Unavailable>(classic.loadState()); }));
}

// A file list over a project of the in-process server, which gives it file-system access.
struct LocalListRig {
    test::ClientRig rig;
    AgentProject::ID id { "p" };
    std::filesystem::path folder;

    LocalListRig()
    {
        rig.addProject("p", test::named("Pea"));
        folder = rig.f.server->agentProvisioning().projectDirectoryURL(id);
        test::writeFile(folder / "Sources/App.swift", "struct App {}\n");
        test::writeFile(folder / "README.md", "# Read me\n");
        rig.start();
    }
    // Closing the open file ends its echo watch, and the commits of imported files end, before
    // the server goes.
    ~LocalListRig()
    {
        if (auto projectState = rig.controller->projectList().state(id))
            projectState->fileContent.set(nullptr);
        for (const auto& session : test::projectSessions(*rig.f.server).takeSessions()) {
            awaitTask(session->waitForGitWork());
            session->monitorTask.cancel();
            EXPECT_TRUE(spinUntil([&] { return session->monitorTask.isFinished(); }));
        }
        settle();
    }
    // The listing as if the server had sent it (this server leaves content to later parts).
    void observe()
    {
        ASSERT_TRUE(rig.loaded());
        ASSERT_TRUE(rig.controller->projectList().state(id));
        test::showListing(*rig.controller->projectList().state(id), { "Sources/", "Sources/App.swift", "README.md" });
    }
    bool listed(const ProjectFileList& list, const char* path)
    {
        return treeContainsID<ProjectFileNode>(ProjectFilePath(path), list.list()->rootFiles());
    }
};

TEST(ProjectFileListIntegration, AFileRowDragsOutAsTheFilesURLAndAFolderRowDoesNotDrag)
{
    LocalListRig local;
    local.observe();
    ProjectFileList list(local.id, local.rig.controller, false);
    ASSERT_TRUE(local.listed(list, "Sources/App.swift"));
    const auto& model = list.list()->fullModel();
    EXPECT_EQ(model.mimeTypes(), QStringList { QStringLiteral("text/uri-list") });

    struct Case {
        const char* path;
        std::optional<std::filesystem::path> dragged;
    };
    // Dragging out needs no file management, only the files on this machine.
    const std::vector<Case> cases {
        { "Sources/App.swift", local.folder / "Sources/App.swift" },
        { "README.md", local.folder / "README.md" },
        { "Sources", std::nullopt },
    };
    for (const auto& c : cases) {
        const QModelIndex row = model.indexOf(ProjectFilePath(c.path));
        ASSERT_TRUE(row.isValid()) << c.path;
        EXPECT_EQ(model.flags(row).testFlag(Qt::ItemIsDragEnabled), c.dragged.has_value()) << c.path;
        std::unique_ptr<QMimeData> data(model.mimeData({ row }));
        if (!c.dragged) {
            EXPECT_FALSE(data) << c.path;
            continue;
        }
        ASSERT_TRUE(data) << c.path;
        EXPECT_EQ(data->urls(), QList<QUrl> { QUrl::fromLocalFile(QString::fromStdString(c.dragged->string())) }) << c.path;
        EXPECT_TRUE(data->hasFormat(QStringLiteral("text/uri-list"))) << c.path;
    }
}

// A selected row is drawn on the accent, with its title and icon in white, only while the list
// has the keyboard; elsewhere on a faint grey under its own colours. A row selected while the
// keyboard is elsewhere (the file the window opens with) was drawn on the accent with its own
// icon colour, which the accent swallows.
TEST(ProjectFileListIntegration, TheSelectionIsTheAccentOnlyWhileTheListHasTheKeyboard)
{
    LocalListRig local;
    local.observe();
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* list = new ProjectFileList(local.id, local.rig.controller, false, &window);
    auto* elsewhere = new QLineEdit(&window);
    column->addWidget(list);
    column->addWidget(elsewhere);
    window.resize(300, 400);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    ASSERT_TRUE(spinUntil([&] { return window.isActiveWindow(); }));
    ASSERT_TRUE(local.listed(*list, "README.md"));
    FileOutlineView* outline = list->list()->fullOutline();
    const QModelIndex readme = list->list()->fullModel().indexOf(ProjectFilePath("README.md"));
    ASSERT_TRUE(readme.isValid());
    elsewhere->setFocus();
    ASSERT_TRUE(spinUntil([&] { return elsewhere->hasFocus(); }));
    outline->selectionModel()->select(readme, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    const QColor accent = Theme(outline->palette()).color(Theme::Role::Accent);
    const auto fillOfTheRow = [&] {
        QCoreApplication::processEvents();
        const QRect row = outline->visualRect(readme);
        return outline->viewport()->grab().toImage().pixelColor(outline->viewport()->width() - 3, row.center().y());
    };
    EXPECT_NE(fillOfTheRow(), accent) << "the list without the keyboard draws its selection on the accent";
    outline->setFocus();
    ASSERT_TRUE(spinUntil([&] { return outline->hasFocus(); }));
    EXPECT_EQ(fillOfTheRow(), accent) << "the list with the keyboard does not draw its selection on the accent";
}

TEST(ProjectFileListIntegration, FailedImportsShowTheirReasonInTheImportFailedAlertUntilItCloses)
{
    LocalListRig local;
    local.observe();
    ProjectFileList list(local.id, local.rig.controller, true);
    ASSERT_TRUE(local.listed(list, "Sources/App.swift"));
    QTemporaryDir outside;
    const auto file = [&](const char* name) { return QUrl::fromLocalFile(outside.filePath(QString::fromUtf8(name))); };

    struct Case {
        std::vector<QUrl> chosen;
        std::string message;
    };
    const std::vector<Case> cases {
        { { file("gone.png") }, "\u201cgone.png\u201d couldn\u2019t be imported." },
        { { file("one.png"), file("two.png") }, "2 files couldn\u2019t be imported." },
        // What can be placed is placed; only the rest is counted.
        { { file("real.png"), file("lost.png") }, "\u201clost.png\u201d couldn\u2019t be imported." },
    };
    test::writeFile(std::filesystem::path(outside.filePath(QStringLiteral("real.png")).toStdString()), "png");
    for (const auto& c : cases) {
        list.desktop.chooseFiles = [&](std::function<void(std::vector<QUrl>)> chosen) { chosen(c.chosen); };
        list.addFiles(ProjectFilePath("Sources"));
        ASSERT_TRUE(spinUntil([&] { return list.importAlert() != nullptr; })) << c.message;
        EXPECT_EQ(list.importError(), std::optional(c.message));
        QMessageBox* alert = list.importAlert();
        EXPECT_EQ(alert->accessibleName(), QStringLiteral("Import Failed"));
        EXPECT_EQ(alert->windowTitle(), QStringLiteral("Import Failed"));
        EXPECT_EQ(alert->text().toStdString(), c.message);
        ASSERT_EQ(alert->buttons().size(), 1);
        // Closing it clears the error.
        alert->buttons().front()->click();
        EXPECT_FALSE(list.importError());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(list.importAlert());
    }
    EXPECT_EQ(test::readFile(local.folder / "Sources" / "real.png"), "png");
    EXPECT_TRUE(local.rig.controller->projectList().state(local.id)->expandedPaths.value().contains(ProjectFilePath("Sources")));
}

} // namespace
} // namespace vorlix
