#include "Base/Files/AppPaths.h"
#include "Base/Process/Process.h"
#include "Base/Settings/UserDefaults.h"
#include "Foundation/PropertyList/PropertyListFile.h"
#include "Simulator/Models/SimulatorBudget.h"
#include "Simulator/PrivateSimulatorBridge/CoreDeviceSet.h"
#include "Simulator/PrivateSimulatorBridge/CoreSimulatorActor.h"
#include "StandIns/DeviceSetStore/DeviceSetStore.h"
#include "StandIns/SimRuntime/RuntimeControl.h"
#include "StandIns/XcodeTools/PropertyListWriter.h"
#include "Support/AwaitTask.h"
#include "Support/SimulatorSandbox/SimulatorSandbox.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <thread>

namespace vorlix {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::awaitTask;
using test::detailsOf;
using test::failureAs;
using test::spinUntil;
using Cause = SimulatorHostError::Case;

// These selectors key the fault tables and must match the wrapper's sends character for character,
// or a fault would hit nothing. The spawn selector is also part of an expected message.
constexpr std::string_view bootSelector = "bootAsyncWithOptions:completionHandler:";
constexpr std::string_view spawnSelector =
    "spawnAsyncWithPath:options:terminationQueue:terminationHandler:completionQueue:completionHandler:";

// Gives nullopt both when there is no underlying error and when there is one without a domain, so
// tests that must tell these apart look at underlyingError() themselves.
std::optional<std::string> domainOf(const SimulatorHostError& error)
{
    return error.underlyingError() ? error.underlyingError()->errorDomain : std::nullopt;
}

bool processGone(pid_t pid)
{
    // Signal 0 delivers nothing and only asks whether the process can be signalled; a failure for
    // whatever reason counts as gone.
    if (::kill(pid, 0) != 0)
        return true;
    // Reparented runtimes may linger as zombies where nothing reaps them: they have ended.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    // The file begins like "123 (name) Z", so the third word is the state. If it cannot be read
    // the state stays empty and the process counts as still there, which suits the waits that ask
    // again through spinUntil.
    std::string pidText, name, state;
    stat >> pidText >> name >> state;
    return state == "Z";
}

// Gives each test its own sandbox, context and device set. The helpers block until their
// asynchronous work is done and throw on a bad name or a device without a UDID, so a faulty setup
// fails the test instead of running on with a wrong device.
class CoreDeviceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The set is opened through the context, so the context has to be awaited first; this is
        // also why both members start out empty.
        context = awaitTask(CoreSimulatorActor::shared().serviceContext(developer().string()));
        set.emplace(context->deviceSet(sandbox.deviceSet().string()));
    }

    // Lies under the sandbox's root, so the context is asked for the sandbox's developer folder
    // and not for one installed on the machine.
    fs::path developer() const { return sandbox.root() / "Applications" / "Xcode.app" / "Contents" / "Developer"; }

    // Searches the context's list by display name and takes the first match. A misspelt name
    // throws here, which is easier to trace than a later failure to create the device.
    CoreDeviceType type(std::string_view name) const
    {
        for (auto& candidate : context->supportedDeviceTypes())
            if (candidate.name() == name)
                return candidate;
        throw std::runtime_error("no device type " + std::string(name));
    }

    // Works like type(), with names that include the version, such as "iOS 18.2".
    CoreDeviceRuntime runtime(std::string_view name) const
    {
        for (auto& candidate : context->supportedRuntimes())
            if (candidate.name() == name)
                return candidate;
        throw std::runtime_error("no runtime " + std::string(name));
    }

    // Type and runtime have to go together, so a watch needs both arguments; the defaults give an
    // iPhone. The device is left shut down.
    CoreDevice create(std::string name, std::string_view typeName = "iPhone 16 Pro", std::string_view runtimeName = "iOS 18.2")
    {
        const RtObject made = awaitTask(CoreDeviceSet::createDevice(*set, std::move(name), type(typeName), runtime(runtimeName)));
        // The framework's answer is a bare object; wrapping it gives nothing if it has no valid
        // UDID, hence the check before it is dereferenced.
        auto device = CoreDevice::make(made);
        if (!device)
            throw std::runtime_error("created device has no UDID");
        return *device;
    }

    // Returns only after the boot task has ended, so callers can ask for the runtime's process or
    // settings at once.
    CoreDevice booted(std::string name = "Booted")
    {
        CoreDevice device = create(std::move(name));
        awaitTask(CoreDevice::boot(device, {}));
        return device;
    }

    // Opens the same folder that `set` manages but goes around the wrapper, so a test can check
    // what a call left behind without trusting the wrapper's own getters.
    standin::DeviceSetStore store() const { return standin::DeviceSetStore(sandbox.deviceSet()); }

    // What the device's runtime process holds of its settings.
    JSON runtimeStatus(const CoreDevice& device) const
    {
        // Null stands for two cases, no connection and no reply, each given up after two seconds.
        const auto connection = standin::runtimecontrol::Connection::open(device.id().rawValue, 2s);
        if (!connection)
            return nullptr;
        return connection->request({ { "type", "status" } }, 2s).value_or(nullptr);
    }

    // Declared first and therefore destroyed last: the set and the context go while the sandbox's
    // folders still exist.
    test::SimulatorSandbox sandbox;
    std::shared_ptr<CoreServiceContext> context;
    std::optional<CoreDeviceSet> set;
};

TEST_F(CoreDeviceTest, TheDefaultSetFolderFollowsTheVariableThenThePreferenceThenTheBundle)
{
    const fs::path support = AppPaths::applicationSupport();
    const fs::path xcode = AppPaths::home() / "Library" / "Developer" / "CoreSimulator" / "Devices";
    struct Row {
        std::string name;
        // nullopt means the variable is removed from the environment, which is a different case
        // from a variable that is set but empty.
        std::optional<std::string> variable;
        bool useXcode;
        std::optional<std::string> bundle;
        fs::path expected;
    };
    // The rows pin down the precedence and that the variable is taken literally: the trailing
    // blank in "/sets/mine " stays and "~/set" is not expanded. Without a bundle identifier
    // "SimulatorHost" takes its place, which is why that name appears twice in the last path.
    const std::vector<Row> table = {
        { "variable", "/sets/mine ", false, "app.vorlix.vorlix", "/sets/mine " },
        { "empty variable ignored", "", false, "app.vorlix.vorlix", support / "app.vorlix.vorlix" / "SimulatorHost" / "Devices" },
        { "preference", std::nullopt, true, "app.vorlix.vorlix", xcode },
        { "variable over preference", "~/set", true, "app.vorlix.vorlix", "~/set" },
        { "empty variable, preference", "", true, "app.vorlix.vorlix", xcode },
        { "no bundle identifier", std::nullopt, false, std::nullopt, support / "SimulatorHost" / "SimulatorHost" / "Devices" },
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.name);
        if (row.variable)
            ::setenv("VORLIX_SIMULATOR_DEVICE_SET_PATH", row.variable->c_str(), 1);
        else
            ::unsetenv("VORLIX_SIMULATOR_DEVICE_SET_PATH");
        // Written for every row, also when false, because the preference outlives the row and
        // would otherwise leak into the next one. The variable is set or unset each time for the
        // same reason.
        UseXcodeDeviceSetPreference::write(row.useXcode, *UserDefaults::standard());
        EXPECT_EQ(CoreDeviceSet::defaultSetURL(row.bundle), row.expected);
    }
    ::unsetenv("VORLIX_SIMULATOR_DEVICE_SET_PATH");
    // With both inputs back at rest, the call without an argument must give the same folder as the
    // bundle identifier used in the table.
    UseXcodeDeviceSetPreference::write(false, *UserDefaults::standard());
    EXPECT_EQ(CoreDeviceSet::defaultSetURL(), support / "app.vorlix.vorlix" / "SimulatorHost" / "Devices");
    // Working out the folder must not create it.
    EXPECT_FALSE(fs::exists(CoreDeviceSet::defaultSetURL()));
}

TEST_F(CoreDeviceTest, CreatesListsAndDeletesDevicesLeavingOutRecordsWithoutAUDID)
{
    const CoreDevice phone = create("Phone");
    const CoreDevice other = create("Other", "iPad (A16)");
    EXPECT_EQ(set->setPath(), sandbox.deviceSet().string());

    std::vector<std::string> names;
    for (const auto& device : set->devices())
        names.push_back(device.name());
    // The names are checked for presence and not for position, since the order in which the set
    // lists new devices is not part of what is tested here.
    EXPECT_EQ(names.size(), 2u);
    EXPECT_TRUE(std::ranges::find(names, "Phone") != names.end());
    EXPECT_EQ(phone.state(), Device::State::shutdown);
    EXPECT_EQ(phone.isAvailable(), true);
    EXPECT_EQ(phone.deviceType()->name, "iPhone 16 Pro");
    // The scale comes from the device type and can be read while the device is shut down; io() on
    // the other hand gives nothing in that state.
    EXPECT_EQ(phone.mainScreenScale(), 3.0);
    EXPECT_EQ(phone.runtime()->id, "com.apple.CoreSimulator.SimRuntime.iOS-18-2");
    EXPECT_FALSE(phone.io());
    EXPECT_TRUE(phone.isPresentOnDisk(sandbox.deviceSet()));
    // The folder is named by the UDID alone, whatever the name.
    EXPECT_TRUE(fs::is_directory(sandbox.deviceSet() / phone.id().description() / "data"));

    // A record the framework answers without a UDID is skipped; the others keep their order.
    const auto listed = set->devices();
    // An instance of the right class that lacks only the UDID, so it is the missing identifier
    // that gets it dropped, not its type.
    const auto noUDID = ObjectRuntime::makeInstance(ObjectRuntime::classNamed("SimDevice"), { { "setPath", "/nowhere" } });
    // The framework now answers four entries: a device, one without a UDID, a text and another
    // device. Two remain, in their order. The real objects had to be listed before this fault was
    // set.
    ObjectRuntime::setFaults({ .keys = { { .className = "SimDeviceSet", .key = "devices",
                                   .value = RtValue::Array { listed[0].base(), noUDID, RtValue("text"), listed[1].base() } } } });
    const auto kept = set->devices();
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].id(), listed[0].id());
    EXPECT_EQ(kept[1].id(), listed[1].id());
    // Without this, devices() would go on giving the forced list and the count after the deletion
    // would still be 2.
    ObjectRuntime::setFaults({});

    awaitTask(CoreDeviceSet::deleteDevice(*set, other));
    EXPECT_EQ(set->devices().size(), 1u);
    EXPECT_FALSE(fs::exists(sandbox.deviceSet() / other.id().description()));
    // The wrapper value outlives its device and can still be passed in. Deleting twice is an
    // error, with the framework's own error kept underneath.
    const auto again = failureAs<SimulatorHostError>(CoreDeviceSet::deleteDevice(*set, other));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->cause(), Cause::failedToDeleteSimulatorDevice);
    EXPECT_EQ(domainOf(*again), "com.apple.CoreSimulator.SimError");

    // The completion handler gets this error, so the test follows its text from the framework up
    // to the wrapper's underlying error.
    ObjectRuntime::setFaults({ .completionErrors = { { { "SimDeviceSet", "createDeviceAsyncWithType:runtime:name:completionQueue:completionHandler:" },
                                   RtError("com.apple.CoreSimulator.SimError", 2, "No room") } } });
    const auto refused = failureAs<SimulatorHostError>(CoreDeviceSet::createDevice(*set, "Refused", type("iPhone 16e"), runtime("iOS 18.2")));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->cause(), Cause::failedToCreateSimulatorDevice);
    EXPECT_EQ(refused->underlyingError()->localizedDescription, "No room");
}

TEST_F(CoreDeviceTest, PairsAWatchWithAPhoneGivenAsAnArrayOrASet)
{
    const CoreDevice watch = create("Watch", "Apple Watch Series 10 (46mm)", "watchOS 11.2");
    const CoreDevice phone = create("Phone");
    // The watch goes first and the phone second; swapped, gizmo() and companion() would not match
    // the checks below.
    const CoreDevicePair pair = awaitTask(CoreDeviceSet::createDevicePair(*set, watch, phone));
    EXPECT_EQ(pair.gizmo()->id(), watch.id());
    EXPECT_EQ(pair.companion()->id(), phone.id());
    // A new pair is inactive until it is activated, and activating it does not make it connected.
    EXPECT_EQ(pair.active(), false);
    awaitTask(CoreDevicePair::setActive(pair));
    EXPECT_EQ(pair.active(), true);
    EXPECT_EQ(pair.connected(), false);

    // The framework answers a set; an array is taken as well, anything else gives no pairs.
    ASSERT_EQ(set->devicePairs().size(), 1u);
    EXPECT_EQ(set->devicePairs()[0].uuid(), pair.uuid());
    // The array mixes a real pair with the number 7, which is dropped, so one pair is left; a
    // plain text gives none.
    const std::vector<std::pair<std::string, RtValue>> shapes = {
        { "array", RtValue::Array { pair.base(), RtValue(7) } },
        { "text", RtValue("pairs") },
    };
    for (const auto& [name, value] : shapes) {
        SCOPED_TRACE(name);
        ObjectRuntime::setFaults({ .keys = { { .className = "SimDeviceSet", .key = "devicePairs", .value = value } } });
        EXPECT_EQ(set->devicePairs().size(), name == "array" ? 1u : 0u);
    }

    // A member without a UDID gives nothing; the other is still read.
    ObjectRuntime::setFaults({ .keys = { { .className = "SimDevicePair", .key = "gizmo",
                                   .value = RtValue(ObjectRuntime::makeInstance(ObjectRuntime::classNamed("SimDevice"))) } } });
    // The fault covers only the "gizmo" key, so a broken watch must not keep the phone from being
    // read.
    EXPECT_FALSE(pair.gizmo());
    EXPECT_EQ(pair.companion()->id(), phone.id());

    // A pair the framework made without a UUID fails although no error was reported.
    ObjectRuntime::setFaults({ .keys = { { .className = "SimDevicePair", .key = "UUID" } } });
    const auto noUUID = failureAs<SimulatorHostError>(CoreDeviceSet::createDevicePair(*set, watch, phone));
    ASSERT_TRUE(noUUID);
    EXPECT_EQ(noUUID->cause(), Cause::failedToPrepareSimulator);
    EXPECT_EQ(detailsOf(*noUUID), "Failed to create simulator device pair asynchronously.");
    // No domain, because the framework reported nothing: the failure comes from the wrapper
    // finding no UUID on the pair it was given.
    EXPECT_EQ(domainOf(*noUUID), std::nullopt);
    ObjectRuntime::setFaults({});

    // The framework did make that pair: unpairing the first leaves it.
    awaitTask(CoreDeviceSet::unpairDevicePair(*set, pair));
    ASSERT_EQ(set->devicePairs().size(), 1u);
    EXPECT_NE(set->devicePairs()[0].uuid(), pair.uuid());
    // The pair value still names the removed pair, so both unpairing and activating it must now
    // fail, each with its own message.
    const auto gone = failureAs<SimulatorHostError>(CoreDeviceSet::unpairDevicePair(*set, pair));
    ASSERT_TRUE(gone);
    EXPECT_EQ(detailsOf(*gone), "Failed to unpair simulator device pair.");
    const auto inactive = failureAs<SimulatorHostError>(CoreDevicePair::setActive(pair));
    ASSERT_TRUE(inactive);
    EXPECT_EQ(detailsOf(*inactive), "Failed to activate simulator device pair asynchronously.");
}

// setActive() reads "active" again after the framework has answered, and this reading decides. The
// reported error is only used to explain a pair that is still inactive.
TEST_F(CoreDeviceTest, ActivationCountsWhatThePairReadsAfterwardsNotWhatWasReported)
{
    const CoreDevice watch = create("Watch", "Apple Watch Ultra 2 (49mm)", "watchOS 11.2");
    const CoreDevice phone = create("Phone");
    const CoreDevicePair pair = awaitTask(CoreDeviceSet::createDevicePair(*set, watch, phone));
    // Reported failure, yet active: success.
    ObjectRuntime::setFaults({ .completionErrors = { { { "SimDevicePair", "setActiveAsyncWithCompletionQueue:completionHandler:" },
                                   RtError("X", 1, "flaky") } },
        .keys = { { .className = "SimDevicePair", .key = "active", .value = RtValue(true) } } });
    awaitTask(CoreDevicePair::setActive(pair));
    // Reported failure and inactive: the framework's error underneath.
    ObjectRuntime::setFaults({ .completionErrors = { { { "SimDevicePair", "setActiveAsyncWithCompletionQueue:completionHandler:" },
                                   RtError("X", 1, "flaky") } } });
    // The new faults no longer force "active", so the pair's own reading counts and the same
    // reported error now surfaces.
    const auto failed = failureAs<SimulatorHostError>(CoreDevicePair::setActive(pair));
    ASSERT_TRUE(failed);
    EXPECT_EQ(domainOf(*failed), "X");
    ObjectRuntime::setFaults({ .removedSelectors = { { "SimDevicePair", "setActiveAsyncWithCompletionQueue:completionHandler:" } } });
    const auto missing = failureAs<SimulatorHostError>(CoreDevicePair::setActive(pair));
    ASSERT_TRUE(missing);
    // A missing selector has its own cause, so callers can tell a framework that lacks the call
    // from one that refused it.
    EXPECT_EQ(missing->cause(), Cause::incompatibleFramework);
    EXPECT_EQ(detailsOf(*missing), "SimDevicePair setActiveAsyncWithCompletionQueue:completionHandler: selector missing");
}

TEST_F(CoreDeviceTest, NotifiesItsOwnChangesAndThoseOfAnotherProcess)
{
    std::vector<CoreDeviceSet::Notification> heard;
    const auto mainThread = std::this_thread::get_id();
    bool offThread = false;
    // The handler holds references to locals of this test, so it has to be unregistered before
    // they go out of scope.
    const auto registration = set->registerNotificationHandler([&](const CoreDeviceSet::Notification& notification) {
        // Once true it stays true: a single call on another thread is enough to fail the check at
        // the end.
        offThread = offThread || std::this_thread::get_id() != mainThread;
        heard.push_back(notification);
    });
    ASSERT_TRUE(registration);
    // Keeps only the kind of each notification, in order of arrival, and passes over those without
    // a text under "notification".
    auto kinds = [&] {
        std::vector<std::string> names;
        for (const auto& notification : heard)
            if (auto it = notification.find("notification"); it != notification.end() && it->second.as<std::string>())
                names.push_back(*it->second.as<std::string>());
        return names;
    };
    const CoreDevice device = create("Watched");
    // The exact list is compared, so one creation must be announced once and not a second time
    // when the change shows up on disk.
    ASSERT_TRUE(spinUntil([&] { return kinds() == std::vector<std::string> { "device_added" }; }));

    // Another process moves the device's folder out of the set and back.
    const fs::path folder = sandbox.deviceSet() / device.id().description();
    const fs::path aside = sandbox.root() / "aside";
    // Moving the folder with mv keeps this process's wrapper out of it: the set has to notice the
    // change by itself.
    ASSERT_TRUE(awaitTask(Process::run({ .arguments = { "mv", folder.string(), aside.string() } })).status.isSuccess());
    ASSERT_TRUE(spinUntil([&] { return kinds().size() == 2; }));
    EXPECT_EQ(kinds().back(), "device_removed");
    ASSERT_TRUE(awaitTask(Process::run({ .arguments = { "mv", aside.string(), folder.string() } })).status.isSuccess());
    ASSERT_TRUE(spinUntil([&] { return kinds().size() == 3; }));
    EXPECT_EQ(kinds().back(), "device_added");
    // The simulator tool, as another process, boots and shuts down the device.
    for (const char* command : { "boot", "shutdown" })
        ASSERT_TRUE(awaitTask(Process::run({ .arguments = { "xcrun", "simctl", "--set", sandbox.deviceSet().string(), command,
                                                 device.id().description() } }))
                        .status.isSuccess());
    // The device was shut down before the boot as well, so its state alone would prove nothing.
    // Five is the three folder events plus at least one state change each for boot and shutdown.
    ASSERT_TRUE(spinUntil([&] { return device.state() == Device::State::shutdown && kinds().size() >= 5; }));
    EXPECT_EQ(kinds()[3], "device_state");
    EXPECT_FALSE(offThread);
    const std::size_t heardSoFar = kinds().size();

    set->unregisterNotificationHandler(*registration);
    create("Unheard");
    // Delivers what is still queued; without it a notification sent in spite of the unregistering
    // could arrive after the count and be missed.
    test::drainEvents();
    EXPECT_EQ(kinds().size(), heardSoFar);

    // On a framework without these selectors registering gives no token and unregistering must
    // simply return, neither of them throwing.
    ObjectRuntime::setFaults({ .removedSelectors = { { "SimDeviceSet", "registerNotificationHandlerOnQueue:handler:" },
                                   { "SimDeviceSet", "unregisterNotificationHandler:error:" } } });
    EXPECT_EQ(set->registerNotificationHandler([](const CoreDeviceSet::Notification&) { }), std::nullopt);
    set->unregisterNotificationHandler(1);
}

TEST_F(CoreDeviceTest, InstalledBezelsOutlineTheScreenInsideARim)
{
    const CoreDevice device = create("Framed");
    const BezelAssets assets = device.bezelAssets();
    ASSERT_TRUE(assets.bezelImage);
    ASSERT_TRUE(assets.bezelPath);
    // The screen is drawn black, the rim around it grey, and nothing outside the rounded corner.
    const QImage image = assets.bezelImage->image();
    ASSERT_EQ(image.size(), assets.bezelImage->size());
    EXPECT_EQ(image.pixelColor(image.width() / 2, image.height() / 2), QColor(Qt::black));
    // Two pixels below the top edge in the middle lies the rim; a red value above 20 tells its
    // grey from the black screen.
    EXPECT_GT(image.pixelColor(image.width() / 2, 2).red(), 20);
    const QColor corner = image.pixelColor(0, 0);
    // Both a transparent and a white corner pass, as either shows that nothing was drawn there.
    EXPECT_TRUE(corner.alpha() == 0 || corner == QColor(Qt::white)) << corner.name(QColor::HexArgb).toStdString();

    for (const CoreDeviceType& type : context->supportedDeviceTypes()) {
        const fs::path resources = fs::path(*type.bundlePath()) / "Contents" / "Resources";
        const JSON profile = *readPropertyListFile(resources / "profile.plist");
        // Only the ratio matters, since the path's coordinates are not in the profile's units.
        const double aspect = profile.at("mainScreenWidth").get<double>() / profile.at("mainScreenHeight").get<double>();
        const BezelAssets typeAssets = bezelAssets(*type.bundlePath());
        const auto& path = typeAssets.bezelPath;
        ASSERT_TRUE(path) << *type.name();
        // The installer's page states its size plainly, so the document waits until drawn.
        for (const auto& entry : fs::directory_iterator(resources))
            if (entry.path().extension() == ".pdf") {
                const auto box = bezelMediaBox(*readBoundedFile(entry.path(), maximumBezelFileSize));
                ASSERT_TRUE(box) << *type.name();
                // The size read from the page's box must equal the one the image reports, rounded
                // to whole units.
                EXPECT_EQ(QSizeF(box->width, box->height).toSize(), typeAssets.bezelImage->size()) << *type.name();
            }
        // The bounds start inside out, at the far ends of 0 to 1, so the first point pulls them
        // in. Points at x = 0.1 and x = 0.9, say, give left 0.1 and right 0.9.
        double left = 1, top = 1, right = 0, bottom = 0;
        for (const auto& element : path->elements)
            std::visit([&](const auto& e) {
                // A close has no point, and the compile-time test keeps e.point from being
                // compiled for it. Curves count with their end point only.
                if constexpr (!std::is_same_v<std::decay_t<decltype(e)>, VectorPath::Close>) {
                    left = std::min(left, e.point.x), right = std::max(right, e.point.x);
                    top = std::min(top, e.point.y), bottom = std::max(bottom, e.point.y);
                }
            }, element);
        EXPECT_NEAR((right - left) / (bottom - top), aspect, 1e-3) << *type.name();
        // A left edge above 0 means that the rim has room beside the screen.
        EXPECT_GT(left, 0) << *type.name();
    }
}

TEST_F(CoreDeviceTest, BootsToBootedOnlyWhenTheClockHasRunItsBootPhases)
{
    // A runtime whose boot takes a minute, held on the test's clock.
    const fs::path profile = sandbox.root() / "Library/Developer/CoreSimulator/Profiles/Runtimes/iOS 18.2.simruntime/Contents/Resources/profile.plist";
    // The profile is changed before a device is created, and only this one value differs, so the
    // rest of the runtime stays as installed.
    JSON values = *readPropertyListFile(profile);
    // One second more than the 60 advanced first, so the boot is still short of its end at that
    // point and the last second decides.
    values["bootDuration"] = 61;
    std::ofstream(profile, std::ios::trunc) << propertyListXML(values);

    const CoreDevice device = create("Slow");
    const auto mainThread = std::this_thread::get_id();
    std::optional<std::thread::id> resumedOn;
    // The coroutine takes the device and the pointer as parameters and captures nothing:
    // parameters are kept in its frame across the suspension. The thread is written only after the
    // boot has returned, so an empty value means it is still waiting.
    auto boot = [](CoreDevice d, std::optional<std::thread::id>* thread) -> Task<> {
        RtValue::Dictionary options { { "persist", false }, { "env", RtValue::Dictionary { { "A", "1" } } } };
        co_await CoreDevice::boot(d, std::move(options));
        *thread = std::this_thread::get_id();
    };
    auto task = boot(device, &resumedOn);
    // A pending alarm shows that the boot has begun to wait on the test's clock; only then does
    // advancing the clock measure the boot itself.
    ASSERT_TRUE(spinUntil([&] { return sandbox.clock().pendingAlarmCount() > 0; }));
    EXPECT_EQ(device.state(), Device::State::booting);
    sandbox.clock().advance(60s);
    // Gives a boot that finished too early the chance to resume and be caught by the next check.
    test::drainEvents();
    EXPECT_FALSE(resumedOn);
    EXPECT_EQ(device.state(), Device::State::booting);
    sandbox.clock().advance(1s);
    awaitTask(std::move(task));
    // Whichever thread the framework answers on, the caller must continue on the one it started
    // from.
    EXPECT_EQ(resumedOn, mainThread);
    EXPECT_TRUE(device.isBooted());
    EXPECT_EQ(device.bootStatus()->isTerminalStatus(), true);
    const auto record = store().device(device.id().rawValue);
    // The nested options have to arrive whole, so the record is compared with everything that was
    // passed in, not just with its keys.
    EXPECT_EQ(record->bootOptions, (JSON { { "env", { { "A", "1" } } }, { "persist", false } }));
    const auto pid = store().runtimePid(device.id().rawValue);
    ASSERT_TRUE(pid);
    EXPECT_FALSE(processGone(*pid));

    // Booting a booted device: the framework's 405, which counts as done.
    awaitTask(CoreDevice::boot(device, {}));
    // The same code in another domain, or another code, fails.
    for (const RtError& error : { RtError("com.example.Other", 405, "no"), RtError("com.apple.CoreSimulator.SimError", 404, "no") }) {
        SCOPED_TRACE(error.domain() + " " + std::to_string(error.code()));
        ObjectRuntime::setFaults({ .completionErrors = { { { "SimDevice", std::string(bootSelector) }, error } } });
        const auto failed = failureAs<SimulatorHostError>(CoreDevice::boot(device, {}));
        ASSERT_TRUE(failed);
        EXPECT_EQ(failed->cause(), Cause::failedToBootSimulator);
        EXPECT_EQ(domainOf(*failed), error.domain());
    }
    ObjectRuntime::setFaults({});

    awaitTask(CoreDevice::shutdown(device));
    EXPECT_EQ(device.state(), Device::State::shutdown);
    // Polled, because the process may take a moment longer to end than the shutdown takes to
    // report.
    EXPECT_TRUE(spinUntil([&] { return processGone(*pid); }));
    // Unlike a second boot, a second shutdown is an error.
    const auto again = failureAs<SimulatorHostError>(CoreDevice::shutdown(device));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->cause(), Cause::failedToShutDownSimulator);
}

TEST_F(CoreDeviceTest, ARuntimeKilledOutrightReadsAsShutDownAndIsNotified)
{
    const CoreDevice device = booted();
    std::vector<std::int64_t> newStates;
    // Collects only the numeric "new_state" values, so notifications of other kinds do not count
    // as state changes.
    const auto registration = set->registerNotificationHandler([&](const CoreDeviceSet::Notification& notification) {
        if (auto it = notification.find("new_state"); it != notification.end())
            if (const auto state = bridge::intValue(it->second))
                newStates.push_back(*state);
    });
    ASSERT_TRUE(registration);
    test::drainEvents();
    const auto pid = store().runtimePid(device.id().rawValue);
    ASSERT_TRUE(pid);
    ::kill(*pid, SIGKILL);
    ASSERT_TRUE(spinUntil([&] { return !newStates.empty(); }));
    // One entry, with no state in between: 1 is the number that goes with the shutdown state read
    // next.
    EXPECT_EQ(newStates, std::vector<std::int64_t> { 1 });
    EXPECT_EQ(device.state(), Device::State::shutdown);
    // It can be booted again.
    awaitTask(CoreDevice::boot(device, {}));
    EXPECT_TRUE(device.isBooted());
    // The handler writes into newStates by reference, so it is removed before that vector is
    // destroyed.
    set->unregisterNotificationHandler(*registration);
}

TEST_F(CoreDeviceTest, ARuntimeEndsWhenItsDeviceFolderGoes)
{
    const CoreDevice device = booted();
    const auto pid = store().runtimePid(device.id().rawValue);
    ASSERT_TRUE(pid);
    // Nobody asks the runtime to stop here; it has to notice on its own that its folder is gone,
    // hence the polling below.
    fs::remove_all(sandbox.deviceSet() / device.id().description());
    EXPECT_TRUE(spinUntil([&] { return processGone(*pid); }));
    // Looked at once the process has ended, so a leftover control entry could not be blamed on a
    // runtime still at work.
    EXPECT_FALSE(fs::exists(standin::runtimecontrol::controlFolder(device.id().rawValue) / "control"));
}

TEST_F(CoreDeviceTest, SpawnsReturnWhenTheProgramEndsWhateverItsStatus)
{
    const CoreDevice device = booted();
    awaitTask(CoreDevice::spawn(device, "/usr/bin/killall", { "SpringBoard" }));
    // The runtime counts the restarts it was made to do, which shows that the program really ran
    // inside it and not merely that the call returned.
    EXPECT_EQ(runtimeStatus(device).at("restarts"), (JSON { { "SpringBoard", 1 } }));
    // No such process: killall exits 1, which still counts as ended.
    awaitTask(CoreDevice::spawn(device, "/usr/bin/killall", { "NoSuchProcess" }));

    const auto unknown = failureAs<SimulatorHostError>(CoreDevice::spawn(device, "/usr/bin/nothing-here", {}));
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->cause(), Cause::failedToPrepareSimulator);
    EXPECT_EQ(detailsOf(*unknown), "Failed to spawn /usr/bin/nothing-here in simulator.");
    EXPECT_EQ(domainOf(*unknown), "NSPOSIXErrorDomain");
    // In the POSIX domain 2 is ENOENT: the program does not exist. This differs from a program
    // that ran and ended with a failing status.
    EXPECT_EQ(unknown->underlyingError()->errorCode, 2);

    // A completion error and a termination both arrive, the completion twice: resumed once.
    ObjectRuntime::setFaults({ .deliveries = { { { "SimDevice", std::string(spawnSelector) }, RuntimeFaults::Delivery::twice } },
        .completionErrors = { { { "SimDevice", std::string(spawnSelector) }, RtError("com.apple.CoreSimulator.SimError", 1, "refused") } } });
    const auto both = failureAs<SimulatorHostError>(CoreDevice::spawn(device, "/usr/bin/killall", { "SpringBoard" }));
    ASSERT_TRUE(both);
    EXPECT_EQ(detailsOf(*both), "Failed to spawn /usr/bin/killall in simulator.");
    // The spawn went ahead although its completion reported an error, so the count rises from 1 to
    // 2. It is polled because the task ended with the error and did not wait for the program.
    EXPECT_TRUE(spinUntil([&] { return runtimeStatus(device).at("restarts") == JSON { { "SpringBoard", 2 } }; }));
    // Lets the repeated completion arrive while the test is still watching; a second resumption of
    // the finished task would show up here.
    test::drainEvents();
    ObjectRuntime::setFaults({});

    awaitTask(CoreDevice::shutdown(device));
    // The selector exists and the faults are cleared, so this refusal comes from the framework
    // itself, because the device is not running.
    const auto notRunning = failureAs<SimulatorHostError>(CoreDevice::spawn(device, "/usr/bin/killall", { "SpringBoard" }));
    ASSERT_TRUE(notRunning);
    EXPECT_EQ(domainOf(*notRunning), "com.apple.CoreSimulator.SimError");
}

TEST_F(CoreDeviceTest, EverySettingNamesItsMissingSelectorAndItsRefusalAndReachesTheRuntime)
{
    const CoreDevice device = booted();
    struct Row {
        std::string selector;
        // Throws straight away on failure; unlike boot or spawn there is no task to await.
        std::function<void()> operation;
        std::string refusal;
        // The preference domain and the values it holds afterwards.
        std::string domain;
        // Only the keys named here are compared. A null value means that the key must be absent or
        // null, as in the row that clears the status bar.
        JSON stored;
    };
    // Several settings are stored as numbers that differ from their argument: true becomes 2 for
    // Increase Contrast, and the largest content size becomes 12.
    const std::vector<Row> table = {
        { "setUIInterfaceStyle:error:", [&] { device.setAppearance(Appearance::dark); }, "Failed to set simulator appearance to dark",
            "com.apple.uikitservices.userInterfaceStyleMode", { { "UserInterfaceStyleMode", 2 } } },
        { "setIncreaseContrastEnabled:error:", [&] { device.setIncreaseContrastEnabled(true); },
            "Failed to set simulator Increase Contrast to true.", "com.apple.Accessibility", { { "IncreaseContrast", 2 } } },
        { "setContentSizeCategory:error:", [&] { device.setContentSizeCategory(ContentSizeCategory::accessibilityExtraExtraExtraLarge); },
            "Failed to set simulator content size category to AX 5.", "com.apple.UIKit", { { "ContentSizeCategory", 12 } } },
        { "setLocationWithLatitude:andLongitude:error:", [&] { device.setLocation(52.5, 13.25); }, "Failed to set simulator location.",
            "com.apple.locationd", { { "Latitude", 52.5 }, { "Longitude", 13.25 } } },
        { "setHardwareKeyboardEnabled:keyboardType:error:", [&] { device.setHardwareKeyboardEnabled(false); },
            "Failed to set simulator hardware keyboard state to false.", "com.apple.Preferences",
            { { "HardwareKeyboardEnabled", false }, { "HardwareKeyboardType", 0 } } },
        { "setKeyboardLanguage:error:", [&] { device.setKeyboardLanguage("de_DE"); }, "Failed to set simulator keyboard language to de_DE.",
            "com.apple.Preferences", { { "KeyboardLanguage", "de_DE" } } },
        { "clearStatusBarOverrides:error:", [&] { device.clearStatusBarOverrides(); }, "Failed to clear simulator status bar overrides.",
            "com.apple.springboard.statusBarOverrides", { { "timeString", nullptr } } },
        { "overrideStatusBarTimeString:error:", [&] { device.overrideStatusBarTime("9:41"); }, "Failed to override simulator status bar time.",
            "com.apple.springboard.statusBarOverrides", { { "timeString", "9:41" } } },
        { "overrideStatusBarDataNetworkType:error:", [&] { device.overrideStatusBarDataNetworkType(11); },
            "Failed to override simulator status bar data network type.", "com.apple.springboard.statusBarOverrides", { { "dataNetworkType", 11 } } },
        { "overrideStatusBarWiFiMode:bars:error:", [&] { device.overrideStatusBarWiFi(3, 2); },
            "Failed to override simulator status bar Wi-Fi mode.", "com.apple.springboard.statusBarOverrides",
            { { "wiFi", { { "mode", 3 }, { "bars", 2 } } } } },
        { "overrideStatusBarCellularMode:operatorName:bars:error:", [&] { device.overrideStatusBarCellular(3, "Vorlix", 4); },
            "Failed to override simulator status bar cellular mode.", "com.apple.springboard.statusBarOverrides",
            { { "cellular", { { "mode", 3 }, { "operatorName", "Vorlix" }, { "bars", 4 } } } } },
        { "overrideStatusBarBatteryState:batteryLevel:showNotCharging:error:", [&] { device.overrideStatusBarBattery(1, 80, true); },
            "Failed to override simulator status bar battery state.", "com.apple.springboard.statusBarOverrides",
            { { "battery", { { "state", 1 }, { "level", 80 }, { "showNotCharging", true } } } } },
    };
    // Turns a throwing call into a value, with nullopt for success. Other exception types pass
    // through and fail the test.
    auto failure = [](const std::function<void()>& operation) -> std::optional<SimulatorHostError> {
        try {
            operation();
        } catch (const SimulatorHostError& error) {
            return error;
        }
        return std::nullopt;
    };
    // Each row goes through three rounds with the same operation: selector missing, call refused,
    // call accepted. The accepted one comes last, as its values are what the checks after the loop
    // read.
    for (const Row& row : table) {
        SCOPED_TRACE(row.selector);
        ObjectRuntime::setFaults({ .removedSelectors = { { "SimDevice", row.selector } } });
        ObjectRuntime::recordSends();
        const auto missing = failure(row.operation);
        ASSERT_TRUE(missing);
        EXPECT_EQ(missing->cause(), Cause::incompatibleFramework);
        EXPECT_EQ(detailsOf(*missing), "SimDevice " + row.selector + " selector missing");
        // The wrapper has to check for the selector first: the send must not even be tried.
        EXPECT_EQ(std::ranges::count(ObjectRuntime::sends(), row.selector, &RtSend::selector), 0);

        // Replaces the removal from the round before, so the selector is back and answers with an
        // error instead.
        ObjectRuntime::setFaults({ .calls = { { .className = "SimDevice", .selector = row.selector, .answer = RuntimeFaults::Answer::errorOut,
                                       .error = RtError("com.apple.CoreSimulator.SimError", 3, "refused") } } });
        const auto refused = failure(row.operation);
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->cause(), Cause::failedToPrepareSimulator);
        EXPECT_EQ(detailsOf(*refused), row.refusal);
        EXPECT_EQ(refused->underlyingError()->errorCode, 3);

        ObjectRuntime::setFaults({});
        EXPECT_FALSE(failure(row.operation));
        // The value is looked up twice, in the stored preferences and in the running process,
        // since a setting could be saved without reaching the runtime or the other way round.
        const JSON stored = store().preferences(device.id().rawValue, row.domain);
        const JSON pushed = runtimeStatus(device).at("settings").at(row.domain);
        for (const auto& [key, value] : row.stored.items()) {
            EXPECT_EQ(stored.value(key, JSON()), value) << key;
            EXPECT_EQ(pushed.value(key, JSON()), value) << key;
        }
    }
    // Reads the settings back through the wrapper, so setter and getter must agree on the same
    // numbers.
    EXPECT_EQ(device.appearance(), Appearance::dark);
    EXPECT_TRUE(device.isIncreaseContrastEnabled());
    EXPECT_EQ(device.contentSizeCategory(), ContentSizeCategory::accessibilityExtraExtraExtraLarge);
    device.setContentSizeCategory(ContentSizeCategory::extraSmall);
    // The smallest category is 1 and the largest 12, which makes 0 and 13 below the first numbers
    // outside on either side.
    EXPECT_EQ(store().preferences(device.id().rawValue, "com.apple.UIKit").at("ContentSizeCategory"), 1);

    // Answers out of range, as a framework with other numbers would give them.
    struct Answer {
        std::string domain;
        std::string key;
        int value;
        std::function<void()> read;
        std::string details;
    };
    const std::vector<Answer> answers = {
        { "com.apple.Accessibility", "IncreaseContrast", 0, [&] { (void)device.isIncreaseContrastEnabled(); },
            "Unsupported simulator Increase Contrast mode: 0" },
        { "com.apple.UIKit", "ContentSizeCategory", 0, [&] { (void)device.contentSizeCategory(); },
            "Unsupported simulator content size category: 0" },
        { "com.apple.UIKit", "ContentSizeCategory", 13, [&] { (void)device.contentSizeCategory(); },
            "Unsupported simulator content size category: 13" },
    };
    for (const Answer& answer : answers) {
        SCOPED_TRACE(answer.details);
        // Written to the store directly, because the wrapper's setters take enumerators and could
        // not produce these numbers.
        store().setPreferences(device.id().rawValue, answer.domain, { { answer.key, answer.value } });
        const auto failed = failure(answer.read);
        ASSERT_TRUE(failed);
        EXPECT_EQ(failed->cause(), Cause::failedToPrepareSimulator);
        EXPECT_EQ(detailsOf(*failed), answer.details);
        // There is an underlying error but no domain: the wrapper raised it while decoding, not
        // the framework.
        EXPECT_EQ(failed->underlyingError()->errorDomain, std::nullopt);
    }
    // Only 2 reads as dark. Other numbers give light and no error, unlike the two settings above,
    // which reject what they do not know.
    for (const int style : { 0, 1, 3 }) {
        store().setPreferences(device.id().rawValue, "com.apple.uikitservices.userInterfaceStyleMode", { { "UserInterfaceStyleMode", style } });
        EXPECT_EQ(device.appearance(), Appearance::light) << style;
    }

    // Settings need a running device.
    awaitTask(CoreDevice::shutdown(device));
    const auto stopped = failure([&] { device.setAppearance(Appearance::light); });
    ASSERT_TRUE(stopped);
    // The same code that a boot forgives when the device is already booted; for a setting it is
    // passed on as a failure.
    EXPECT_EQ(stopped->underlyingError()->errorCode, 405);
}

TEST_F(CoreDeviceTest, StatusBarOverridesAreClearedThenSentInOrderUpToTheFirstFailure)
{
    const CoreDevice device = booted();
    // Reduces the record to the status bar calls in the order they were sent, so that other calls
    // to the device do not disturb the comparison.
    auto sent = [] {
        std::vector<std::string> selectors;
        for (const RtSend& send : ObjectRuntime::sends())
            if (send.className == "SimDevice"
                && (send.selector.starts_with("overrideStatusBar") || send.selector == "clearStatusBarOverrides:error:"))
                selectors.push_back(send.selector);
        return selectors;
    };
    // Both the calls and their order: clearing comes first, since done later it would wipe the
    // overrides just sent. Later checks pick from this list by index, 0 for clearing and 1 for the
    // time.
    const std::vector<std::string> all = { "clearStatusBarOverrides:error:", "overrideStatusBarTimeString:error:",
        "overrideStatusBarDataNetworkType:error:", "overrideStatusBarWiFiMode:bars:error:",
        "overrideStatusBarCellularMode:operatorName:bars:error:", "overrideStatusBarBatteryState:batteryLevel:showNotCharging:error:" };

    ObjectRuntime::recordSends();
    // Only modes are given here, so the checks below show what fills the gaps: 0 bars, the
    // operator name "Carrier" and a battery level of 100.
    device.applyStatusBarOverrides(StatusBarOverrides::make({ .dataNetworkType = StatusBarOverrides::DataNetworkType::wifi,
        .timeString = "9:41", .wiFiMode = StatusBarOverrides::WiFiMode::active, .cellularMode = StatusBarOverrides::CellularMode::active,
        .batteryState = StatusBarOverrides::BatteryState::charging }));
    EXPECT_EQ(sent(), all);
    const JSON bar = runtimeStatus(device).at("settings").at("com.apple.springboard.statusBarOverrides");
    EXPECT_EQ(bar.at("wiFi"), (JSON { { "mode", 3 }, { "bars", 0 } }));
    EXPECT_EQ(bar.at("cellular"), (JSON { { "mode", 3 }, { "operatorName", "Carrier" }, { "bars", 0 } }));
    EXPECT_EQ(bar.at("battery"), (JSON { { "state", 1 }, { "level", 100 }, { "showNotCharging", false } }));

    // Nothing to override: only cleared; bars without a mode are not sent.
    ObjectRuntime::recordSends();
    // Sets the fields directly and leaves the modes empty. A bar count or a battery level needs
    // its mode before it is sent, so clearing remains the only call.
    StatusBarOverrides barsOnly;
    barsOnly.wiFiBarsRawValue = 3;
    barsOnly.batteryLevelRawValue = 50;
    device.applyStatusBarOverrides(barsOnly);
    EXPECT_EQ(sent(), std::vector<std::string> { all[0] });
    // The wiFi entry stored by the first round must be gone too, which shows that the clearing
    // took effect.
    EXPECT_FALSE(store().preferences(device.id().rawValue, "com.apple.springboard.statusBarOverrides").contains("wiFi"));

    // The time refused: nothing after it is sent, the clearing stays.
    ObjectRuntime::setFaults({ .calls = { { .className = "SimDevice", .selector = all[1], .answer = RuntimeFaults::Answer::errorOut,
                                   .error = RtError("com.apple.CoreSimulator.SimError", 3, "refused") } } });
    ObjectRuntime::recordSends();
    try {
        device.applyStatusBarOverrides(StatusBarOverrides::standard("10:00"));
        // Reached only if nothing was thrown; without it a swallowed refusal would pass unnoticed.
        ADD_FAILURE() << "the refusal was not thrown";
    } catch (const SimulatorHostError& error) {
        EXPECT_EQ(detailsOf(error), "Failed to override simulator status bar time.");
    }
    // The time is the second call of the sequence, so the list ends there. The clearing is not
    // undone.
    EXPECT_EQ(sent(), (std::vector<std::string> { all[0], all[1] }));
}

TEST_F(CoreDeviceTest, IsPresentOnDiskNeedsTheRecordAndThenTheDataFolder)
{
    const CoreDevice device = create("Disk");
    const fs::path folder = sandbox.deviceSet() / device.id().description();
    // With the framework's "devicePath" present the answer must be the same folder that the
    // fallback builds further down.
    EXPECT_EQ(device.devicePath(sandbox.deviceSet()), folder);
    EXPECT_TRUE(device.isPresentOnDisk(sandbox.deviceSet()));

    // Without "devicePath" the folder is the set's plus the upper-case UDID.
    ObjectRuntime::setFaults({ .keys = { { .className = "SimDevice", .key = "devicePath" } } });
    EXPECT_EQ(device.devicePath(sandbox.deviceSet()), sandbox.deviceSet() / device.id().description());
    EXPECT_TRUE(device.isPresentOnDisk(sandbox.deviceSet()));
    // The fallback depends on the set folder passed in: under the sandbox's root there is no
    // folder with this UDID.
    EXPECT_FALSE(device.isPresentOnDisk(sandbox.root()));
    ObjectRuntime::setFaults({});

    // Takes away the data folder alone and keeps the record, then the other way round; each half
    // missing on its own is enough for false.
    fs::rename(folder / "data", folder / "moved");
    EXPECT_FALSE(device.isPresentOnDisk(sandbox.deviceSet()));
    fs::rename(folder / "moved", folder / "data");
    fs::remove(folder / "device.plist");
    // Makes sure the data folder is back, so the answer below can only be due to the missing
    // record.
    EXPECT_TRUE(fs::exists(folder / "data"));
    EXPECT_FALSE(device.isPresentOnDisk(sandbox.deviceSet()));
}

TEST_F(CoreDeviceTest, WrappersNeedAUUIDAndReadFallbacksForMissingValues)
{
    const auto deviceClass = ObjectRuntime::classNamed("SimDevice");
    EXPECT_FALSE(CoreDevice::make(ObjectRuntime::makeInstance(deviceClass)));
    // A text that does not parse as a UUID is treated like a missing one, for devices as well as
    // for pairs.
    EXPECT_FALSE(CoreDevice::make(ObjectRuntime::makeInstance(deviceClass, { { "UDID", "not a uuid" } })));
    EXPECT_FALSE(CoreDevicePair::make(ObjectRuntime::makeInstance(ObjectRuntime::classNamed("SimDevicePair"), { { "UUID", "x" } })));

    const CoreDevice device = create("Values");
    struct Row {
        // nullopt makes the key read as missing, which counts as shut down. A number without a
        // known state, such as 5, gives unknown instead.
        std::optional<RtValue> state;
        Device::State expected;
    };
    for (const Row& row : { Row { std::nullopt, Device::State::shutdown }, Row { RtValue(std::uint64_t(5)), Device::State::unknown },
             Row { RtValue(std::uint64_t(2)), Device::State::booting } }) {
        ObjectRuntime::setFaults({ .keys = { { .className = "SimDevice", .key = "state", .value = row.state } } });
        EXPECT_EQ(device.state(), row.expected);
    }
    ObjectRuntime::setFaults({ .keys = { { .className = "SimDevice", .key = "name" } } });
    // The fallback is a fixed text, so callers have a name to show in either case.
    EXPECT_EQ(device.name(), "Unknown");
    // A type without an identifier: no type and scale 1, though it answers mainScreenScale.
    ObjectRuntime::setFaults({ .keys = { { .className = "SimDeviceType", .key = "identifier" } } });
    EXPECT_FALSE(device.deviceType());
    // The same kind of device reports a scale of 3 when its type can be read, so 1 is clearly the
    // fallback.
    EXPECT_EQ(device.mainScreenScale(), 1.0);

    ObjectRuntime::setFaults({ .removedSelectors = { { "SimDevice", std::string(bootSelector) },
                                   { "SimDevice", "shutdownAsyncWithCompletionQueue:completionHandler:" }, { "SimDevice", std::string(spawnSelector) } } });
    // The device is shut down, yet the complaint is about the selector: it is checked before the
    // framework gets to judge the device's state.
    const auto boot = failureAs<SimulatorHostError>(CoreDevice::boot(device, {}));
    const auto shutdown = failureAs<SimulatorHostError>(CoreDevice::shutdown(device));
    const auto spawn = failureAs<SimulatorHostError>(CoreDevice::spawn(device, "/usr/bin/killall", {}));
    ASSERT_TRUE(boot && shutdown && spawn);
    EXPECT_EQ(detailsOf(*boot), "SimDevice boot selector missing");
    EXPECT_EQ(detailsOf(*shutdown), "SimDevice shutdown selector missing");
    // Spawning names the full selector in its message, while boot and shutdown use a short word.
    EXPECT_EQ(detailsOf(*spawn), "SimDevice " + std::string(spawnSelector) + " selector missing");
}

} // namespace
} // namespace vorlix
