/*
 * Drives the bridge to the simulator frameworks through a simulated object runtime, from loading
 * bundles and making service contexts to reading runtimes, device types, display ports and
 * completions. The fixture gives each test a sandbox with a developer folder; some tests damage
 * files there, others take away classes and selectors with setFaults or define classes of their
 * own. They then check the result, the error details, the cached context or the recorded sends.
 * The actor and the loader are shared objects that keep state, so a test that needs a context made
 * anew asks with a folder that isn't the cached one.
 */
#include "Base/Logging/Logger.h"
#include "Platform/ObjectRuntime/ObjectRuntime.h"
#include "Simulator/Models/DeveloperDirectory.h"
#include "Simulator/PrivateSimulatorBridge/CoreDeviceIO.h"
#include "Simulator/PrivateSimulatorBridge/CoreSimulatorActor.h"
#include "Simulator/PrivateSimulatorBridge/FrameworkLoader.h"
#include "Support/AwaitTask.h"
#include "Support/ObjectRuntimeSends.h"
#include "Support/SimulatorSandbox/SimulatorSandbox.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <future>
#include <thread>

namespace vorlix {
namespace {

namespace fs = std::filesystem;
using test::awaitTask;
using test::countSends;
using test::detailsOf;
using test::failureAs;
using test::SimulatorSandbox;

constexpr std::string_view testModule = "BridgeTests";

// Classes of shapes the stand-in frameworks never make, visible at once.
RtClassRef defineTestClass(std::string name, const std::function<void(RtClass&)>& build)
{
    auto cls = ObjectRuntime::defineClass(testModule, std::move(name), "NSObject", build);
    // The module is loaded after the definition, so that a following classNamed finds the new
    // class.
    ObjectRuntime::loadModule(testModule);
    return cls;
}

// Gives the selectors in the order they were sent, including questions such as
// respondsToSelector:. The class name must match exactly.
std::vector<std::string> sendsTo(std::string_view className)
{
    std::vector<std::string> selectors;
    for (const RtSend& send : ObjectRuntime::sends())
        if (send.className == className)
            selectors.push_back(send.selector);
    return selectors;
}

class PrivateSimulatorBridgeTest : public ::testing::Test {
protected:
    // The same path that the cached folder is compared with after activeServiceContext, which is
    // given no folder and finds it by itself.
    fs::path developer() const { return sandbox.root() / "Applications" / "Xcode.app" / "Contents" / "Developer"; }
    fs::path coreSimulator() const { return bridge::coreSimulatorPath(); }

    // A second developer folder, as a second Xcode would have.
    std::string otherDeveloper(const std::string& name) const
    {
        const fs::path folder = sandbox.root() / "Applications" / (name + ".app") / "Contents" / "Developer";
        fs::create_directories(folder / "Platforms");
        fs::create_directories(folder / "usr" / "bin");
        // An empty xcodebuild beside a Platforms folder is enough for a context to be made, as the
        // racing test shows with such a folder.
        std::ofstream(folder / "usr" / "bin" / "xcodebuild") << "";
        return folder.string();
    }

    std::shared_ptr<CoreServiceContext> context(const std::string& developerDirectory)
    {
        return awaitTask(CoreSimulatorActor::shared().serviceContext(developerDirectory));
    }

    // Turns an expected failure into a value; callers assert that it is there before reading its
    // cause or details.
    std::optional<SimulatorHostError> contextFailure(const std::string& developerDirectory)
    {
        return failureAs<SimulatorHostError>(CoreSimulatorActor::shared().serviceContext(developerDirectory));
    }

    SimulatorSandbox sandbox;
};

TEST_F(PrivateSimulatorBridgeTest, LoadsTheFrameworksFromTheirBundlesAndRetriesAfterAFailure)
{
    // The cache of an earlier test's Xcode must not answer for this one.
    awaitTask(DeveloperDirectory::developerDirectoryPath(true));

    // Without the pasteboard framework a context is still made.
    fs::remove_all(bridge::simPasteboardPlusPath());
    // Moved aside, not deleted, so the same bundle can come back for the retry.
    fs::rename(coreSimulator(), sandbox.root() / "moved");
    const auto missing = failureAs<SimulatorHostError>(CoreSimulatorActor::activeServiceContext());
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->cause(), SimulatorHostError::Case::incompatibleFramework);
    // An absent bundle is told apart from a damaged one, whose details begin with "Failed to load
    // framework".
    EXPECT_EQ(detailsOf(*missing), "Framework bundle missing at " + coreSimulator().string());
    // Compared with this sandbox's folder and not with an empty value, since the shared actor may
    // still hold a context from before.
    EXPECT_NE(CoreSimulatorActor::shared().cachedContextDeveloperDir(), developer().string());

    // The earlier failure must not be remembered: the same call succeeds once the folder is back.
    fs::rename(sandbox.root() / "moved", coreSimulator());
    const auto made = awaitTask(CoreSimulatorActor::activeServiceContext());
    ASSERT_TRUE(made);
    EXPECT_EQ(CoreSimulatorActor::shared().cachedContextDeveloperDir(), developer().string());
    EXPECT_TRUE(FrameworkLoader::shared().isLoaded(coreSimulator().string()));
    // The pasteboard framework was deleted above, so it stays unloaded while the context is made
    // without it.
    EXPECT_FALSE(FrameworkLoader::shared().isLoaded(bridge::simPasteboardPlusPath()));

    // Loaded once, the folder's going still counts: the bundle cannot be made again.
    fs::remove_all(coreSimulator());
    // A different folder misses the cache and has to go through the bundle again; the first folder
    // could be answered without touching the disk.
    const auto removed = contextFailure(otherDeveloper("Xcode-beta"));
    ASSERT_TRUE(removed);
    EXPECT_EQ(detailsOf(*removed), "Framework bundle missing at " + coreSimulator().string());
    // The failure undoes nothing: the framework still counts as loaded, and the last good context
    // stays cached.
    EXPECT_TRUE(FrameworkLoader::shared().isLoaded(coreSimulator().string()));
    EXPECT_EQ(CoreSimulatorActor::shared().cachedContextDeveloperDir(), developer().string());
}

TEST_F(PrivateSimulatorBridgeTest, AFrameworkWhoseExecutableIsNoManifestFailsToLoad)
{
    // Each function spoils an intact copy in one way, leaving the bundle folder itself in place.
    // The literal "\x7f" is split from "ELF" because E is a hex digit and would otherwise become
    // part of the escape.
    const auto table = std::to_array<std::pair<std::string, std::function<void()>>>({
        { "corrupt manifest", [&] { std::ofstream(coreSimulator() / "CoreSimulator", std::ios::trunc) << "\x7f" "ELF garbage"; } },
        { "unknown module", [&] { std::ofstream(coreSimulator() / "CoreSimulator", std::ios::trunc) << "vorlix-standin-framework Nope 1\n"; } },
        { "executable outside the bundle",
            [&] {
                // The executable on disk is still the intact one, so the refusal comes from the
                // path alone, which begins by leaving the bundle.
                std::ofstream(coreSimulator() / "Resources" / "Info.plist", std::ios::trunc)
                    << "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleExecutable</key>"
                       "<string>../CoreSimulator.framework/CoreSimulator</string></dict></plist>";
            } },
        { "no Info.plist", [&] { fs::remove(coreSimulator() / "Resources" / "Info.plist"); } },
        { "oversized manifest", [&] { std::ofstream(coreSimulator() / "CoreSimulator", std::ios::trunc) << std::string(8192, 'x'); } },
    });
    // Kept outside the framework's own path, so the clean-up in the loop doesn't remove it.
    const fs::path saved = sandbox.root() / "saved.framework";
    fs::copy(coreSimulator(), saved, fs::copy_options::recursive);
    for (std::size_t row = 0; row < table.size(); ++row) {
        const auto& [name, spoil] = table[row];
        SCOPED_TRACE(name);
        // Clears the last row's damage. The copy below has no overwrite option and would throw on
        // files that are already there.
        fs::remove_all(coreSimulator());
        fs::copy(saved, coreSimulator(), fs::copy_options::recursive);
        spoil();
        // A new folder for each row, so a cached context can't answer in place of the load.
        const auto failure = contextFailure(otherDeveloper("Xcode-" + std::to_string(row)));
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->cause(), SimulatorHostError::Case::incompatibleFramework);
        EXPECT_EQ(detailsOf(*failure), "Failed to load framework at " + coreSimulator().string());
        // A failed load must not be marked as loaded, or the next row would pass over its own
        // damaged bundle.
        EXPECT_FALSE(FrameworkLoader::shared().isLoaded(coreSimulator().string()));
    }
}

TEST_F(PrivateSimulatorBridgeTest, CachesOneContextAtATimeAndKeepsItThroughAFailure)
{
    ObjectRuntime::recordSends();
    const std::string a = developer().string();
    const std::string b = otherDeveloper("Xcode-B");
    const auto first = context(a);
    // The same folder again gives the very same object, not an equal one.
    EXPECT_EQ(context(a), first);
    context(b);
    const auto again = context(a);
    // Four requests, a, a, b, a, make three contexts: the second is answered from the cache, b
    // takes the single place, and the last a has to be made again.
    EXPECT_EQ(countSends("sharedServiceContextForDeveloperDir:error:"), 3);
    // The local variable still holds the first context, so its address can't have been reused and
    // different pointers do mean different objects.
    EXPECT_NE(again, first);
    EXPECT_EQ(CoreSimulatorActor::shared().cachedContext(), again);
    EXPECT_EQ(CoreSimulatorActor::shared().cachedContextDeveloperDir(), a);

    // A folder that is no developer folder: the framework's error underneath, the cache kept.
    const auto failure = contextFailure((sandbox.root() / "Applications").string());
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->cause(), SimulatorHostError::Case::failedToCreateCoreSimulatorContext);
    // The cast gives null when the underlying exception is of another type, and the assertion
    // below then stops the test before it is read.
    const auto* frameworkError = dynamic_cast<const RtError*>(exceptionIn(failure->underlying()));
    ASSERT_NE(frameworkError, nullptr);
    EXPECT_EQ(frameworkError->domain(), "com.apple.CoreSimulator.SimError");
    // The failed request neither cleared nor replaced the entry.
    EXPECT_EQ(CoreSimulatorActor::shared().cachedContext(), again);
    EXPECT_EQ(CoreSimulatorActor::shared().cachedContextDeveloperDir(), a);
}

TEST_F(PrivateSimulatorBridgeTest, TwoFirstRequestsRacingBothGetAContext)
{
    // Bundle loads wait on their workers until both requests are under way. A load that is
    // done before its caller awaits it lets that caller go on without suspending, so the first
    // request could make and cache its context before the second one even asks.
    std::promise<void> open;
    // Shared, so that the load calls of both requests can wait on the same gate.
    const std::shared_future<void> opened = open.get_future().share();
    const Selector load = Selector::named("load");
    // Fetched before NSBundle is redefined; looked up later, it would find the replacement, which
    // would then call itself.
    const Imp standInLoad = *ObjectRuntime::instanceMethod(ObjectRuntime::classNamed("NSBundle"), load);
    ObjectRuntime::defineClass(ObjectRuntime::rootModule, "NSBundle", "NSBundle", [&](RtClass& cls) {
        cls.addInstanceMethod("load", {}, [opened, standInLoad](const RtValue& bundle, Selector selector, std::span<const RtValue> none) {
            // Bounded, so a load goes on after ten seconds even if the gate stays shut.
            opened.wait_for(std::chrono::seconds(10));
            return standInLoad.function(bundle, selector, none);
        });
    });

    ObjectRuntime::recordSends();
    const std::string folder = otherDeveloper("Xcode-race");
    auto one = CoreSimulatorActor::shared().serviceContext(folder);
    auto two = CoreSimulatorActor::shared().serviceContext(folder);
    // Both tasks are under way and held at the gate, so neither can have cached a context that the
    // other would pick up.
    EXPECT_FALSE(one.isReady());
    EXPECT_FALSE(two.isReady());
    open.set_value();
    const auto first = awaitTask(std::move(one));
    const auto second = awaitTask(std::move(two));
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    // Both missed the cache: each made its own context, and one of the two stays cached.
    EXPECT_EQ(countSends("sharedServiceContextForDeveloperDir:error:"), 2);
    EXPECT_NE(first, second);
    // Which request finishes last isn't fixed, so either context is accepted, but it must be one
    // of these two.
    const auto& cached = CoreSimulatorActor::shared().cachedContext();
    EXPECT_TRUE(cached == first || cached == second);
    EXPECT_EQ(CoreSimulatorActor::shared().cachedContextDeveloperDir(), folder);
}

// For each part that can be missing, checks the exact error text and that the runtime was asked
// about the selector instead of being sent it.
TEST_F(PrivateSimulatorBridgeTest, EveryMissingClassOrSelectorIsNamedAndNothingElseIsSent)
{
    const Selector work = Selector::named("workAsync:completionQueue:completionHandler:");
    // The body doesn't run its completion, so a call that got through would leave its caller
    // waiting. The row that uses it removes the selector first.
    defineTestClass("TestWorker", [](RtClass& cls) {
        cls.addInstanceMethod("workAsync:completionQueue:completionHandler:", { RtKind::int64, RtKind::queue, RtKind::block },
            [](const RtValue&, Selector, std::span<const RtValue>) -> RtValue { return {}; });
    });
    const auto worker = ObjectRuntime::makeInstance(ObjectRuntime::classNamed("TestWorker"));
    // The context of the real tree, for the rows that need one.
    const auto made = context(developer().string());

    struct Row {
        std::string name;
        RuntimeFaults faults;
        // A function and not a ready task, because the work must begin after the row's faults are
        // set.
        std::function<Task<>()> operation;
        std::string details;
        std::string className;
        // The complete list of sends to className, in order. An empty one means that the missing
        // class was sent nothing.
        std::vector<std::string> sends;
    };
    int folders = 0;
    // The folder is created while the table is built, before the faults of the first row apply.
    auto requestContext = [&]() -> std::function<Task<>()> {
        // A new folder each time, so no row is answered from the cache.
        const std::string folder = otherDeveloper("Xcode-row-" + std::to_string(++folders));
        // The inner lambda is a coroutine that reads its captured folder from the lambda object,
        // so that object must outlive the task. The table keeps it through the loop.
        return [folder]() -> Task<> { co_await CoreSimulatorActor::shared().serviceContext(folder); };
    };
    // For the missing initialiser the list ends with a question: alloc has gone out, the instance
    // is asked whether it responds, and initWithPath: is not sent.
    const std::vector<Row> table = {
        { "no context class", { .removedClasses = { "SimServiceContext" } }, requestContext(), "SimServiceContext class missing",
            "SimServiceContext", {} },
        { "no shared context", { .removedSelectors = { { "SimServiceContext", "sharedServiceContextForDeveloperDir:error:" } } },
            requestContext(), "CoreSimulator shared context selector missing", "SimServiceContext", { "respondsToSelector:" } },
        { "no bundle class", { .removedClasses = { "NSBundle" } }, requestContext(), "NSBundle class missing", "NSBundle", {} },
        { "no bundle initialiser", { .removedSelectors = { { "NSBundle", "initWithPath:" } } }, requestContext(),
            "NSBundle initWithPath: selector missing", "NSBundle", { "respondsToSelector:", "alloc", "respondsToSelector:" } },
        { "no device set", { .removedSelectors = { { "SimServiceContext", "deviceSetWithPath:error:" } } },
            [made]() -> Task<> {
                // A plain call, wrapped in a coroutine so that its exception arrives through a
                // task like those of the other rows.
                made->deviceSet("/nowhere");
                co_return;
            },
            "CoreSimulator device set selector missing", "SimServiceContext", { "respondsToSelector:" } },
        { "no completion method", { .removedSelectors = { { "TestWorker", work.name() } } },
            [worker, work]() -> Task<> {
                // One argument for a method of three: callWithCompletion adds the queue and the
                // completion handler itself.
                std::vector<RtValue> arguments { RtValue(1) };
                co_await bridge::callWithCompletion(worker, work, std::move(arguments));
            },
            "TestWorker workAsync:completionQueue:completionHandler: selector missing", "TestWorker", { "respondsToSelector:" } },
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.name);
        ObjectRuntime::setFaults(row.faults);
        // Begins a new recording after the faults are set, so the list compared below belongs to
        // this row alone.
        ObjectRuntime::recordSends();
        const auto failure = failureAs<SimulatorHostError>(row.operation());
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->cause(), SimulatorHostError::Case::incompatibleFramework);
        EXPECT_EQ(detailsOf(*failure), row.details);
        EXPECT_EQ(sendsTo(row.className), row.sends);
    }
}

TEST_F(PrivateSimulatorBridgeTest, KeyReadsGiveNothingForMissingWrongTypedAndUnknownKeys)
{
    const auto runtimeClass = defineTestClass("TestRuntime", [](RtClass& cls) {
        // Declares the keys without giving them values. A declared key with no value reads as
        // nothing, while an undeclared one raises, as the boot status below shows.
        for (const char* key : { "identifier", "name", "versionString", "available", "platformIdentifier" })
            cls.addKey(key);
    });
    auto runtime = [&](RtValue::Dictionary properties) { return ObjectRuntime::makeInstance(runtimeClass, std::move(properties)); };

    const auto missing = CoreDeviceRuntime::make(runtime({ { "identifier", "com.apple.CoreSimulator.SimRuntime.iOS-18-2" } }));
    ASSERT_TRUE(missing);
    // The wrapper keeps "not stated" apart from false; the model made from it has a plain flag and
    // counts such a runtime as unavailable.
    EXPECT_EQ(missing->available(), std::nullopt);
    EXPECT_FALSE(missing->deviceRuntime().isAvailable);
    // Text for a flag, a number for a name and an array for an identifier are not converted; they
    // read as if they were absent.
    const auto wrongTypes = CoreDeviceRuntime::make(
        runtime({ { "identifier", "x" }, { "available", "yes" }, { "name", 5 }, { "platformIdentifier", RtValue::Array {} } }));
    ASSERT_TRUE(wrongTypes);
    EXPECT_EQ(wrongTypes->available(), std::nullopt);
    EXPECT_EQ(wrongTypes->name(), std::nullopt);
    EXPECT_EQ(wrongTypes->platformIdentifier(), std::nullopt);
    // The identifier is the one value that a runtime can't do without, so none is made here.
    EXPECT_FALSE(CoreDeviceRuntime::make(runtime({ { "available", true } })));
    // A stated false stays false and doesn't turn into nothing.
    const auto stated = CoreDeviceRuntime::make(runtime({ { "identifier", "x" }, { "available", false } }));
    EXPECT_EQ(stated->available(), false);

    // A class without the key raises on the platform; here it reads as nothing, logged as a fault.
    const auto statusClass = defineTestClass("TestBootStatus", [](RtClass&) { });
    // Started before the read, so that the single fault it logs is caught.
    Logger::Capture capture;
    const CoreDeviceBootStatus status(ObjectRuntime::makeInstance(statusClass));
    EXPECT_EQ(status.isTerminalStatus(), std::nullopt);
    const auto records = capture.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, Logger::Level::Fault);
    // The record must name both the exception and the key, which together tell a reader what was
    // missing.
    EXPECT_NE(records[0].message.find("NSUnknownKeyException"), std::string::npos);
    EXPECT_NE(records[0].message.find("isTerminalStatus"), std::string::npos);

    // Elements without a text identifier are dropped, the others keep their order.
    const auto contextClass = defineTestClass("TestContext", [](RtClass& cls) {
        cls.addKey("supportedRuntimes");
        cls.addKey("supportedDeviceTypes");
    });
    const auto testContext = ObjectRuntime::makeInstance(contextClass,
        { { "supportedRuntimes",
            RtValue::Array { runtime({ { "identifier", "b" } }), runtime({}), runtime({ { "identifier", 7 } }), RtValue("text"),
                runtime({ { "identifier", "a" } }) } },
            { "supportedDeviceTypes", "not an array" } });
    const CoreServiceContext wrapped(testContext);
    std::vector<std::string> identifiers;
    for (const auto& kept : wrapped.supportedRuntimes())
        identifiers.push_back(kept.identifier());
    // Of five elements three go: the one without an identifier, the one with the number 7 and the
    // plain text. "b" before "a" shows that the rest aren't sorted.
    EXPECT_EQ(identifiers, (std::vector<std::string> { "b", "a" }));
    EXPECT_TRUE(wrapped.supportedDeviceTypes().empty());
}

TEST_F(PrivateSimulatorBridgeTest, RuntimesAndDeviceTypesComeFromTheInstalledTree)
{
    const auto made = context(developer().string());
    std::vector<DeviceRuntime> runtimes;
    for (const auto& runtime : made->supportedRuntimes())
        runtimes.push_back(runtime.deviceRuntime());
    // Ends the test on another count, because the entries are reached by index below.
    ASSERT_EQ(runtimes.size(), 3u);
    EXPECT_EQ(runtimes[1],
        (DeviceRuntime { .id = "com.apple.CoreSimulator.SimRuntime.iOS-18-2", .name = "iOS 18.2", .version = SemanticVersion(18, 2, 0),
            .isAvailable = true, .platformIdentifier = "com.apple.platform.iphonesimulator" }));
    EXPECT_EQ(runtimes[2].version, SemanticVersion(11, 2, 0));

    struct Expected {
        std::string name;
        Device::Family family;
        bool actionButton;
        double scale;
    };
    // The order matters: entry i is compared with type i, and later checks use the same indexes.
    const std::vector<Expected> expected = {
        { "Apple Watch Series 10 (46mm)", Device::Family::watch, false, 2.0 },
        { "Apple Watch Ultra 2 (49mm)", Device::Family::watch, true, 2.0 },
        { "iPad (A16)", Device::Family::ipad, false, 2.0 },
        { "iPad Pro 11-inch (M4)", Device::Family::ipad, false, 2.0 },
        { "iPhone 16 Pro", Device::Family::iphone, true, 3.0 },
        { "iPhone 16e", Device::Family::iphone, true, 3.0 },
    };
    const auto types = made->supportedDeviceTypes();
    ASSERT_EQ(types.size(), expected.size());
    for (std::size_t i = 0; i < types.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        const DeviceType type = types[i].deviceType();
        EXPECT_EQ(type.name, expected[i].name);
        EXPECT_EQ(type.family(), expected[i].family);
        EXPECT_EQ(type.hasActionButton(), expected[i].actionButton);
        EXPECT_EQ(types[i].mainScreenScale(), expected[i].scale);
        // The path is optional, so its presence is tested before it is followed to the disk.
        EXPECT_TRUE(type.bundlePath && fs::is_directory(*type.bundlePath));
    }

    const auto runtimeObjects = made->supportedRuntimes();
    // By the list above, index 4 is the iPhone 16 Pro, 0 the Series 10 watch and 1 the Ultra. The
    // iOS runtime takes the phone and refuses the watch.
    EXPECT_EQ(runtimeObjects[1].supports(types[4]), true);
    EXPECT_EQ(runtimeObjects[1].supports(types[0]), false);
    EXPECT_EQ(runtimeObjects[2].supports(types[1]), true);

    // The objects made before the fault stay in use. The scale falls back from 3.0 to 1.0, and
    // support becomes unknown, which is not the same as false.
    ObjectRuntime::setFaults({ .removedSelectors = { { "SimDeviceType", "mainScreenScale" }, { "SimRuntime", "supportsDeviceType:" } } });
    EXPECT_EQ(types[4].mainScreenScale(), 1.0);
    EXPECT_EQ(runtimeObjects[1].supports(types[4]), std::nullopt);
    // This runtime was available above; once the key can't be read it counts as unavailable.
    ObjectRuntime::setFaults({ .keys = { { .className = "SimRuntime", .key = "available" } } });
    EXPECT_FALSE(runtimeObjects[1].deviceRuntime().isAvailable);
}

TEST_F(PrivateSimulatorBridgeTest, ReadsVersionsFromTheVersionTextOrTheIdentifier)
{
    const auto runtimeClass = defineTestClass("TestVersionedRuntime", [](RtClass& cls) {
        cls.addKey("identifier");
        cls.addKey("versionString");
    });
    struct Row {
        // Left empty, the key isn't set on the object at all.
        std::optional<std::string> versionString;
        std::string identifier;
        std::optional<SemanticVersion> version;
    };
    // The text wins over the identifier: "17.2" beats iOS-16-0 and gets patch 0. No text, or
    // "beta", falls back to iOS-18-0, and an identifier without numbers gives no version.
    const std::vector<Row> table = {
        { "17.2", "com.apple.CoreSimulator.SimRuntime.iOS-16-0", SemanticVersion(17, 2, 0) },
        { std::nullopt, "com.apple.CoreSimulator.SimRuntime.iOS-18-0", SemanticVersion(18, 0, 0) },
        { "beta", "com.apple.CoreSimulator.SimRuntime.iOS-18-0", SemanticVersion(18, 0, 0) },
        { std::nullopt, "com.apple.CoreSimulator.SimRuntime.xrOS", std::nullopt },
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.identifier + " " + row.versionString.value_or("-"));
        RtValue::Dictionary properties { { "identifier", row.identifier } };
        if (row.versionString)
            properties["versionString"] = *row.versionString;
        const auto runtime = CoreDeviceRuntime::make(ObjectRuntime::makeInstance(runtimeClass, properties));
        ASSERT_TRUE(runtime);
        EXPECT_EQ(runtime->version(), row.version);
    }
}

TEST_F(PrivateSimulatorBridgeTest, TheMainDisplayIsTheFirstPortOfDisplayClassZero)
{
    const auto stateClass = defineTestClass("TestDisplayState", [](RtClass& cls) {
        // Answers from the instance's own properties, so one class can serve displays of different
        // classes. It throws if an instance was made without the value.
        cls.addInstanceMethod("displayClass", {}, [](const RtValue& self, Selector, std::span<const RtValue>) -> RtValue {
            return (*self.as<RtObject>())->properties.at("class");
        });
    });
    const auto descriptorClass = defineTestClass("TestDescriptor", [](RtClass& cls) {
        cls.addInstanceMethod("screenProperties", {}, [](const RtValue&, Selector, std::span<const RtValue>) -> RtValue { return {}; });
        cls.addInstanceMethod("state", {}, [](const RtValue& self, Selector, std::span<const RtValue>) -> RtValue {
            return (*self.as<RtObject>())->properties.at("state");
        });
    });
    const auto captureClass = defineTestClass("TestCaptureDescriptor", [](RtClass& cls) {
        // The body does nothing: the capture descriptor is found without its method having to do
        // any work.
        cls.addInstanceMethod("captureScreenshotFromScreen:maskPolicy:imageType:outputFile:completionQueue:completionHandler:",
            { RtKind::object, RtKind::int64, RtKind::text, RtKind::url, RtKind::queue, RtKind::block },
            [](const RtValue&, Selector, std::span<const RtValue>) -> RtValue { return {}; });
    });
    const auto portClass = defineTestClass("TestPort", [](RtClass& cls) {
        cls.addInstanceMethod("descriptor", {}, [](const RtValue& self, Selector, std::span<const RtValue>) -> RtValue {
            const auto& properties = (*self.as<RtObject>())->properties;
            // Looked up with find, since one port below is made without a descriptor and must
            // answer with nothing.
            auto it = properties.find("descriptor");
            return it == properties.end() ? RtValue() : it->second;
        });
    });
    const auto ioClass = defineTestClass("TestIO", [](RtClass& cls) { cls.addKey("ioPorts"); });
    auto display = [&](std::int64_t displayClass) {
        return ObjectRuntime::makeInstance(descriptorClass,
            { { "state", ObjectRuntime::makeInstance(stateClass, { { "class", RtValue(std::uint64_t(displayClass)) } }) } });
    };
    auto port = [&](RtValue descriptor) { return ObjectRuntime::makeInstance(portClass, { { "descriptor", std::move(descriptor) } }); };

    const auto secondary = display(1);
    const auto main = display(0);
    const auto capture = ObjectRuntime::makeInstance(captureClass);
    // The order sets the traps: a port without a descriptor, one that is no display, a display of
    // class 1, then two of class 0, of which the first must win.
    const auto io = CoreDeviceIO::make(ObjectRuntime::makeInstance(ioClass,
        { { "ioPorts",
            RtValue::Array { ObjectRuntime::makeInstance(portClass), port(capture), port(secondary), port(main), port(display(0)) } } }));
    ASSERT_TRUE(io);
    // All five ports are kept, even the one without a descriptor; the choice is made when a
    // descriptor is asked for.
    EXPECT_EQ(io->ports().size(), 5u);
    // Compares the object itself, so the second display of class 0 would not pass for the first.
    EXPECT_EQ(io->mainDisplayDescriptor(), main);
    EXPECT_EQ(io->screenCaptureDescriptor(), capture);

    // Text in place of the port array gives no wrapper at all, not one with an empty list.
    const auto noPorts = ObjectRuntime::makeInstance(ioClass, { { "ioPorts", "none" } });
    EXPECT_FALSE(CoreDeviceIO::make(noPorts));
}

TEST_F(PrivateSimulatorBridgeTest, ACompletionResumesOnceAndOnTheActorsThread)
{
    const Selector work = Selector::named("workAsync:completionQueue:completionHandler:");
    // Atomic because a completion may arrive on a worker thread, and shared because the method and
    // its blocks hold on to it too.
    auto calls = std::make_shared<std::atomic<int>>(0);
    defineTestClass("TestWorker", [calls](RtClass& cls) {
        cls.addInstanceMethod("workAsync:completionQueue:completionHandler:", { RtKind::int64, RtKind::queue, RtKind::block },
            [calls](const RtValue&, Selector selector, std::span<const RtValue> arguments) -> RtValue {
                // Wraps the bridge's own completion block, so deliveries are counted even when the
                // bridge ignores one.
                RtBlock counted { [calls, block = *arguments[2].as<RtBlockRef>()](std::span<const RtValue> values) {
                    ++*calls;
                    block->body(values);
                } };
                // The first argument is handed back as the completion's value, so a call with 7
                // must resume with 7. How often and on which thread it arrives is set by the
                // faults.
                ObjectRuntime::deliverCompletion("TestWorker", selector.name(), arguments[1],
                    RtBlockRef(std::make_shared<RtBlock>(std::move(counted))), { arguments[0] });
                return {};
            });
    });
    const auto worker = ObjectRuntime::makeInstance(ObjectRuntime::classNamed("TestWorker"));
    const auto mainThread = std::this_thread::get_id();
    struct Resumed {
        std::int64_t value;
        std::thread::id thread;
    };
    // Everything comes in as a parameter by value, which a coroutine copies into its frame, so the
    // task doesn't depend on the lambda or on its caller's variables.
    auto run = [](RtValue receiver, Selector selector, std::int64_t value) -> Task<Resumed> {
        std::vector<RtValue> arguments { RtValue(value) };
        auto values = co_await bridge::callWithCompletion(receiver, selector, std::move(arguments));
        // The thread is read after the await, so it is the one on which the coroutine was resumed.
        co_return Resumed { *values.at(0).as<std::int64_t>(), std::this_thread::get_id() };
    };

    ObjectRuntime::setFaults({ .deliveries = { { { "TestWorker", work.name() }, RuntimeFaults::Delivery::twice } } });
    const auto twice = awaitTask(run(worker, work, 7));
    EXPECT_EQ(twice.value, 7);
    // The task is finished after one delivery. Waiting for the second and then draining events
    // gives a wrong second resume the chance to show itself before the next part.
    ASSERT_TRUE(test::spinUntil([&] { return calls->load() == 2; }));
    test::drainEvents();

    ObjectRuntime::setFaults({ .deliveries = { { { "TestWorker", work.name() }, RuntimeFaults::Delivery::onWorker } } });
    const auto elsewhere = awaitTask(run(worker, work, 9));
    EXPECT_EQ(elsewhere.value, 9);
    // The completion ran on a worker, yet the caller continues on the thread that started the
    // call.
    EXPECT_EQ(elsewhere.thread, mainThread);
    // Two deliveries from the first part and one from this make three.
    EXPECT_EQ(calls->load(), 3);
}

} // namespace
} // namespace vorlix
