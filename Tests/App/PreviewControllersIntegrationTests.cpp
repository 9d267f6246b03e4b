// The preview groups a project window keeps, over the signed-in application with its real
// project server and controller: which groups each kind of project has, when they are made
// again, and the Simulator app's device models, loaded by a scripted loader.
#include "ProjectWindowFixture.h"

#include "App/ProjectWindow/LoggedInView.h"
#include "App/ProjectWindow/PreviewControllers.h"
#include "ProjectClient/Controller/AgentProjectState.h"
#include "AppServer/Server/AppServer.h"
#include "ProjectProtocol/Storage/ProjectStorage.h"
#include "Service/Session/Session.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <stdexcept>

namespace vorlix {
namespace {

using test::spinUntil;
using Family = Device::Family;

const DeviceModel phoneModel { Device::ID { UUID::random() }, "iPhone 16", Family::iphone };
const DeviceModel padModel { Device::ID { UUID::random() }, "iPad Air", Family::ipad };

// The flags stand for iPhone, iPad, this machine and Watch in that order: (true, true, false,
// false) is an iPhone and iPad project.
AppServerProjectRecord recordFor(SupportedPlatforms platforms, std::string name = "Weather")
{
    AppServerProjectRecord record;
    record.name = std::move(name);
    record.supportedPlatforms = platforms;
    return record;
}

// There are two ways to get the object under test: make() builds one with the scripted loader
// below, and open() gives a window that holds its own.
class PreviewControllersIntegration : public test::ProjectWindowIntegration {
protected:
    void SetUp() override
    {
        test::ProjectWindowIntegration::SetUp();
        signInAndLoad();
    }
    void TearDown() override
    {
        // The groups go first: their callbacks read app, which belongs to the base fixture and
        // must still be there while they exist.
        m_previews.reset();
        test::ProjectWindowIntegration::TearDown();
    }

    // Puts the project in place before building, so the new object starts on it, then settles so
    // the first load has had its turn. The reference is good until the next make() or TearDown,
    // which drop the object.
    PreviewControllers& make(OpenProject value)
    {
        m_project.set(std::move(value));
        // The controller is passed as a function, so it is looked up when asked for and not fixed
        // here. The loader is a coroutine lambda that reads this through its closure, so the
        // closure has to stay alive while a load runs; families is taken by value and lives in the
        // coroutine itself.
        m_previews = std::make_unique<PreviewControllers>(PreviewControllers::Inputs { Binding<OpenProject>::of(m_project),
            app->client().session(), [this] { return app->agentProjectController(); }, {},
            [this](std::set<Family> families, std::stop_token) -> Task<std::vector<DeviceModel>> {
                // Noted before the failure below, so a load that fails still counts in m_loads.
                m_loads.push_back(families);
                if (m_failLoads)
                    throw std::runtime_error("no simulators");
                std::vector<DeviceModel> models;
                for (const auto& model : { phoneModel, padModel }) {
                    if (families.contains(model.family))
                        models.push_back(model);
                }
                co_return models;
            },
            [](std::stop_token) -> Task<std::optional<BuildSettings::Source>> { co_return std::nullopt; } });
        settle();
        return *m_previews;
    }
    void storeClassic(const std::string& id)
    {
        ClassicProject record;
        record.id = ClassicProjectID(id);
        record.name = "Classic " + id;
        app->client().session()->store({}, {}, { record });
        settle();
    }
    void settle()
    {
        // test::settle is spelled out because a bare settle() here would call this method again.
        test::drainEvents();
        test::settle();
    }

    // Declared before m_previews, so it is destroyed after the object whose binding refers to it.
    Observable<OpenProject> m_project { OpenProject::makeNew(ProjectSource::agent) };
    std::unique_ptr<PreviewControllers> m_previews;
    std::vector<std::set<Family>> m_loads;
    bool m_failLoads = false;
};

TEST_F(PreviewControllersIntegration, EachKindOfProjectHoldsTheGroupsItRunsOn)
{
    storeClassic("c1");
    addProject("p1", recordFor(SupportedPlatforms(true, false, false, false)));
    // Has the same id as the local project p1, so a lookup by id alone would wrongly give this
    // remote project the local groups.
    const ProjectReference remote(ProjectReference::Remote { AgentProjectID("p1"), ServerIdentity(ServerIdentity::Bonjour { "mac" }) });
    // outside covers the Simulator app's group and the Mac group together, which come and go as a
    // pair in these cases. Their build folder is the project's own for the agent project and none
    // for the classic one, which has groups all the same.
    const struct {
        const char* name;
        OpenProject project;
        bool embedded;
        bool outside;
        std::optional<std::filesystem::path> buildFolder;
    } cases[] = {
        { "new", OpenProject::makeNew(ProjectSource::agent), false, false, std::nullopt },
        { "classic", OpenProject::existing(ProjectReference(ClassicProjectID("c1"))), true, true, std::nullopt },
        { "classic the session does not list", OpenProject::existing(ProjectReference(ClassicProjectID("c9"))), false, false,
            std::nullopt },
        { "agent", test::existingAgentProject("p1"), false, true, ProjectStorage::buildURL(AgentProjectID("p1")) },
        { "remote", OpenProject::existing(remote), false, false, std::nullopt },
    };
    for (const auto& each : cases) {
        m_loads.clear();
        const PreviewControllers& previews = make(each.project);
        EXPECT_EQ(bool(previews.embeddedPreviewController()), each.embedded) << each.name;
        EXPECT_EQ(bool(previews.xcodeSimPreviewController()), each.outside) << each.name;
        EXPECT_EQ(bool(previews.macPreviewController()), each.outside) << each.name;
        EXPECT_FALSE(previews.devicePreviewController()) << each.name;
        EXPECT_FALSE(previews.activeDevice()) << each.name;
        if (each.outside) {
            EXPECT_EQ(previews.xcodeSimPreviewController()->buildDirectoryURL(), each.buildFolder) << each.name;
            EXPECT_EQ(previews.macPreviewController()->buildDirectoryURL(), each.buildFolder) << each.name;
            // p1 is an iPhone project and the classic one asks for the same family, so both end in
            // one load of {iphone} with phoneModel as its result.
            EXPECT_EQ(m_loads, (std::vector<std::set<Family>> { { Family::iphone } })) << each.name << ": models loaded once";
            EXPECT_EQ(previews.xcodeSimulatorDevicesStatus().models, std::vector { phoneModel }) << each.name;
            EXPECT_EQ(previews.selectedXcodeSimulatorModel(), phoneModel) << each.name << ": the first model is chosen";
        } else {
            EXPECT_TRUE(m_loads.empty()) << each.name;
            EXPECT_FALSE(previews.xcodeSimulatorDevicesStatus().isLoading()) << each.name;
            EXPECT_TRUE(previews.xcodeSimulatorDevicesStatus().models.empty()) << each.name;
            EXPECT_TRUE(previews.externalRunTargets().empty()) << each.name;
        }
        // A classic group shows its one slot at once; nothing else has tabs here.
        EXPECT_EQ(previews.embeddedPreviewTabs().size(), each.embedded ? 1u : 0u) << each.name;
        EXPECT_EQ(previews.selectedEmbeddedPreviewTab().has_value(), each.embedded) << each.name;
    }
}

TEST_F(PreviewControllersIntegration, ANewProjectThatBecomesOneIsConfiguredOnceAndTheSessionsRecordDecides)
{
    PreviewControllers& previews = make(OpenProject::makeNew(ProjectSource::classic));
    // Each group made is counted by its owner, not its address: a group let go frees its memory,
    // and the next one may be made at the same address (the allocator of an optimised build
    // does so at once). The weak references keep that memory taken, not the groups alive.
    std::set<std::weak_ptr<const void>, std::owner_less<>> made;
    // A group may be seen in more than one change; the set keeps it as one entry, and the null
    // check skips changes that leave no group.
    const auto watch = previews.changes().observe([&](std::uint64_t) {
        if (const auto& group = previews.xcodeSimPreviewController())
            made.insert(std::weak_ptr<const void>(group));
    });
    // The record is stored before the project is switched to it, so it is there when the new
    // project is looked up. The second half of the test does it the other way round.
    storeClassic("c1");
    m_project.set(OpenProject::existing(ProjectReference(ClassicProjectID("c1"))));
    settle();
    EXPECT_EQ(made.size(), 1u) << "the project's creation configures once";
    ASSERT_TRUE(previews.embeddedPreviewController());
    const auto firstGroup = previews.embeddedPreviewController();

    // A project the session does not list yet has no groups until its record arrives.
    m_project.set(OpenProject::existing(ProjectReference(ClassicProjectID("c2"))));
    settle();
    EXPECT_FALSE(previews.embeddedPreviewController());
    EXPECT_FALSE(previews.macPreviewController());
    // The project value is not touched again: the record's arrival is what makes the groups.
    storeClassic("c2");
    ASSERT_TRUE(previews.embeddedPreviewController());
    EXPECT_NE(previews.embeddedPreviewController(), firstGroup);
    // One group for c1 and one for c2; the time between them with no group adds nothing.
    EXPECT_EQ(made.size(), 2u);
}

TEST_F(PreviewControllersIntegration, DeviceModelsAreLoadedOncePerChangeOfFamiliesAndAFailedLoadIsNone)
{
    // Calling addProject again with the same id stands for a changed record, which is how the
    // steps below alter name and platforms.
    addProject("p1", recordFor(SupportedPlatforms(true, false, false, false)));
    PreviewControllers& previews = make(test::existingAgentProject("p1"));
    // Held for comparison: the same group has to survive the changes of name and platforms below.
    const auto simulatorGroup = previews.xcodeSimPreviewController();
    ASSERT_EQ(m_loads.size(), 1u);
    EXPECT_EQ(previews.selectedXcodeSimulatorModel(), phoneModel);

    // A new name keeps the families: nothing is loaded or made again.
    addProject("p1", recordFor(SupportedPlatforms(true, false, false, false), "Renamed"));
    settle();
    EXPECT_EQ(m_loads.size(), 1u);
    EXPECT_EQ(previews.xcodeSimPreviewController(), simulatorGroup);

    // The iPad joins: the models are loaded for both families; the chosen model stays.
    addProject("p1", recordFor(SupportedPlatforms(true, true, false, false)));
    settle();
    // The second load asks for both families again, not just the one that joined.
    ASSERT_EQ(m_loads.size(), 2u);
    EXPECT_EQ(m_loads.back(), (std::set { Family::iphone, Family::ipad }));
    EXPECT_EQ(previews.xcodeSimulatorDevicesStatus().models, (std::vector { phoneModel, padModel }));
    EXPECT_EQ(previews.selectedXcodeSimulatorModel(), phoneModel);
    EXPECT_EQ(previews.xcodeSimPreviewController(), simulatorGroup) << "the groups follow the project, not its platforms";

    // A load that fails reads as no models; the chosen one stays chosen.
    m_failLoads = true;
    addProject("p1", recordFor(SupportedPlatforms(false, true, false, false)));
    settle();
    // The failed call is counted too: {iphone}, {iphone, ipad} and {ipad} make 3.
    ASSERT_EQ(m_loads.size(), 3u);
    EXPECT_FALSE(previews.xcodeSimulatorDevicesStatus().isLoading());
    EXPECT_TRUE(previews.xcodeSimulatorDevicesStatus().models.empty());
    EXPECT_FALSE(previews.selectedXcodeSimulatorModel()) << "an iPhone model goes with the iPhone";

    // This machine alone: no simulator families, nothing to load, any device.
    addProject("p1", recordFor(SupportedPlatforms(false, false, true, false)));
    settle();
    // Still 3 with the loader set to fail: with no families it is not called.
    EXPECT_EQ(m_loads.size(), 3u);
    EXPECT_TRUE(previews.previewDeviceFamilies().empty());
    EXPECT_EQ(previews.xcodeSimulatorDeviceFamily(), Family::any);
    EXPECT_EQ(previews.requiredRuntimePlatforms(), std::set { RequiredRuntimePlatform::iOS });
    const auto bundle = previews.embeddedPreviewMenuActions();
    EXPECT_FALSE(bundle.isEnabled);
    EXPECT_TRUE(previews.physicalPreviewMenuActions().selectedTargetByFamily.empty());
}

TEST_F(PreviewControllersIntegration, AServerRunProjectNeverTouchesALocalPreview)
{
    addProject("p1", recordFor(SupportedPlatforms(true, false, false, true)));
    PreviewControllers& previews = make(test::existingAgentProject("p1"));
    EXPECT_EQ(previews.requiredRuntimePlatforms(), (std::set { RequiredRuntimePlatform::iOS, RequiredRuntimePlatform::watchOS }));
    // Before the server's preview group has arrived there is nothing to refresh or control.
    const auto bundle = previews.embeddedPreviewMenuActions();
    // Enabled, unlike the bundle of the project for this machine alone in the test before. The
    // missing callbacks and tabs are what show that no group is there yet.
    EXPECT_TRUE(bundle.isEnabled);
    EXPECT_FALSE(bundle.refresh);
    EXPECT_FALSE(bundle.rotateLeft);
    EXPECT_FALSE(bundle.goHome);
    EXPECT_FALSE(bundle.saveScreenshotToDownloads);
    EXPECT_TRUE(bundle.tabs.empty());
    // With no group present these have to return quietly and not make a local one.
    previews.rotate(RotationDirection::left);
    previews.goHome();
    previews.saveScreenshotToDownloads();
    settle();
    EXPECT_FALSE(previews.embeddedPreviewController());
    // The window's own project window holds the same groups.
    auto* window = open(test::existingAgentProject("p1"));
    ASSERT_TRUE(window && window->loggedInView() && window->loggedInView()->previews());
    EXPECT_FALSE(window->loggedInView()->previews()->embeddedPreviewController());
    EXPECT_TRUE(window->loggedInView()->previews()->xcodeSimPreviewController());
}

// A React Native app's folder: the Xcode workspace in ios/ beside a package folder larger than
// the container walk goes through, with Xcode projects of its own deep inside.
void writeReactNativeFolder(const std::filesystem::path& folder)
{
    namespace fs = std::filesystem;
    fs::create_directories(folder / "ios/App.xcodeproj");
    // The import has to follow these keys: P lists target T0, T0 gives the name Rover and points
    // to L0, and L0D holds the bundle identifier com.example.rover that the test expects. SDKROOT
    // iphoneos makes it an iOS target. The stream is a temporary, so the file is flushed and
    // closed at the end of the statement.
    std::ofstream(folder / "ios/App.xcodeproj/project.pbxproj") << R"(// !$*UTF8*$!
{
    objects = {
        P = {isa = PBXProject; buildConfigurationList = PL; targets = (T0); mainGroup = G;};
        G = {isa = PBXGroup; children = (); sourceTree = "<group>";};
        T0 = {isa = PBXNativeTarget; name = "Rover"; buildConfigurationList = L0; productType = "com.apple.product-type.application";};
        L0 = {isa = XCConfigurationList; buildConfigurations = (L0D); defaultConfigurationName = Debug;};
        L0D = {isa = XCBuildConfiguration; name = Debug; buildSettings = {PRODUCT_BUNDLE_IDENTIFIER = com.example.rover; SDKROOT = iphoneos;};};
        PL = {isa = XCConfigurationList; buildConfigurations = (PLD); defaultConfigurationName = Debug;};
        PLD = {isa = XCBuildConfiguration; name = Debug; buildSettings = {};};
    };
    rootObject = P;
}
)";
    fs::create_directories(folder / "ios/App.xcworkspace");
    // A group: location is relative to the folder that holds the workspace, so this leads to the
    // ios/App.xcodeproj written above.
    std::ofstream(folder / "ios/App.xcworkspace/contents.xcworkspacedata")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Workspace version = \"1.0\">\n"
           "<FileRef location = \"group:App.xcodeproj\"></FileRef>\n</Workspace>\n";
    std::ofstream(folder / "package.json") << "{}";
    // 400 packages of 250 files make 100,000 files, besides the folders. Opening a stream is
    // enough to create an empty file.
    for (int package = 0; package < 400; ++package) {
        const auto lib = folder / "node_modules" / ("package-" + std::to_string(package)) / "lib";
        fs::create_directories(lib);
        for (int file = 0; file < 250; ++file)
            std::ofstream(lib / ("m" + std::to_string(file) + ".js"));
    }
    // Lies outside the workspace, so nothing from it belongs in the run targets.
    fs::create_directories(folder / "node_modules/package-7/ios/Module.xcodeproj");
}

TEST_F(PreviewControllersIntegration, AnAppFolderWithAHugePackageFolderOffersTheTargetsOfItsXcodeWorkspace)
{
    const AgentProjectID id("rover");
    // The folder is complete before the project is added and opened, so the import cannot see half
    // of it.
    writeReactNativeFolder(*ProjectStorage::projectURL(id));
    addProject(id.rawValue(), recordFor(SupportedPlatforms(true, false, false, false), "Rover"));
    auto* window = open(test::existingAgentProject(id.rawValue()));
    ASSERT_TRUE(window && window->loggedInView() && window->loggedInView()->previews());
    const PreviewControllers& previews = *window->loggedInView()->previews();
    // The window's run targets come from the import of the project's folder.
    ASSERT_TRUE(spinUntil([&] { return !previews.externalRunTargets().empty(); }, std::chrono::seconds(60)));
    std::vector<std::string> names;
    for (const auto& target : previews.externalRunTargets())
        names.push_back(target.name);
    // Compared as a whole list, so a target from elsewhere in the folder would fail it. The wait
    // above has shown the targets are not empty, which front() below relies on.
    EXPECT_EQ(names, std::vector<std::string> { "Rover" });
    EXPECT_EQ(previews.externalRunTargets().front().bundleIdentifier, std::optional<std::string>("com.example.rover"));
}

} // namespace
} // namespace vorlix
