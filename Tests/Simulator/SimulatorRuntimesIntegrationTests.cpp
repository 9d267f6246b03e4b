/*
 * Tests the listing, deleting, indexing and downloading of simulator runtimes end to end, inside a
 * sandbox directory with simulated disk images and a simulated xcodebuild. The base fixture points
 * the index variable at a file in the sandbox. Tests then change the surroundings by removing
 * runtimes, rewriting the Xcode version, serving an index over local HTTP or injecting faults into
 * the object runtime. What the model offers and selects reflects its last refresh, so tests that
 * need something to download uninstall a runtime first and refresh afterwards. The second fixture
 * adds a model whose hooks are counted, and waits for its download task to end before looking at
 * the results.
 */
#include "Base/Async/Race.h"
#include "Base/Async/TaskHandle.h"
#include "Foundation/PropertyList/PropertyListFile.h"
#include "Platform/ObjectRuntime/ObjectRuntime.h"
#include "Simulator/Models/DeveloperDirectory.h"
#include "Simulator/PrivateSimulatorBridge/CoreDiskImage.h"
#include "Simulator/PrivateSimulatorBridge/CoreSimulatorActor.h"
#include "Simulator/Runtimes/DownloadReporter.h"
#include "Simulator/Runtimes/SimulatorRuntimes.h"
#include "StandIns/RuntimeImages/RuntimeImages.h"
#include "StandIns/XcodeTools/PropertyListWriter.h"
#include "Support/AwaitTask.h"
#include "Support/HttpTestServer.h"
#include "Support/SimulatorSandbox/SimulatorSandbox.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace vorlix {
namespace {

namespace fs = std::filesystem;
using test::awaitTask;
using test::detailsOf;
using test::failureAs;
using test::SimulatorSandbox;
using test::spinUntil;
using Cause = SimulatorHostError::Case;
using Platform = RequiredRuntimePlatform;

// Injected faults are keyed by class name and selector text, so these strings must match the
// selectors the bridge uses, colons included. With any other spelling the fault would not apply
// and the call would go through normally.
constexpr std::string_view listSelector = "listDiskImagesOnCompletionQueue:completionHandler:";
constexpr std::string_view deleteSelector = "deleteDiskImage:purgeMobileAsset:completionQueue:completionHandler:";

// Holds the sandbox for one test and puts back the process-wide settings the tests change.
// GoogleTest builds a new fixture for each test, but environment variables and static overrides
// outlive it, so the destructor has to undo them.
class SimulatorRuntimesTest : public ::testing::Test {
protected:
    SimulatorRuntimesTest()
    {
        // Members are constructed before this body runs, so the sandbox already exists when the
        // developer directory is looked up.
        awaitTask(DeveloperDirectory::developerDirectoryPath(true));
        // Must come before the variable is overwritten, or the destructor would restore the
        // sandbox's own URL. The text is copied into a string because a later setenv may
        // invalidate the pointer getenv returned.
        if (const char* old = std::getenv("VORLIX_RUNTIME_INDEX_URL"))
            savedIndexURL = old;
        useIndexURL("file://" + standin::runtimeImages::indexFile(sandbox.root()).string());
    }
    ~SimulatorRuntimesTest() override
    {
        // A variable that was not set has to be removed again, since an empty value is a different
        // state from no value. The optional keeps the two apart.
        if (savedIndexURL)
            ::setenv("VORLIX_RUNTIME_INDEX_URL", savedIndexURL->c_str(), 1);
        else
            ::unsetenv("VORLIX_RUNTIME_INDEX_URL");
        // The override is static, so without this reset a machine name chosen by one test would
        // still hold in the next.
        RuntimeIndex::setMachineNameOverride(std::nullopt);
    }

    // The final 1 makes setenv replace an existing value. Tests rely on that, because the
    // constructor has already set the variable.
    static void useIndexURL(const std::string& url) { ::setenv("VORLIX_RUNTIME_INDEX_URL", url.c_str(), 1); }

    // Changes one key and writes the others back as they were, then asks for the version again so
    // that later calls work with the new one.
    void setXcodeVersion(const std::string& version)
    {
        const fs::path file = sandbox.root() / "Applications/Xcode.app/Contents/version.plist";
        JSON values = *readPropertyListFile(file);
        values["CFBundleShortVersionString"] = version;
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete on disk before the version is read below.
        std::ofstream(file, std::ios::trunc) << propertyListXML(values);
        awaitTask(DeveloperDirectory::xcodeVersion(true));
    }

    // Reads the records from disk on every call, so a test sees what the code under test has
    // changed there, not a remembered list.
    std::vector<JSON> records() const { return standin::runtimeImages::read(sandbox.root()).value(); }
    // Returns the identifier of the first record with this bundle name, or an empty string when
    // there is none. A record without a bundle key counts as having an empty name and is passed
    // over.
    std::string recordOf(const std::string& bundle) const
    {
        for (const JSON& record : records())
            if (record.value("bundle", "") == bundle)
                return record.at("identifier").get<std::string>();
        return {};
    }
    // Takes a runtime off the machine, as a person who deleted it would have.
    void uninstall(const std::string& bundle) { ASSERT_TRUE(standin::runtimeImages::remove(sandbox.root(), recordOf(bundle))); }

    // Gets the manager anew on each call, so faults set just beforehand apply to obtaining the
    // manager as well as to the listing itself.
    std::vector<CoreDiskImage> listImages()
    {
        const auto manager = awaitTask(CoreDiskImageManager::forActiveDeveloperDirectory());
        return awaitTask(manager->listDiskImages());
    }

    std::vector<std::vector<std::string>> downloadInvocations() const
    {
        std::vector<std::vector<std::string>> found;
        // The emptiness test must come before the index, since element 0 of an empty argument list
        // does not exist. Runs of xcodebuild for any other purpose are left out, so the size of
        // the result is the number of downloads started.
        for (const JSON& line : sandbox.invocations())
            if (line.at("tool") == "xcodebuild" && !line.at("arguments").empty() && line.at("arguments")[0] == "-downloadPlatform")
                found.push_back(line.at("arguments").get<std::vector<std::string>>());
        return found;
    }

    // Declared first and therefore destroyed last. Members of a derived fixture go before it too,
    // so the sandbox is still there while they shut down.
    SimulatorSandbox sandbox;
    // Empty when the variable was not set before the test.
    std::optional<std::string> savedIndexURL;
};

// Disk images through the bridge.

TEST_F(SimulatorRuntimesTest, ListsTheInstalledImagesWithTheirRuntimes)
{
    const auto images = listImages();
    ASSERT_EQ(images.size(), 3u);
    // A set, because the order of the listing is not checked here. A runtime without a build would
    // add an empty string and make the comparison below fail.
    std::set<std::string> builds;
    for (const CoreDiskImage& image : images) {
        // Equal text shows that turning the framework's identifier into a UUID and back loses
        // nothing, not even letter case.
        EXPECT_EQ(image.id().uuidString(), image.identifier().opaqueValue());
        EXPECT_EQ(image.imageKind().displayName(), "Cryptex Disk Image");
        EXPECT_EQ(image.deletable(), true);
        ASSERT_TRUE(image.runtimeInfo());
        builds.insert(image.runtimeInfo()->buildVersionString().value_or(""));
        EXPECT_EQ(image.runtimeInfo()->supportedArchitectures(), (std::vector<std::string> { "arm64", "x86_64" }));
        EXPECT_TRUE(image.runtimeInfo()->runtimeBundleURL()->path.ends_with(".simruntime"));
    }
    EXPECT_EQ(builds, (std::set<std::string> { "21F79", "22C150", "22S99" }));
    const auto found = awaitTask(awaitTask(CoreDiskImageManager::forActiveDeveloperDirectory())->diskImage(images[1].id()));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->id(), images[1].id());
    // An unknown identifier gives an empty result, not an error.
    EXPECT_FALSE(awaitTask(awaitTask(CoreDiskImageManager::forActiveDeveloperDirectory())->diskImage(UUID::random())));
}

TEST_F(SimulatorRuntimesTest, ReadsWhatTheFrameworkGivesAsThePropertiesSay)
{
    // One changed property and the effect it must have on the list. A key fault with a value
    // replaces what the framework answers, and one without a value makes the key answer nothing.
    struct Case {
        std::string name;
        RuntimeFaults faults;
        std::function<void(const std::vector<CoreDiskImage>&)> check;
    };
    // Delivered together with the images, so the listing has to prefer the values over the error.
    const RtError partial("com.apple.CoreSimulator.SimError", 7, "One image could not be mounted.");
    const std::vector<Case> cases {
        { "an identifier that is no UUID leaves the image out",
            { .keys = { { "SimDiskImageIdentifier", "opaqueValue", RtValue("not-a-uuid") } } },
            [](const auto& images) { EXPECT_TRUE(images.empty()); } },
        { "an error beside the images is success",
            { .completionErrors = { { { "SimDiskImageManager", std::string(listSelector) }, partial } } },
            [](const auto& images) { EXPECT_EQ(images.size(), 3u); } },
        { "kind 5", { .keys = { { "SimDiskImage", "imageKind", RtValue(std::uint64_t(5)) } } },
            [](const auto& images) {
                EXPECT_EQ(images.at(0).imageKind(), CoreDiskImage::Kind(5));
                // A kind with no name of its own is described by its number, so new kinds remain
                // readable.
                EXPECT_EQ(images.at(0).imageKind().displayName(), "CoreSimulator Disk Image Kind 5");
            } },
        { "no kind", { .keys = { { "SimDiskImage", "imageKind" } } },
            [](const auto& images) {
                // The number is 2^64 - 1, the largest unsigned 64-bit value: a missing kind is
                // read as that value and then printed like any other unnamed kind.
                EXPECT_EQ(images.at(0).imageKind().displayName(), "CoreSimulator Disk Image Kind 18446744073709551615");
            } },
        { "no deletable", { .keys = { { "SimDiskImage", "deletable" } } },
            [](const auto& images) { EXPECT_FALSE(images.at(0).deletable()); } },
        { "no platform identifier", { .keys = { { "SimDiskImageRuntimeInfo", "platformIdentifier" } } },
            [](const auto& images) { EXPECT_FALSE(images.at(0).runtimeInfo()); } },
        { "a number among the architectures",
            { .keys = { { "SimDiskImageRuntimeInfo", "supportedArchitectures",
                  RtValue(RtValue::Array { "arm64", std::int64_t(5), "x86_64" }) } } },
            [](const auto& images) {
                // The number is dropped and the strings on either side keep their order, so one
                // odd element does not cost the whole list.
                EXPECT_EQ(images.at(0).runtimeInfo()->supportedArchitectures(), (std::vector<std::string> { "arm64", "x86_64" }));
            } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each call replaces the earlier faults entirely. The first case empties the list, and the
        // second could not find three images if that fault were still in force.
        ObjectRuntime::setFaults(c.faults);
        c.check(listImages());
    }
}

TEST_F(SimulatorRuntimesTest, ListingFailsOnlyWithoutADictionary)
{
    const RtError error("com.apple.CoreSimulator.SimError", 2, "The records are gone.");
    // Damages the stored records instead of injecting an error, so the failure has to travel from
    // the framework's own reading through the bridge to the caller, with its code kept as the
    // underlying error.
    std::ofstream(standin::runtimeImages::recordsFile(sandbox.root()), std::ios::trunc) << "not a property list";
    auto failure = failureAs<SimulatorHostError>(SimulatorRuntimes::fetchInstalledRuntimes());
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->cause(), Cause::failedToListRuntimes);
    EXPECT_EQ(failure->underlyingError()->errorCode, 2);

    // The completion now arrives with neither images nor an error. That must still fail, since an
    // empty list would wrongly mean that nothing is installed.
    ObjectRuntime::setFaults(
        { .deliveries = { { { "SimDiskImageManager", std::string(listSelector) }, RuntimeFaults::Delivery::withoutValues } } });
    failure = failureAs<SimulatorHostError>(SimulatorRuntimes::fetchInstalledRuntimes());
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->cause(), Cause::failedToListRuntimes);
    // Passes when there is no underlying error and also when there is one without a code. The
    // first half guards the access in the second.
    EXPECT_FALSE(failure->underlyingError() && failure->underlyingError()->errorCode);
}

TEST_F(SimulatorRuntimesTest, MissingClassesAndSelectorsAreNamed)
{
    // Pairs what is taken away with the exact text expected. The text names the class, and the
    // selector too when the class is there, so a report shows which part of the framework is
    // different.
    const std::vector<std::pair<RuntimeFaults, std::string>> cases {
        { { .removedClasses = { "SimDiskImageManager" } }, "SimDiskImageManager class missing" },
        { { .removedSelectors = { { "SimDiskImageManager", "sharedManager" } } }, "SimDiskImageManager sharedManager selector missing" },
        { { .removedSelectors = { { "SimDiskImageManager", std::string(listSelector) } } },
            "SimDiskImageManager listDiskImagesOnCompletionQueue:completionHandler: selector missing" },
    };
    for (const auto& [faults, details] : cases) {
        ObjectRuntime::setFaults(faults);
        const auto failure = failureAs<SimulatorHostError>(SimulatorRuntimes::fetchInstalledRuntimes());
        ASSERT_TRUE(failure) << details;
        EXPECT_EQ(failure->cause(), Cause::incompatibleFramework);
        EXPECT_EQ(detailsOf(*failure), details);
    }
    // Here the class and the selector exist but the call answers nil. This counts as a failed
    // preparation, not as an incompatible framework, so it has a cause of its own.
    ObjectRuntime::setFaults({ .calls = { { "SimDiskImageManager", "sharedManager" } } });
    const auto nilManager = failureAs<SimulatorHostError>(SimulatorRuntimes::fetchInstalledRuntimes());
    ASSERT_TRUE(nilManager);
    EXPECT_EQ(nilManager->cause(), Cause::failedToPrepareSimulator);
}

TEST_F(SimulatorRuntimesTest, EveryManagerPointsTheSharedOneAtItsDeveloperDirectory)
{
    const auto first = awaitTask(CoreDiskImageManager::make("/one"));
    const auto second = awaitTask(CoreDiskImageManager::make("/two"));
    // Both managers wrap one framework object, so making the second also redirects the first:
    // after these two calls even the first works with "/two". Whoever needs a certain directory
    // must make its manager last.
    EXPECT_EQ(first->base(), second->base());
    const RtValue developer = ObjectRuntime::valueForKey(first->base(), "developerDirectory");
    ASSERT_TRUE(developer.as<RtURL>());
    EXPECT_EQ(developer.as<RtURL>()->path, "/two");
}

TEST_F(SimulatorRuntimesTest, DeletingAnImageRemovesItsRuntimeOrSaysWhy)
{
    const auto manager = awaitTask(CoreDiskImageManager::forActiveDeveloperDirectory());
    auto images = awaitTask(manager->listDiskImages());
    ASSERT_EQ(images.size(), 3u);
    // Copied out as a path now, because the checks below still need it after the image is gone.
    const fs::path bundle = images[0].runtimeInfo()->runtimeBundleURL()->path;

    const RtError refused("com.apple.CoreSimulator.SimError", 9, "The image is busy.");
    // The framework refuses through its completion, which must surface as an error with the code
    // kept, and the bundle must still be on disk.
    ObjectRuntime::setFaults({ .completionErrors = { { { "SimDiskImageManager", std::string(deleteSelector) }, refused } } });
    auto failure = failureAs<SimulatorHostError>(manager->deleteDiskImage(images[0]));
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->cause(), Cause::failedToDeleteRuntime);
    EXPECT_EQ(failure->underlyingError()->errorCode, 9);
    EXPECT_TRUE(fs::exists(bundle));

    // An empty fault set lets the same manager and the same image value succeed, so a refused
    // deletion can simply be tried again.
    ObjectRuntime::setFaults({});
    awaitTask(manager->deleteDiskImage(images[0]));
    EXPECT_FALSE(fs::exists(bundle));
    EXPECT_EQ(awaitTask(manager->listDiskImages()).size(), 2u);
    // The value held from before still answers from its framework object.
    EXPECT_EQ(images[0].identifier().opaqueValue(), images[0].id().uuidString());
    // Deleting the same image twice is an error the second time, not a silent success.
    failure = failureAs<SimulatorHostError>(manager->deleteDiskImage(images[0]));
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->cause(), Cause::failedToDeleteRuntime);

    ObjectRuntime::setFaults({ .removedSelectors = { { "SimDiskImageManager", std::string(deleteSelector) } } });
    failure = failureAs<SimulatorHostError>(manager->deleteDiskImage(images[1]));
    ASSERT_TRUE(failure);
    EXPECT_EQ(
        detailsOf(*failure), "SimDiskImageManager deleteDiskImage:purgeMobileAsset:completionQueue:completionHandler: selector missing");
}

// Installed runtimes.

TEST_F(SimulatorRuntimesTest, InstalledRuntimesComeFromImagesWithEveryPieceOrderedByIdentifier)
{
    auto installed = awaitTask(SimulatorRuntimes::fetchInstalledRuntimes());
    ASSERT_EQ(installed.size(), 3u);
    // The comparison is strict, so it also shows that no identifier occurs twice. Starting at 1
    // keeps the access to the previous element in range.
    for (std::size_t i = 1; i < installed.size(); ++i)
        EXPECT_TRUE(numericCompare(installed[i - 1].identifier.uuidString(), installed[i].identifier.uuidString()) < 0);
    for (const InstalledRuntime& runtime : installed) {
        EXPECT_TRUE(runtime.path.ends_with(".simruntime"));
        EXPECT_TRUE(runtime.deletable);
        // The framework's kind is carried as free text here, and the dereference relies on that
        // text being present.
        EXPECT_EQ(*runtime.kind.otherText(), "Cryptex Disk Image");
        EXPECT_EQ(runtime.supportedArchitectures, (std::vector { SimulatorArchitecture::arm64, SimulatorArchitecture::x86_64 }));
    }

    // Each of these makes a runtime unusable for the model. The faults apply by class and so hit
    // all three images, which is why one fault is enough to empty the whole list.
    const std::vector<std::pair<std::string, RuntimeFaults::KeyFault>> dropping {
        { "a macOS runtime", { "SimDiskImageRuntimeInfo", "platformIdentifier", RtValue("com.apple.platform.macosx") } },
        { "no build", { "SimDiskImageRuntimeInfo", "buildVersionString" } },
        { "no version", { "SimDiskImageRuntimeInfo", "versionString" } },
    };
    for (const auto& [name, fault] : dropping) {
        ObjectRuntime::setFaults({ .keys = { fault } });
        EXPECT_TRUE(awaitTask(SimulatorRuntimes::fetchInstalledRuntimes()).empty()) << name;
    }

    // Unlike the missing pieces above, these are tolerated: a runtime without a bundle URL stays
    // in the list with an empty path, and the unknown "armv7k" is dropped while "arm64" is kept.
    ObjectRuntime::setFaults(
        { .keys = { { "SimDiskImageRuntimeInfo", "runtimeBundleURL" },
              { "SimDiskImageRuntimeInfo", "supportedArchitectures", RtValue(RtValue::Array { "arm64", "armv7k" }) } } });
    installed = awaitTask(SimulatorRuntimes::fetchInstalledRuntimes());
    ASSERT_FALSE(installed.empty());
    EXPECT_EQ(installed[0].path, "");
    EXPECT_EQ(installed[0].supportedArchitectures, std::vector { SimulatorArchitecture::arm64 });
    ObjectRuntime::setFaults({ .keys = { { "SimDiskImageRuntimeInfo", "supportedArchitectures" }, { "SimDiskImage", "sizeBytes" } } });
    installed = awaitTask(SimulatorRuntimes::fetchInstalledRuntimes());
    // Without the property the architectures are unknown, which is an empty optional and not an
    // empty list. The size is treated the same way.
    EXPECT_FALSE(installed.at(0).supportedArchitectures);
    EXPECT_FALSE(installed.at(0).sizeBytes);
}

// The index and the offer.

TEST_F(SimulatorRuntimesTest, ANewModelLoadsNothingAndRefreshOffersTheNewestPairedBuild)
{
    // Construction alone reads nothing. The status is already "loading", so a caller cannot tell
    // from it whether a refresh is under way.
    SimulatorRuntimes runtimes;
    for (const Platform platform : { Platform::iOS, Platform::watchOS }) {
        EXPECT_EQ(runtimes.downloadStatus(platform), DownloadStatus::loading());
        EXPECT_FALSE(runtimes.selectedDownloadable(platform));
    }
    EXPECT_TRUE(runtimes.installedRuntimes().empty());

    // Everything the index pairs with the SDK is installed: offered, but nothing to select.
    awaitTask(runtimes.loadIfNeeded(Platform::iOS));
    EXPECT_EQ(runtimes.downloadStatus(Platform::iOS), DownloadStatus::loaded());
    ASSERT_EQ(runtimes.availableDownloadables(Platform::iOS).size(), 1u);
    EXPECT_FALSE(runtimes.selectedDownloadable(Platform::iOS));
    // A refresh for iOS fills in the installed runtimes of both platforms, so the watchOS one is
    // counted as well.
    EXPECT_EQ(runtimes.installedRuntimes().size(), 3u);

    // With its build no longer installed, the watchOS offer gets a selection after the refresh,
    // and the installed count falls from three to two.
    uninstall("watchOS 11.2");
    awaitTask(runtimes.refresh(Platform::watchOS));
    ASSERT_TRUE(runtimes.selectedDownloadable(Platform::watchOS));
    EXPECT_EQ(runtimes.selectedDownloadable(Platform::watchOS)->simulatorVersion.buildUpdate, "22S99");
    // The trailing space is compared too, so the name must come through untrimmed.
    EXPECT_EQ(runtimes.selectedDownloadable(Platform::watchOS)->displayName(), "watchOS 11.2 Simulator ");
    EXPECT_EQ(runtimes.installedRuntimes().size(), 2u);
}

TEST_F(SimulatorRuntimesTest, RefreshStatesFollowTheIndexAndTheSDK)
{
    test::HttpTestServer server;
    // From here the index comes from the local server, which makes it possible to count fetches
    // and to choose each answer.
    useIndexURL(server.url("/downloads/xcode/simulators/index2.dvtdownloadableindex").toString().toStdString());
    const std::string index = propertyListXML(*readPropertyListFile(standin::runtimeImages::indexFile(sandbox.root())));
    SimulatorRuntimes runtimes;

    // One answer is queued before each expected fetch, so an additional fetch would show in the
    // request counts below.
    server.enqueue(test::HttpResponse::text(200, index, "application/xml"));
    awaitTask(runtimes.refresh(Platform::iOS));
    EXPECT_EQ(runtimes.downloadStatus(Platform::iOS), DownloadStatus::loaded());
    // Kept as a copy to compare with the offer after the failed fetch.
    const auto offer = runtimes.availableDownloadables(Platform::iOS);

    // A failed fetch keeps the offer, and loadIfNeeded tries again from there.
    server.enqueue(test::HttpResponse::text(200, "not a property list"));
    awaitTask(runtimes.refresh(Platform::iOS));
    EXPECT_TRUE(runtimes.downloadStatus(Platform::iOS).is<DownloadStatus::Failed>());
    EXPECT_EQ(runtimes.availableDownloadables(Platform::iOS), offer);
    EXPECT_EQ(runtimes.installedRuntimes().size(), 3u);
    server.enqueue(test::HttpResponse::text(200, index, "application/xml"));
    awaitTask(runtimes.loadIfNeeded(Platform::iOS));
    EXPECT_EQ(runtimes.downloadStatus(Platform::iOS), DownloadStatus::loaded());
    // The status is "loaded" by now, so this call must not fetch. The three requests are the first
    // refresh, the failed one and the retry.
    awaitTask(runtimes.loadIfNeeded(Platform::iOS));
    EXPECT_EQ(server.requestCount(), 3u);

    // Without the SDK the offer is empty, not failed; loadIfNeeded refreshes an empty one.
    fs::remove_all(sandbox.root() / "Applications/Xcode.app/Contents/Developer/Platforms/WatchOS.platform");
    server.enqueue(test::HttpResponse::text(200, index, "application/xml"));
    awaitTask(runtimes.refresh(Platform::watchOS));
    EXPECT_EQ(runtimes.downloadStatus(Platform::watchOS), DownloadStatus::empty());
    server.enqueue(test::HttpResponse::text(200, index, "application/xml"));
    awaitTask(runtimes.loadIfNeeded(Platform::watchOS));
    // The refresh and the loadIfNeeded that follows it each fetched once, so three requests have
    // become five.
    EXPECT_EQ(server.requestCount(), 5u);

    // Images that cannot be listed read as nothing installed: the newest build is selected.
    ObjectRuntime::setFaults({ .removedClasses = { "SimDiskImageManager" } });
    server.enqueue(test::HttpResponse::text(200, index, "application/xml"));
    awaitTask(runtimes.refresh(Platform::iOS));
    EXPECT_EQ(runtimes.downloadStatus(Platform::iOS), DownloadStatus::loaded());
    ASSERT_TRUE(runtimes.selectedDownloadable(Platform::iOS));
    EXPECT_EQ(runtimes.selectedDownloadable(Platform::iOS)->simulatorVersion.buildUpdate, "22C150");
    // The missing class makes fetchInstalledRuntimes fail when it is called directly, but a
    // refresh absorbs that failure and still ends as loaded.
    EXPECT_TRUE(runtimes.installedRuntimes().empty());
}

JSON entry(std::string name, std::string build, std::string version,
    std::optional<std::vector<std::string>> architectures = std::vector<std::string> { "arm64", "x86_64" },
    std::string platform = "com.apple.platform.iphoneos")
{
    JSON value { { "name", name }, { "category", "simulator" },
        { "simulatorVersion", { { "buildUpdate", build }, { "version", version } } }, { "contentType", "cryptexDiskImage" },
        { "platform", platform }, { "identifier", name + "/" + build }, { "version", version }, { "fileSize", 7'500'000'000 } };
    if (architectures)
        value["architectures"] = *architectures;
    return value;
}

// Pairs an SDK build with a simulator build that works with it. The identifier ties the pair to
// one SDK, so another identifier takes it out of the iOS set.
JSON mapping(std::string sdk, std::string simulator, std::string identifier = "iphoneos18.2")
{
    return JSON { { "sdkBuildUpdate", sdk }, { "simulatorBuildUpdate", simulator }, { "sdkIdentifier", identifier } };
}

TEST_F(SimulatorRuntimesTest, TheOfferFollowsXcodeTheHostAndTheMappings)
{
    test::HttpTestServer server;
    useIndexURL(server.url("/index").toString().toStdString());
    // Several entries share build 22C10 and differ in name, version or architectures, so that
    // sorting and filtering can be told apart from choosing the build. The last mapping has the
    // same SDK build as the others but a watchOS identifier.
    const JSON index {
        { "downloadables",
            JSON::array({ entry("iOS 18.2 B", "22C9", "18.2"), entry("iOS 18.2 A", "22C10", "18.2"), entry("iOS 18.3 Beta", "22D1", "18.3"),
                entry("iOS 18.2 Intel", "22C10", "18.2", std::vector<std::string> { "x86_64" }),
                entry("iOS 18.2 C", "22C10", "18.2", std::nullopt), entry("iOS 18.1", "22C10", "18.1") }) },
        { "sdkToSimulatorMappings",
            JSON::array({ mapping("22C146", "22C9"), mapping("22C146", "22C10"), mapping("22C146", "22D1"),
                mapping("22C146", "22Z99", "watchos11") }) }
    };
    // Gives the same index to every request, so the number of refreshes in the loop does not
    // matter.
    server.setHandler([&](const test::HttpRequest&) { return test::HttpResponse::text(200, propertyListXML(index), "application/xml"); });
    uninstall("iOS 18.2");
    SimulatorRuntimes runtimes;
    // Refreshes before reading the names, because the Xcode version and machine name set by a case
    // take effect on the offer through a refresh.
    const auto offered = [&] {
        awaitTask(runtimes.refresh(Platform::iOS));
        std::vector<std::string> names;
        for (const auto& runtime : runtimes.availableDownloadables(Platform::iOS))
            names.push_back(runtime.name);
        return names;
    };

    struct Case {
        std::string xcode;
        std::string machine;
        std::vector<std::string> offer;
    };
    // Before Xcode 26 the architectures play no part, as 16.2 and 25.9 give the same list on
    // either host. From 26.0 an arm64 host gets the entries that list arm64, and an x86_64 host
    // gets the rest: "Intel", and "C", which lists nothing. "A" lists both and so goes to arm64
    // alone.
    const std::vector<Case> cases {
        // 22C10 beats 22C9; the beta's 22D1 is never offered; the older version goes last.
        { "16.2", "arm64", { "iOS 18.2 A", "iOS 18.2 C", "iOS 18.2 Intel", "iOS 18.1" } },
        { "25.9", "x86_64", { "iOS 18.2 A", "iOS 18.2 C", "iOS 18.2 Intel", "iOS 18.1" } },
        { "26.0", "arm64", { "iOS 18.2 A", "iOS 18.1" } },
        { "26.0", "x86_64", { "iOS 18.2 C", "iOS 18.2 Intel" } },
    };
    for (const Case& c : cases) {
        // Both settings must be in place before offered() runs, since it refreshes with whatever
        // holds at that moment.
        setXcodeVersion(c.xcode);
        RuntimeIndex::setMachineNameOverride(c.machine);
        EXPECT_EQ(offered(), c.offer) << "Xcode " << c.xcode << " on " << c.machine;
        // None of the offered builds is installed, so the selection is the first entry of the
        // offer.
        EXPECT_EQ(runtimes.selectedDownloadable(Platform::iOS)->name, c.offer.front());
    }
    // These are the builds as mapped, before the offer is narrowed: the older 22C9 and the beta's
    // 22D1 are included. 22Z99 is not, because its mapping carries the other SDK identifier.
    EXPECT_EQ(awaitTask(SimulatorRuntimes::compatibleSimulatorBuilds(Platform::iOS)), (std::set<std::string> { "22C10", "22C9", "22D1" }));
    // An empty set means the index was read and pairs nothing with this SDK. An index that cannot
    // be read gives no set at all.
    EXPECT_EQ(awaitTask(SimulatorRuntimes::compatibleSimulatorBuilds(Platform::watchOS)), std::set<std::string> {});
}

TEST_F(SimulatorRuntimesTest, TheIndexIsRefusedFromElsewhereAndGivenUpAfterAMinute)
{
    SimulatorRuntimes runtimes;
    // Covers another host, another scheme even on the local machine, and files outside the
    // sandbox. The last path starts with the sandbox root as text and leaves it through "..", so
    // comparing beginnings would not be enough to tell it from a path inside.
    const std::vector<std::string> refused { "http://example.com/index", "ftp://127.0.0.1/index", "file:///etc/passwd",
        "file://" + (sandbox.root() / ".." / "elsewhere").string() };
    for (const std::string& url : refused) {
        useIndexURL(url);
        awaitTask(runtimes.refresh(Platform::iOS));
        EXPECT_TRUE(runtimes.downloadStatus(Platform::iOS).is<DownloadStatus::Failed>()) << url;
    }
    // There is no set here, in contrast to an empty one: a caller can tell "index not available"
    // from "nothing is compatible".
    EXPECT_FALSE(awaitTask(SimulatorRuntimes::compatibleSimulatorBuilds(Platform::iOS)));

    test::HttpTestServer server;
    useIndexURL(server.url("/index").toString().toStdString());
    // One byte more than the permitted size.
    server.enqueue(test::HttpResponse::text(200, std::string(RuntimeIndex::maximumIndexSize + 1, 'x')));
    awaitTask(runtimes.refresh(Platform::iOS));
    EXPECT_TRUE(runtimes.downloadStatus(Platform::iOS).is<DownloadStatus::Failed>());

    // A connection broken off in the middle of the index is a transport error.
    test::HttpResponse broken = test::HttpResponse::streamed(200, { { std::chrono::milliseconds(0), "<?xml version=" } });
    // Framing by length lets the client notice that the body ended early. If closing the
    // connection marked the end, a cut body would look complete.
    broken.framing = test::HttpResponse::Framing::ContentLength;
    broken.cutAtEnd = true;
    server.enqueue(broken);
    awaitTask(runtimes.refresh(Platform::iOS));
    EXPECT_TRUE(runtimes.downloadStatus(Platform::iOS).is<DownloadStatus::Failed>());
    // One request for the oversized index and one for the broken connection, so neither failure is
    // retried.
    EXPECT_EQ(server.requestCount(), 2u);

    test::HttpResponse held = test::HttpResponse::text(200, "");
    // The server receives the request but sends not even the status line, so nothing except the
    // time limit can end this fetch.
    held.hold = test::HttpResponse::Hold::BeforeHead;
    server.enqueue(held);
    // Runs beside the test, which has to move the clock while the refresh is waiting.
    TaskHandle refresh([&](std::stop_token stop) { return runtimes.refresh(Platform::iOS, stop); });
    // Both conditions matter. If the clock moved before the timeout had set its alarm, that alarm
    // would be counted from the later time and the steps of 59 and 1 seconds would no longer add
    // up to the limit.
    ASSERT_TRUE(spinUntil([&] { return server.heldCount() == 1 && sandbox.clock().pendingAlarmCount() > 0; }));
    sandbox.clock().advance(std::chrono::seconds(59));
    // Lets pending work run, so that a timeout firing too early would show in the next check.
    // Together the checks place the limit after 59 seconds and no later than 60.
    test::drainEvents();
    EXPECT_EQ(runtimes.downloadStatus(Platform::iOS), DownloadStatus::loading());
    sandbox.clock().advance(std::chrono::seconds(1));
    ASSERT_TRUE(spinUntil([&] { return refresh.isFinished(); }));
    EXPECT_EQ(runtimes.downloadStatus(Platform::iOS), DownloadStatus::failed("The operation timed out."));
}

// Downloads.

std::size_t childProcessCount()
{
    // Linux lists children under the thread that created them, so the threads' lists have to be
    // added up to get the number for the process. A list that cannot be opened, such as that of a
    // thread that has just ended, adds nothing.
    std::size_t count = 0;
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        std::ifstream children(task.path() / "children");
        for (std::string pid; children >> pid;)
            ++count;
    }
    return count;
}

// Adds one model per test and counts the calls of its two hooks, which is how the tests tell a
// completed download from one that failed or was cancelled.
class SimulatorRuntimeDownloadsTest : public SimulatorRuntimesTest {
protected:
    SimulatorRuntimeDownloadsTest()
    {
        runtimes.setIdleDeviceRemoval([this](std::stop_token) -> Task<> {
            ++idleDeviceRemovals;
            co_return;
        });
        refreshes = runtimes.observeSetupRefresh([this] { ++setupRefreshes; });
        // Turned on here because downloadInvocations() reads the recorded tool runs.
        sandbox.recordInvocations();
    }

    // Starts a download and returns when the model no longer holds a task for the platform,
    // whatever the outcome, so callers check the status themselves. Without a selected runtime no
    // task begins and this returns at once, so a refresh that selects one has to come first. A
    // failed assertion ends this helper but not the calling test.
    void download(Platform platform, bool deletePrevious)
    {
        runtimes.startDownload(platform, deletePrevious);
        ASSERT_TRUE(spinUntil([&] { return !runtimes.hasDownloadTask(platform); }, std::chrono::seconds(20)));
    }

    // Destroyed before the sandbox in the base class, so the model never outlives the directory it
    // works on.
    SimulatorRuntimes runtimes;
    // The tests expect this to rise by one for a completed download and to stay unchanged after a
    // failure or a cancellation.
    int idleDeviceRemovals = 0;
    int setupRefreshes = 0;
    // Keeps the subscription for the life of the fixture. As the last member it is destroyed
    // first, before the model it observes and the counter its callback writes.
    ObservableSubscription refreshes;
};

TEST_F(SimulatorRuntimeDownloadsTest, ADownloadInstallsTheRuntimeAndTellsTheSetup)
{
    // The model has not been refreshed yet and has no selection, so starting must do nothing.
    runtimes.startDownload(Platform::iOS, false);
    EXPECT_FALSE(runtimes.hasDownloadTask(Platform::iOS));
    uninstall("iOS 18.2");
    awaitTask(runtimes.refresh(Platform::iOS));
    ASSERT_TRUE(runtimes.selectedDownloadable(Platform::iOS));
    std::vector<DownloadStatus> seen;
    // Notes the status at every change, because the stages in between are gone by the time the
    // download has ended.
    auto watch = runtimes.changes().observe([&](std::uint64_t) { seen.push_back(runtimes.downloadStatus(Platform::iOS)); });

    download(Platform::iOS, false);
    EXPECT_EQ(runtimes.downloadStatus(Platform::iOS), DownloadStatus::loaded());
    // The downloaded build is now installed, so it stays in the offer but is no longer selected.
    EXPECT_FALSE(runtimes.selectedDownloadable(Platform::iOS));
    EXPECT_EQ(runtimes.availableDownloadables(Platform::iOS).size(), 1u);
    EXPECT_EQ(runtimes.installedRuntimes().size(), 3u);
    EXPECT_EQ(idleDeviceRemovals, 1);
    EXPECT_EQ(setupRefreshes, 1);
    EXPECT_EQ(downloadInvocations(), (std::vector<std::vector<std::string>> { { "-downloadPlatform", "iOS", "-buildVersion", "22C150" } }));
    EXPECT_TRUE(fs::exists(standin::runtimeImages::runtimesFolder(sandbox.root()) / "iOS 18.2.simruntime"));
    // Asks the framework as well as the disk: a bundle in the folder is not enough if the service
    // does not list the runtime.
    const auto context = awaitTask(CoreSimulatorActor::activeServiceContext());
    std::set<std::string> listed;
    for (const CoreDeviceRuntime& runtime : context->supportedRuntimes())
        listed.insert(runtime.identifier());
    EXPECT_TRUE(listed.contains("com.apple.CoreSimulator.SimRuntime.iOS-18-2"));

    std::vector<std::string> messages;
    // Skips statuses without a stage and joins neighbours with the same message, since a change in
    // progress may be announced under an unchanged text.
    for (const DownloadStatus& status : seen)
        if (const auto stage = status.stage(); stage && (messages.empty() || messages.back() != stage->message))
            messages.push_back(stage->message);
    // The first message stands before xcodebuild has reported anything, and the second follows
    // from its output. The later ones are searched for, not indexed, because the number of
    // progress messages between them is not fixed.
    EXPECT_EQ(messages.front(), "Downloading…");
    EXPECT_EQ(messages[1], "Preparing download…");
    EXPECT_NE(std::ranges::find(messages, "Downloading 3.75 GB of 7.5 GB…"), messages.end());
    EXPECT_NE(std::ranges::find(messages, "Installing…"), messages.end());
}

TEST_F(SimulatorRuntimeDownloadsTest, TheArchitectureVariantGoesWithArm64OnXcode26)
{
    struct Case {
        std::string xcode;
        std::optional<std::vector<SimulatorArchitecture>> architectures;
        std::vector<std::string> arguments;
    };
    const std::vector<std::string> plain { "-downloadPlatform", "iOS", "-buildVersion", "22C150" };
    std::vector<std::string> variant = plain;
    variant.insert(variant.end(), { "-architectureVariant", "arm64" });
    // The variant needs both Xcode 26 and a runtime that lists arm64. Each of the other rows lacks
    // one of the two and must give the plain arguments.
    const std::vector<Case> cases {
        { "26.0", std::vector { SimulatorArchitecture::arm64 }, variant },
        { "26.0", std::vector { SimulatorArchitecture::x86_64 }, plain },
        { "26.0", std::nullopt, plain },
        { "16.2", std::vector { SimulatorArchitecture::arm64 }, plain },
    };
    DownloadableRuntime runtime = JSONDecoder().decodeFromJSON<DownloadableRuntime>(entry("iOS 18.2", "22C150", "18.2"));
    for (const Case& c : cases) {
        setXcodeVersion(c.xcode);
        runtime.architectures = c.architectures;
        EXPECT_EQ(awaitTask(SimulatorRuntimes::downloadArguments(runtime)), c.arguments) << c.xcode;
    }
    // The build becomes an argument of xcodebuild, where a text starting with a dash would be read
    // as an option, and an empty one names no build. Both are rejected while the arguments are put
    // together.
    for (const char* build : { "", "-exportArchive" }) {
        runtime.simulatorVersion.buildUpdate = build;
        const auto failure = failureAs<SimulatorHostError>(SimulatorRuntimes::downloadArguments(runtime));
        ASSERT_TRUE(failure) << build;
        EXPECT_EQ(failure->cause(), Cause::failedToDownloadRuntime);
    }
    runtime.contentType = DownloadableRuntime::ContentType::diskImage;
    try {
        // The refusal is thrown by the call itself and not delivered through the stream, hence the
        // plain try block. The cast discards a result that is not expected to exist.
        static_cast<void>(SimulatorRuntimes::downloadStream(runtime));
        ADD_FAILURE() << "a disk image was downloaded";
    } catch (const SimulatorHostError& error) {
        EXPECT_EQ(error.cause(), Cause::unsupportedRuntimeFormat);
    }
}

TEST_F(SimulatorRuntimeDownloadsTest, CleanUpDeletesOnlyDeletableRuntimesOfThePlatformAndAnotherBuild)
{
    // iOS 17.5 goes; the watchOS runtime and the iOS 18.2 of the selected build stay; a kept
    // runtime of another build stays too.
    uninstall("iOS 18.2");
    JSON kept = *readPropertyListFile(standin::runtimeImages::catalogueFile(sandbox.root()));
    // An existing runtime serves as the template, so that the new one differs only in folder,
    // build and being undeletable.
    JSON older = kept.at("runtimes").at(0);
    older["folder"] = "iOS 16.4";
    older["build"] = "20E247";
    older["deletable"] = false;
    standin::runtimeImages::install(sandbox.root(), older);
    awaitTask(runtimes.refresh(Platform::iOS));
    // Of the three runtimes installed at this point, iOS 17.5 alone qualifies: 16.4 cannot be
    // deleted and the third belongs to watchOS. The refresh had to come after the install for 16.4
    // to be considered at all.
    ASSERT_EQ(runtimes.previousVersions(Platform::iOS, *runtimes.selectedDownloadable(Platform::iOS)).size(), 1u);

    download(Platform::iOS, true);
    EXPECT_EQ(runtimes.downloadStatus(Platform::iOS), DownloadStatus::loaded());
    std::set<std::string> bundles;
    for (const JSON& record : records())
        bundles.insert(record.at("bundle").get<std::string>());
    EXPECT_EQ(bundles, (std::set<std::string> { "iOS 16.4", "iOS 18.2", "watchOS 11.2" }));
    EXPECT_FALSE(fs::exists(standin::runtimeImages::runtimesFolder(sandbox.root()) / "iOS 17.5.simruntime"));

    // Nothing left to clean: the download starts at once.
    uninstall("iOS 18.2");
    awaitTask(runtimes.refresh(Platform::iOS));
    std::vector<std::string> messages;
    auto watch = runtimes.changes().observe([&](std::uint64_t) {
        if (const auto stage = runtimes.downloadStatus(Platform::iOS).stage())
            messages.push_back(stage->message);
    });
    // Clean-up is requested again, but the undeletable 16.4 does not count as something to clean,
    // so the deleting stage must not appear even briefly.
    download(Platform::iOS, true);
    EXPECT_EQ(std::ranges::find(messages, "Deleting previous versions…"), messages.end());
}

TEST_F(SimulatorRuntimeDownloadsTest, FailuresEndInTheirDescriptions)
{
    uninstall("iOS 18.2");
    awaitTask(runtimes.refresh(Platform::iOS));

    // The tool prints a line, reports an error and exits with 1. The status shows the general
    // description, not the tool's own text.
    sandbox.setFaults({ { "tools",
        JSON::array({ { { "tool", "xcodebuild" }, { "stdout", "Preparing\n" }, { "stderr", "xcodebuild: error: nope\n" },
            { "exitStatus", 1 } } }) } });
    download(Platform::iOS, false);
    EXPECT_EQ(runtimes.downloadStatus(Platform::iOS), DownloadStatus::failed("The simulator isn't available."));
    // A failure keeps the selection, so the same download can be started again, as happens below.
    EXPECT_TRUE(runtimes.selectedDownloadable(Platform::iOS));
    EXPECT_EQ(idleDeviceRemovals, 0);

    // A line of exactly lineLimit characters already counts as too long.
    sandbox.setFaults(
        { { "tools", JSON::array({ { { "tool", "xcodebuild" }, { "stdout", std::string(DownloadLineReader::lineLimit, 'x') } } }) } });
    download(Platform::iOS, false);
    EXPECT_EQ(runtimes.downloadStatus(Platform::iOS), DownloadStatus::failed(DownloadLineTooLongError().displayDescription()));

    // A runtime whose image vanished before its clean-up.
    sandbox.setFaults({ { "tools", JSON::array() } });
    const auto stale = runtimes.previousVersions(Platform::iOS, *runtimes.selectedDownloadable(Platform::iOS));
    ASSERT_EQ(stale.size(), 1u);
    // No refresh follows, on purpose: the model still believes that iOS 17.5 is installed and
    // tries to delete an image that is gone. A refresh would leave it nothing to clean.
    uninstall("iOS 17.5");
    download(Platform::iOS, true);
    EXPECT_EQ(runtimes.downloadStatus(Platform::iOS), DownloadStatus::failed("The simulator isn't available."));
    // Repeats the deletion directly, because the status carries a general text and the identifier
    // appears only in the details of the error.
    const auto failure = failureAs<SimulatorHostError>(SimulatorRuntimes::deleteRuntime(stale[0]));
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->cause(), Cause::failedToDeleteRuntime);
    EXPECT_EQ(detailsOf(*failure), "No runtime disk image found for " + stale[0].identifier.uuidString() + ".");
    // These are the two downloads that failed earlier. The third ended in its clean-up and never
    // reached xcodebuild.
    EXPECT_TRUE(downloadInvocations().size() == 2u);
}

TEST_F(SimulatorRuntimeDownloadsTest, CancellingLeavesTheSelectionAndTheIdleDevices)
{
    uninstall("iOS 18.2");
    awaitTask(runtimes.refresh(Platform::iOS));

    // While deleting: cancelled as soon as the clean-up shows.
    {
        // Cancels from inside the change notification, so cancelDownload has to work while the
        // model is still announcing its own new status. The enclosing block ends the observation
        // before the next part starts.
        auto cancelOnCleanUp = runtimes.changes().observe([&](std::uint64_t) {
            const auto stage = runtimes.downloadStatus(Platform::iOS).stage();
            if (stage && stage->message == "Deleting previous versions…")
                runtimes.cancelDownload(Platform::iOS);
        });
        runtimes.startDownload(Platform::iOS, true);
        ASSERT_TRUE(spinUntil([&] { return !runtimes.hasDownloadTask(Platform::iOS); }));
    }
    EXPECT_EQ(runtimes.downloadStatus(Platform::iOS), DownloadStatus::loaded());
    EXPECT_FALSE(runtimes.hasDownloadTask(Platform::iOS));
    // The cancelled task may still have work queued. Running it and checking again shows that a
    // late end does not overwrite the status.
    test::drainEvents();
    EXPECT_EQ(runtimes.downloadStatus(Platform::iOS), DownloadStatus::loaded());
    EXPECT_TRUE(runtimes.selectedDownloadable(Platform::iOS));
    // iOS 17.5 and the watchOS runtime are both still there, so the cancellation came before
    // anything was deleted.
    EXPECT_EQ(records().size(), 2u);

    // During xcodebuild: a slow download, stopped halfway.
    sandbox.setFaults({ { "tools", JSON::array({ { { "tool", "xcodebuild" }, { "downloadBytesPerSecond", 7'500'000'000 / 20 } } }) } });
    runtimes.startDownload(Platform::iOS, false);
    // Progress comes from xcodebuild's output, so waiting for it makes sure that the process is
    // running when the cancellation arrives.
    ASSERT_TRUE(spinUntil([&] {
        const auto stage = runtimes.downloadStatus(Platform::iOS).stage();
        return stage && stage->progress;
    }));
    runtimes.cancelDownload(Platform::iOS);
    // Checked straight after the call: the status returns to "loaded" without waiting for the
    // process to end.
    EXPECT_EQ(runtimes.downloadStatus(Platform::iOS), DownloadStatus::loaded());
    // xcodebuild is stopped, and what the ended task still does finishes nothing a download would.
    ASSERT_TRUE(spinUntil([&] { return childProcessCount() == 0; }));
    test::drainEvents();
    EXPECT_EQ(runtimes.downloadStatus(Platform::iOS), DownloadStatus::loaded());
    EXPECT_TRUE(runtimes.selectedDownloadable(Platform::iOS));
    EXPECT_EQ(idleDeviceRemovals, 0);
    EXPECT_EQ(setupRefreshes, 0);
    EXPECT_EQ(records().size(), 2u);
}

TEST_F(SimulatorRuntimeDownloadsTest, StartingAgainReplacesTheRunningDownloadWithoutLosingTheNewOne)
{
    uninstall("iOS 18.2");
    awaitTask(runtimes.refresh(Platform::iOS));
    // A quarter of 7.5 GB per second gives a download of about four seconds, so the first is still
    // running when the second starts, yet the second ends well within the wait below.
    sandbox.setFaults({ { "tools", JSON::array({ { { "tool", "xcodebuild" }, { "downloadBytesPerSecond", 7'500'000'000 / 4 } } }) } });
    runtimes.startDownload(Platform::iOS, false);
    // The first xcodebuild has to be running before it is replaced. Otherwise its end would not
    // fall into the time of the second download.
    ASSERT_TRUE(spinUntil([&] { return downloadInvocations().size() == 1u; }));
    // The first download's end, which comes while the second runs, leaves the second alone.
    std::vector<DownloadStatus> seen;
    auto watch = runtimes.changes().observe([&](std::uint64_t) { seen.push_back(runtimes.downloadStatus(Platform::iOS)); });
    runtimes.startDownload(Platform::iOS, false);
    ASSERT_TRUE(spinUntil([&] { return downloadInvocations().size() == 2u; }));
    // The first task's end must not clear the entry that now belongs to its successor.
    EXPECT_TRUE(runtimes.hasDownloadTask(Platform::iOS));
    ASSERT_TRUE(spinUntil([&] { return !runtimes.hasDownloadTask(Platform::iOS); }, std::chrono::seconds(20)));
    // Downloading throughout, until the second one ended.
    const auto firstRest = std::ranges::find_if(seen, [](const DownloadStatus& status) { return !status.isDownloading(); });
    // Once a status is no longer "downloading", none after it may be. If the first download's end
    // disturbed the second, the sequence would leave that state and come back to it.
    EXPECT_TRUE(std::none_of(firstRest, seen.end(), [](const DownloadStatus& status) { return status.isDownloading(); }));
    EXPECT_EQ(runtimes.downloadStatus(Platform::iOS), DownloadStatus::loaded());
    EXPECT_FALSE(runtimes.selectedDownloadable(Platform::iOS));
    // Two downloads were started but one was completed, so each hook ran once.
    EXPECT_EQ(idleDeviceRemovals, 1);
    EXPECT_EQ(setupRefreshes, 1);
    // The replaced process must be gone too, not just the one that finished.
    ASSERT_TRUE(spinUntil([&] { return childProcessCount() == 0; }));
}

} // namespace
} // namespace vorlix
