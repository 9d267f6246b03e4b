// The project grid over the real in-process project server and its client controller, with
// projects made through the server's creation path: one whose icon is in its folder on this
// machine, one whose icon comes through the icon subscription.
#include "AppServer/AppServerTestSupport.h"
#include "AppServer/Projects/ProjectFiles.h"
#include "AppServer/Sync/ServiceProjectList.h"

#include "App/Home/GridContent.h"
#include "ProjectClient/Controller/AgentProjectController.h"
#include "ProjectProtocol/Storage/ProjectStorage.h"
#include "Support/AppServer/Settle.h"
#include "Support/AwaitTask.h"
#include "Support/HttpTestServer.h"
#include "Support/PngBytes.h"
#include "Support/Widgets/GoldenImages.h"

#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <fstream>

namespace vorlix::projectGridIntegrationTests {
namespace {

using test::awaitTask;
using test::DrainEventsAtEnd;
using test::ServerFixture;
using test::settle;
using test::spinUntil;

// The service: it keeps the projects made through it and lists them.
struct Service {
    test::HttpTestServer server;
    JSON projects = JSON::array();

    Service()
    {
        server.setHandler([this](const test::HttpRequest& request) {
            if (request.method == "POST" && request.path == "/projects/v2") {
                const auto body = JSONDecoder::parse(request.body);
                const JSON project { { "id", body.value("id", "") }, { "name", body.value("name", "") },
                    { "created_at", "2020-01-02T03:04:05Z" }, { "updated_at", "2020-06-07T08:09:10Z" } };
                projects.push_back(project);
                return test::HttpResponse::json(200, JSON { { "project", project } }.dump());
            }
            if (request.method == "GET" && request.path == "/projects/v2")
                return test::HttpResponse::json(200, JSON { { "projects", projects } }.dump());
            return test::HttpResponse::json(200, "{}");
        });
    }
};

struct Rig {
    DrainEventsAtEnd drain;
    Service service;
    std::unique_ptr<ServerFixture> f;
    std::shared_ptr<AgentProjectController> controller;
    SelectionTracker tracker;
    std::vector<OpenProject> opened;
    std::unique_ptr<GridContent> grid;

    Rig()
    {
        f = std::make_unique<ServerFixture>(VorlixClientEnvironment::makeLocal(service.server.port()));
        controller = AgentProjectController::make(std::make_shared<LocalAppClient>(*f->server), std::nullopt);
        EXPECT_TRUE(spinUntil([&] { return controller->hasCompletedInitialLoad.value(); }));
        grid = std::make_unique<GridContent>(
            tracker, controller, OpenProjectWindowAction { [this](const OpenProject& project) { opened.push_back(project); }, {} });
        grid->setPalette(test::goldenLightPalette());
        grid->resize(700, 500);
    }
    ~Rig()
    {
        grid.reset();
        if (controller && controller->connection.value())
            awaitTask(controller->connection.value()->disconnect());
        controller.reset();
        settle();
    }

    AgentProject::ID create(const std::string& name, SupportedPlatforms platforms)
    {
        const auto id = awaitTask(controller->createProject(std::nullopt, name, platforms, SystemAdditions {}));
        EXPECT_TRUE(spinUntil([&] { return controller->projectList().state(id) && controller->projectList().state(id)->projectUpdatedAt.value(); })) << name;
        return id;
    }

    // The colour in the middle of a tile's icon's leading edge, where no symbol is drawn.
    QColor iconColour(int row)
    {
        grid->viewport()->repaint();
        const QImage picture = grid->viewport()->grab().toImage();
        const QRectF tile = grid->tileRect(row).translated(0, -grid->verticalScrollBar()->value());
        return picture.pixelColor((tile.topLeft() + QPointF(14, 48)).toPoint());
    }
};

// One channel well above the others.
bool dominatedBy(const QColor& colour, int channel)
{
    return channel > 150 && channel - std::min({ colour.red(), colour.green(), colour.blue() }) > 80;
}
bool isRed(const QColor& colour)
{
    return dominatedBy(colour, colour.red());
}
bool isBlue(const QColor& colour)
{
    return dominatedBy(colour, colour.blue());
}
bool isGreen(const QColor& colour)
{
    return dominatedBy(colour, colour.green());
}

// A folder as a repository imported from GitHub leaves it: no "Project.json", an Xcode project
// whose app target keeps its folder in sync, and the icon set in that folder's asset catalog.
void writeImportedXcodeProject(const std::filesystem::path& folder, const Data& icon)
{
    std::filesystem::create_directories(folder / "Shop.xcodeproj");
    std::ofstream(folder / "Shop.xcodeproj/project.pbxproj") << R"(// !$*UTF8*$!
{
    archiveVersion = 1;
    objectVersion = 77;
    objects = {
        G0 = {isa = PBXGroup; children = (G1); sourceTree = "<group>";};
        G1 = {isa = PBXFileSystemSynchronizedRootGroup; path = Shop; sourceTree = "<group>";};
        T0 = {isa = PBXNativeTarget; name = Shop; buildConfigurationList = L0; buildPhases = (); fileSystemSynchronizedGroups = (G1);
            productName = Shop; productType = "com.apple.product-type.application";};
        L0 = {isa = XCConfigurationList; buildConfigurations = (C0); defaultConfigurationName = Debug;};
        C0 = {isa = XCBuildConfiguration; name = Debug; buildSettings = {PRODUCT_BUNDLE_IDENTIFIER = com.example.shop; SDKROOT = iphoneos;};};
        P = {isa = PBXProject; buildConfigurationList = L1; mainGroup = G0; targets = (T0);};
        L1 = {isa = XCConfigurationList; buildConfigurations = (C1); defaultConfigurationName = Debug;};
        C1 = {isa = XCBuildConfiguration; name = Debug; buildSettings = {};};
    };
    rootObject = P;
}
)";
    const auto set = folder / "Shop/Assets.xcassets/AppIcon.appiconset";
    std::filesystem::create_directories(set);
    std::ofstream(set / "Contents.json")
        << R"({"images":[{"filename":"Marketing.png","idiom":"universal","platform":"ios","size":"1024x1024"}]})";
    std::ofstream(set / "Marketing.png", std::ios::binary).write(reinterpret_cast<const char*>(icon.data()), std::streamsize(icon.size()));
}

TEST(ProjectGridIntegration, IconsComeFromTheFolderOrStreamInAndAProjectOpensThroughTheWindowAction)
{
    Rig rig;
    const auto streamed = rig.create("Streamed", SupportedPlatforms(true, true, false, false));
    const auto local = rig.create("Here", SupportedPlatforms(true, false, false, false));

    // The server keeps its projects under its own base folder; this machine's storage holds
    // the second one's folder with its own icon, which wins over what the server sends.
    const auto folder = *ProjectStorage::projectURL(local);
    ASSERT_FALSE(std::filesystem::exists(*ProjectStorage::projectURL(streamed)));
    std::filesystem::create_directories(folder / "App/Assets.xcassets/AppIcon.appiconset");
    std::ofstream(folder / "Project.json") << "{}";
    const Data red = test::pngBytes(Qt::red, 96);
    std::ofstream(folder / "App/Assets.xcassets/AppIcon.appiconset/Icon.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(red.data()), std::streamsize(red.size()));

    const AgentProject::ID unknown("not-on-the-server");
    rig.grid->setProjects({ ProjectListItem::agent(streamed, *rig.controller), ProjectListItem::agent(local, *rig.controller),
        ProjectListItem::agent(unknown, *rig.controller) });
    rig.grid->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(rig.grid.get()));

    // Painting the tiles asks for their icons. The server takes a new project's icon from its
    // folder when it next syncs with the service; then it streams, and the tile shows it.
    EXPECT_TRUE(spinUntil([&] { return rig.controller->fileEditing().iconSubscription(streamed) != nullptr; }));
    awaitTask(rig.f->server->serviceProjectList().refreshProjects());
    EXPECT_TRUE(spinUntil([&] { return isBlue(rig.iconColour(0)); })) << rig.iconColour(0).name().toStdString();
    EXPECT_TRUE(isRed(rig.iconColour(1))) << rig.iconColour(1).name().toStdString();
    const QColor placeholder = rig.iconColour(2);
    EXPECT_FALSE(isRed(placeholder) || isBlue(placeholder)) << placeholder.name().toStdString();
    const auto subscription = rig.controller->fileEditing().iconSubscription(streamed);
    ASSERT_TRUE(subscription);
    EXPECT_FALSE(subscription->resource().preferCompressed);
    EXPECT_TRUE(rig.controller->fileEditing().iconSubscription(local)) << "asked for too, though the folder wins";
    EXPECT_EQ(ProjectListItem::agent(unknown, *rig.controller).name(rig.controller.get()), "Project");

    // A double click selects the tile and opens its project.
    QTest::mouseDClick(rig.grid->viewport(), Qt::LeftButton, {}, rig.grid->tileRect(1).center().toPoint());
    ASSERT_EQ(rig.opened.size(), 1u);
    EXPECT_EQ(rig.opened[0], OpenProject::existing(ProjectReference(local)));
    EXPECT_EQ(rig.tracker.selectedProjects(), (SelectionTracker::Selection { ProjectListEntryID { ProjectReference(local) } }));
}

TEST(ProjectGridIntegration, AnImportedXcodeProjectShowsTheAppIconItsProjectNames)
{
    Rig rig;
    const auto served = rig.create("Served Import", SupportedPlatforms(true, false, false, false));
    const auto here = rig.create("Import Here", SupportedPlatforms(true, false, false, false));
    // The server's folder of the first becomes an imported Xcode project; this machine's storage
    // holds the second one as such a project.
    const auto servedFolder = rig.f->base / "Projects" / served.rawValue();
    std::filesystem::remove_all(servedFolder);
    writeImportedXcodeProject(servedFolder, test::pngBytes(Qt::green, 96));
    writeImportedXcodeProject(*ProjectStorage::projectURL(here), test::pngBytes(Qt::red, 96));

    rig.grid->setProjects({ ProjectListItem::agent(served, *rig.controller), ProjectListItem::agent(here, *rig.controller) });
    rig.grid->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(rig.grid.get()));
    // The server's icon lookup finds it when it next syncs with the service, and streams it.
    EXPECT_TRUE(spinUntil([&] { return rig.controller->fileEditing().iconSubscription(served) != nullptr; }));
    awaitTask(rig.f->server->serviceProjectList().refreshProjects());
    ASSERT_TRUE(rig.f->server->projectFiles().loadProjectIcon(served));
    EXPECT_EQ(rig.f->server->projectFiles().loadProjectIcon(served)->data, AppIcon::make(AppIcon::MediaType::png, test::pngBytes(Qt::green, 96)).data);
    EXPECT_TRUE(spinUntil([&] { return isGreen(rig.iconColour(0)); })) << rig.iconColour(0).name().toStdString();
    EXPECT_TRUE(isRed(rig.iconColour(1))) << rig.iconColour(1).name().toStdString();
    const auto icon = rig.controller->fileEditing().appIcon(here);
    ASSERT_TRUE(icon);
    EXPECT_TRUE(std::holds_alternative<AgentAppIcon::Image>(icon->value));
}

} // namespace
} // namespace vorlix::projectGridIntegrationTests
