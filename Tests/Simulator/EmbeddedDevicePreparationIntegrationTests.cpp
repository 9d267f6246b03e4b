/*
 * Checks how EmbeddedDevicePool boots, prepares, reuses and pairs simulator devices, and how the
 * pasteboard and location registries follow a loan from start to end. The fixture points the
 * device set at a sandbox, and its helpers borrow a device, boot it and read back what the
 * device's runtime reports. Tests then inject faults through ObjectRuntime, run one pool or
 * registry operation, and judge it by recorded sends, process restart counts, files in the
 * device's data folder and the error's cause and details. Timed behaviour runs on the sandbox
 * clock, which tests advance by hand, so a step often has to wait for a pending alarm before
 * moving time. A loan is identified by the device id together with its borrowToken, and many cases
 * change just the token to play a different borrower.
 */
#include "Base/Async/Event.h"
#include "Base/Core/OwnLibrary.h"
#include "Base/Logging/Logger.h"
#include "Base/Settings/UserDefaults.h"
#include "Platform/ObjectRuntime/ObjectRuntime.h"
#include "Simulator/Models/DeveloperDirectory.h"
#include "Simulator/PrivateSimulatorBridge/CoreDevicePair.h"
#include "Simulator/PrivateSimulatorBridge/CoreSimulatorActor.h"
#include "Simulator/SimulatorHosting/CrashReporterDialogSuppressor.h"
#include "Simulator/SimulatorHosting/EmbeddedDevicePool.h"
#include "Simulator/SimulatorHosting/HostKeyboardLanguage.h"
#include "Simulator/SimulatorHosting/LocationUpdateRegistry.h"
#include "Simulator/SimulatorHosting/PhoneOverrides.h"
#include "Simulator/SimulatorHosting/WatchOverrides.h"
#include "StandIns/SimRuntime/RuntimeControl.h"
#include "StandIns/XcodeTools/PropertyListWriter.h"
#include "Support/AwaitTask.h"
#include "Support/FakeLocaled.h"
#include "Support/Files.h"
#include "Support/SecretServiceHarness.h"
#include "Support/SimulatorSandbox/SimulatorSandbox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>

#include <QTemporaryDir>

namespace vorlix {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::awaitTask;
using test::failureAs;
using test::spinUntil;
using Cause = SimulatorHostError::Case;
using Family = Device::Family;


// Running takes a Task<>, so this wraps a task with a result and drops the value. An exception
// still passes through the co_await and reaches whoever drives the wrapper.
template<typename T>
Task<> discard(Task<T> task)
{
    co_await std::move(task);
}

// A task left running while the test moves the clock.
struct Running {
    // The driver's initialiser reads state, and members are initialised in declaration order, so
    // state has to stay declared before driver.
    explicit Running(Task<> task) : state(std::make_shared<test::detail::AwaitState<void>>()), driver(test::detail::driveTask<void>(state, std::move(task))) { }
    // Turns true for a task that failed as well as for one that succeeded; state->error holds the
    // exception and tells the two apart.
    bool done() const { return state->done; }
    std::shared_ptr<test::detail::AwaitState<void>> state;
    Task<> driver;
};

// Gives each test its own sandbox and pool and restores the process-wide settings it changes.
// Tests work through borrow and bootedDevice and then observe the device from outside with status,
// restarts and sent.
class EmbeddedDevicePreparationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The value is copied into a string at once, because the pointer from getenv may no longer
        // be valid after the setenv below.
        const char* previous = std::getenv(std::string(CoreDeviceSet::pathVariable).c_str());
        savedSetPath = previous ? std::optional<std::string>(previous) : std::nullopt;
        ::setenv(std::string(CoreDeviceSet::pathVariable).c_str(), sandbox.deviceSet().c_str(), 1);
        // The largest case holds three loans at the same time, the watch and phone of the pairing
        // fixture plus a second watch, so the budget has to allow three. With less, borrow would
        // throw.
        SimulatorBudget::Setting::write(SimulatorBudget::fixed(3), *UserDefaults::standard());
        // sent() counts from this record, so recording has to be on before a test borrows its
        // first device.
        ObjectRuntime::recordSends();
        awaitTask(DeveloperDirectory::developerDirectoryPath(true));
    }

    void TearDown() override
    {
        // Faults are set for the whole process, not for one pool, so they have to go before the
        // next test starts and before the work below runs.
        ObjectRuntime::setFaults({});
        // Crash dialog holds taken by this test's boots run out here, and draining the events lets
        // their follow-up run while sandbox and pool still exist. gtest calls TearDown before it
        // destroys the fixture.
        sandbox.clock().advance(CrashReporterDialogSuppressor::holdDuration);
        test::drainEvents();
        // A variable that was not set before is unset again instead of being left as an empty
        // string, which getenv would report as present.
        if (savedSetPath)
            ::setenv(std::string(CoreDeviceSet::pathVariable).c_str(), savedSetPath->c_str(), 1);
        else
            ::unsetenv(std::string(CoreDeviceSet::pathVariable).c_str());
    }

    // Borrows any device of the family, with no name or runtime asked for. A result without a
    // device becomes an exception because the ASSERT macros cannot be used in a function that
    // returns a value; gtest reports the exception as a failure of the test.
    Device borrow(Family family = Family::iphone)
    {
        const DeviceBorrowResult result = awaitTask(pool.borrowDevice(DeviceRequest { .name = {}, .deviceFamily = family, .runtime = {}, .shouldPrioritize = false }));
        if (!result.device())
            throw std::runtime_error("the borrow was limited by the budget");
        return *result.device();
    }
    Device bootedDevice(Family family = Family::iphone)
    {
        const Device device = borrow(family);
        // A new device holds the crash dialog off for a while on the clock; let that pass.
        Running boot(discard(pool.bootDevice(device, BootOptions::defaultOptions())));
        // The clock has to move inside the predicate: the boot runs as a separate task, and
        // nothing else advances time while this waits. EXPECT is used because the function returns
        // a value.
        EXPECT_TRUE(spinUntil([&] {
            sandbox.clock().advance(CrashReporterDialogSuppressor::holdDuration);
            return boot.done();
        }));
        return device;
    }
    // Looks the device up through the pool with the loan's own value, so it also serves for a
    // borrowed device that has not been booted.
    CoreDevice core(const Device& device) { return awaitTask(pool.coreDevice(device)); }
    fs::path data(const Device& device) { return pool.dataDirectory(core(device)); }

    // Asks the device's running runtime process directly, past the pool, so tests see what arrived
    // there and not what the pool believes. Without a connection or an answer the result is an
    // empty JSON value.
    JSON status(const Device& device)
    {
        const auto connection = standin::runtimecontrol::Connection::open(device.id.rawValue, 5s);
        return connection ? connection->request({ { "type", "status" } }, 5s).value_or(JSON()) : JSON();
    }
    // A process that is not listed counts as never restarted, so a test can compare with 0 without
    // a prior restart.
    int restarts(const Device& device, const std::string& process) { return status(device)["restarts"].value(process, 0); }

    // Counts recorded sends whose class and selector both match exactly. The count covers every
    // device of the test, so a test that has already caused such sends compares with an earlier
    // count instead of a fixed number.
    static std::size_t sent(std::string_view className, std::string_view selector)
    {
        return std::ranges::count(ObjectRuntime::sends(), RtSend { std::string(className), std::string(selector) });
    }

    // Members are destroyed in reverse order, so the pool goes first and the sandbox, with its
    // clock and device set, outlives it. Keep the sandbox declared first.
    test::SimulatorSandbox sandbox;
    // Empty when the variable was not set at all, which TearDown treats differently from an empty
    // value.
    std::optional<std::string> savedSetPath;
    EmbeddedDevicePool pool;
};

TEST_F(EmbeddedDevicePreparationTest, ABootedDeviceIsVerifiedAtOnceWithoutSleepingOrCallingBack)
{
    const Device device = bootedDevice();
    int calls = 0;
    // The clock never moves: a sleep would never end.
    awaitTask(pool.verifyBootCompletion(device, [&] { ++calls; }), 5s);
    EXPECT_EQ(calls, 0);
    // A pending alarm would mean that a sleep had been started and left behind.
    EXPECT_EQ(sandbox.clock().pendingAlarmCount(), 0u);
}

TEST_F(EmbeddedDevicePreparationTest, ASlowBootIsPolledEveryHalfSecondAndReportedOnceAfterAMinute)
{
    // The two boots lie on either side of the one-minute limit: 30 seconds must end without a
    // callback, 90 seconds must bring exactly one.
    for (const auto& [seconds, expectedCalls] : { std::pair { 30, 0 }, std::pair { 90, 1 } }) {
        SCOPED_TRACE(seconds);
        sandbox.setBootDuration("iOS 18.2", seconds);
        const Device device = borrow();
        // Returning and borrowing again gives a device that is not new. A new one would put its
        // crash dialog hold on the same clock, and that extra alarm would falsify the alarm counts
        // the loop below relies on.
        awaitTask(pool.returnDevice(device));
        const Device reused = borrow();
        ASSERT_FALSE(reused.isNew);
        Running boot(discard(pool.bootDevice(reused, BootOptions::defaultOptions())));
        // The boot must have set its alarm before the start time is read and the verification
        // begins, so that both count from the same clock reading.
        ASSERT_TRUE(spinUntil([&] { return sandbox.clock().pendingAlarmCount() > 0; }));
        int calls = 0;
        double calledAt = -1;
        double elapsed = 0;
        const Date start = sandbox.clock().wallNow();
        // The callback notes the clock time as well as the count, so the test can tell when the
        // slow boot was reported and not just that it was.
        Running verify(discard(pool.verifyBootCompletion(reused, [&] {
            ++calls;
            calledAt = sandbox.clock().wallNow().timeIntervalSince(start);
        })));
        // Each half second: the boot's own alarm and the poll's.
        for (; elapsed < seconds + 1 && !verify.done(); elapsed += 0.5) {
            // Time may move only once both sleepers have set their alarms, two while the boot runs
            // and one after it. Advancing earlier would let half a second pass before the poll's
            // sleep began, and every later poll would come late.
            ASSERT_TRUE(spinUntil([&] { return sandbox.clock().pendingAlarmCount() >= (boot.done() ? 1u : 2u) || verify.done(); }));
            sandbox.clock().advance(500ms);
            test::drainEvents();
            // After this step the clock stands at elapsed + 0.5. For a 30-second boot the last
            // check is therefore at 29.5; the step that reaches 30 is left out because
            // verification may end there.
            if (elapsed + 0.5 < seconds) {
                EXPECT_FALSE(verify.done()) << elapsed;
            }
        }
        ASSERT_TRUE(spinUntil([&] { return verify.done(); }));
        EXPECT_FALSE(verify.state->error);
        EXPECT_EQ(calls, expectedCalls);
        if (expectedCalls) {
            // Polls fall on 60.0 and then 60.5, and the report comes with the second, so exactly
            // one minute does not yet count as slow. Multiples of one half are exact in binary,
            // which is why a plain equality works.
            EXPECT_EQ(calledAt, 60.5);
        }
        // The loan has to be over before the next round sets another boot duration and borrows
        // again.
        awaitTask(pool.returnDevice(reused));
        ASSERT_TRUE(spinUntil([&] { return pool.borrowedDeviceRecords().empty(); }));
    }
}

TEST_F(EmbeddedDevicePreparationTest, VerificationFailsWithoutABootStatusAndOnCancellationDuringTheSleep)
{
    const Device device = bootedDevice();
    // A fault on a key without a value makes the key itself unavailable, which is reported as a
    // failure and not polled again as if the boot were still going on.
    ObjectRuntime::setFaults({ .keys = { { .className = "SimDevice", .key = "bootStatus" } } });
    const auto missing = failureAs<SimulatorHostError>(pool.verifyBootCompletion(device));
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->cause(), Cause::failedToBootSimulator);
    EXPECT_EQ(test::detailsOf(*missing), "Missing SimDevice.bootStatus while verifying boot completion.");

    // A status that is not terminal keeps it polling until the stop.
    ObjectRuntime::setFaults({ .keys = { { .className = "SimDeviceBootInfo", .key = "isTerminalStatus", .value = RtValue(false) } } });
    std::stop_source stop;
    Running verify(discard(pool.verifyBootCompletion(device, {}, stop.get_token())));
    // Exactly one alarm, the poll's, is expected in each round. Advancing by half a second ends
    // that sleep, and the next round shows that a new one has followed.
    for (int poll = 0; poll < 4; ++poll) {
        ASSERT_TRUE(spinUntil([&] { return sandbox.clock().pendingAlarmCount() == 1; }));
        sandbox.clock().advance(500ms);
        test::drainEvents();
    }
    // Waiting for the fifth sleep to be pending makes sure the stop request arrives during a sleep
    // and not during a status check.
    ASSERT_TRUE(spinUntil([&] { return sandbox.clock().pendingAlarmCount() == 1; }));
    EXPECT_FALSE(verify.done());
    stop.request_stop();
    // The clock is not advanced after the stop, so the sleep has to end through the stop token
    // alone.
    ASSERT_TRUE(spinUntil([&] { return verify.done(); }));
    try {
        std::rethrow_exception(verify.state->error);
    } catch (const SimulatorHostError& error) {
        EXPECT_EQ(error.cause(), Cause::cancelled);
    }

    // Another loan's value fails before any poll.
    Device stale = device;
    // The id still matches a borrowed device, so the token is all that can make this value fail.
    stale.borrowToken = UUID::random();
    const auto other = failureAs<SimulatorHostError>(pool.verifyBootCompletion(stale));
    ASSERT_TRUE(other);
    EXPECT_EQ(other->cause(), Cause::deviceBorrowedByAnotherWindow);
}

TEST_F(EmbeddedDevicePreparationTest, AReusedDeviceIsShutDownBeforeItsLayoutIsResetAndANewOneIsUntouched)
{
    const Device fresh = borrow();
    EXPECT_TRUE(fresh.isNew);
    // The data folder exists for a device that has not been booted yet, and the missing layout
    // file below shows that borrowing a new device does not write one.
    const fs::path folder = data(fresh);
    EXPECT_FALSE(fs::exists(PhoneOverrides::iconStateFile(folder)));

    awaitTask(pool.bootDevice(fresh, BootOptions::defaultOptions()), 60s);
    // The layout written next names this app, so the reset has an app to take off the home screen.
    test::writeFile(folder / "Containers/Bundle/Application/U1/Demo.app/Info.plist", propertyListXML(JSON { { "CFBundleIdentifier", "com.example.demo" } }));
    test::writeFile(PhoneOverrides::iconStateFile(folder), propertyListXML(JSON { { "iconLists", { { "com.example.demo" } } } }));
    // This handle shows the device's current state on each call: the same object reports booted
    // here and not booted after prepareForReuse.
    const CoreDevice running = core(fresh);
    ASSERT_TRUE(running.isBooted());

    // A shutdown that fails leaves the layout as it was.
    ObjectRuntime::setFaults({ .completionErrors = { { { "SimDevice", "shutdownAsyncWithCompletionQueue:completionHandler:" },
                                   RtError("com.apple.CoreSimulator.SimError", 164, "The device would not shut down.") } } });
    EXPECT_TRUE(failureAs<SimulatorHostError>(pool.prepareForReuse(running)));
    // The file is compared by its parsed content, so the check does not depend on how the property
    // list is written to disk.
    EXPECT_EQ(test::SimulatorSandbox::readWithPlistutil(PhoneOverrides::iconStateFile(folder)), (JSON { { "iconLists", { { "com.example.demo" } } } }));

    ObjectRuntime::setFaults({});
    awaitTask(pool.prepareForReuse(running), 30s);
    EXPECT_FALSE(running.isBooted());
    // The one page stays but is emptied, and the app that was on it moves to the ignored list.
    EXPECT_EQ(test::SimulatorSandbox::readWithPlistutil(PhoneOverrides::iconStateFile(folder)),
        (JSON { { "iconLists", { JSON::array() } }, { "ignored", { "com.example.demo" } } }));
}

TEST_F(EmbeddedDevicePreparationTest, AWatchFaceIsReplacedOnceEvenWhenTheKeyboardStepsFail)
{
    const Device watch = bootedDevice(Family::watch);
    const fs::path folder = data(watch);
    const fs::path face = folder / "Library/NanoTimeKit/CollectionStores/GlobalStores/LibraryFaces/Faces/F1/face.json";
    // The face starts as the unedited document, the state in which preparation replaces it.
    test::writeFile(face, test::uneditedWatchFace);
    // The selection names F1, the folder of the face written above, and ends in a newline as part
    // of the file's content.
    test::writeFile(folder / "Library/NanoTimeKit/Backups/selectedFace", "F1\n");

    // No language from either source, and a keyboard the device refuses.
    HostKeyboardLanguage::InputMethod noInputMethod([] { return HostKeyboardLanguage::Languages(); });
    HostKeyboardLanguage::LocaledBus noLocaled(QStringLiteral("unix:path=/nonexistent/bus"));
    // This makes the second keyboard step fail as well, so the face step is tested with both
    // keyboard steps failing.
    ObjectRuntime::setFaults({ .calls = { { .className = "SimDevice", .selector = "setHardwareKeyboardEnabled:keyboardType:error:",
                                   .answer = RuntimeFaults::Answer::errorOut } } });
    // The keyboard failures must not come out of bootAndPrepare: the await has to succeed, and the
    // face must still have been replaced.
    awaitTask(pool.bootAndPrepare(watch, {}, true), 30s);
    EXPECT_EQ(test::readFile(face), WatchOverrides::defaultFaceDocument());
    EXPECT_EQ(restarts(watch, "nanotimekitd"), 1);

    // A second run finds the replaced face and leaves it, so the count stays at 1; replacing it
    // again would bring a second restart of nanotimekitd.
    awaitTask(pool.bootAndPrepare(watch, {}, true), 30s);
    EXPECT_EQ(restarts(watch, "nanotimekitd"), 1);
    EXPECT_EQ(restarts(watch, "SpringBoard"), 0);
}

TEST_F(EmbeddedDevicePreparationTest, AnIPhoneIsPreparedWithoutTouchingAFaceStore)
{
    const Device phone = bootedDevice();
    const fs::path face = data(phone) / "Library/NanoTimeKit/CollectionStores/GlobalStores/LibraryFaces/Faces/F1/face.json";
    // The face is planted on a phone on purpose. Without a file there, a watch step run by mistake
    // would find nothing to change and the test could not notice it.
    test::writeFile(face, test::uneditedWatchFace);
    awaitTask(pool.bootAndPrepare(phone), 30s);
    EXPECT_EQ(test::readFile(face), test::uneditedWatchFace);
    EXPECT_EQ(restarts(phone, "nanotimekitd"), 0);
}

TEST_F(EmbeddedDevicePreparationTest, TheKeyboardLanguageIsTheFirstNonEmptyEntryOfTheFirstSourceThatHasOne)
{
    // One row gives what each source answers and the language that must reach the device. For the
    // first row, the input method lists an empty entry and then "de", so "de" wins and localed's
    // "us" is not used.
    struct Case {
        HostKeyboardLanguage::Languages inputMethod;
        std::optional<QString> localed; // none: no localed on the bus
        std::optional<std::string> expected;
    };
    // The third row shows how localed's text is split: ",gb,de" holds an empty entry, then "gb",
    // then "de", and the first that is not empty is "gb". The fifth row has entries in both
    // sources, all of them empty, and so counts as no language.
    const Case cases[] = {
        { std::vector<std::string> { "", "de" }, QStringLiteral("us"), "de" },
        { std::vector<std::string> { "fr", "en" }, std::nullopt, "fr" },
        // The input method has nothing: localed's first layout that is not empty.
        { std::nullopt, QStringLiteral(",gb,de"), "gb" },
        { std::vector<std::string> { "" }, QStringLiteral("se"), "se" },
        { std::vector<std::string> { "", "" }, QStringLiteral(","), std::nullopt },
        { std::nullopt, std::nullopt, std::nullopt },
    };
    const Device phone = bootedDevice();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected.value_or("none"));
        // Each case gets a bus of its own, so a localed from an earlier row cannot answer a later
        // one.
        auto bus = test::SecretServiceHarness::start(test::SecretServiceHarness::Service::Absent);
        // Left empty for rows without localed: the bus is then there but has no localed on it,
        // which differs from a localed that offers only empty layouts.
        std::optional<test::FakeLocaled> localed;
        if (c.localed) {
            localed.emplace(bus->busAddress(), *c.localed);
            ASSERT_TRUE(localed->isReady());
        }
        // The overrides are objects that apply while they live. They are declared after the bus
        // and the fake service, so they end first in each round.
        HostKeyboardLanguage::LocaledBus privateBus(bus->busAddress());
        HostKeyboardLanguage::InputMethod input([&] { return c.inputMethod; });
        if (c.expected) {
            awaitTask(pool.syncKeyboardLanguage(phone));
            const JSON settings = status(phone)["settings"];
            EXPECT_EQ(settings["com.apple.Preferences"].value("KeyboardLanguage", ""), *c.expected);
        } else {
            // Earlier rows have already set a language on this phone, so the failing rows compare
            // with the count just before the call and not with zero.
            const std::size_t setsBefore = sent("SimDevice", "setKeyboardLanguage:error:");
            const auto failure = failureAs<SimulatorHostError>(pool.syncKeyboardLanguage(phone));
            ASSERT_TRUE(failure);
            EXPECT_EQ(failure->cause(), Cause::failedToPrepareSimulator);
            EXPECT_EQ(test::detailsOf(*failure), "Failed to determine the current macOS keyboard language.");
            // The simulator is not touched.
            EXPECT_EQ(sent("SimDevice", "setKeyboardLanguage:error:"), setsBefore);
        }
    }
}

TEST_F(EmbeddedDevicePreparationTest, AShutDownDeviceFailsTheKeyboardSyncBeforeTheLanguageIsRead)
{
    // Borrowed but not booted, which is the whole point of the case.
    const Device phone = borrow();
    int reads = 0;
    // The input method would offer a usable language, so the failure can come only from the
    // device's state, and the counter shows whether it was asked at all.
    HostKeyboardLanguage::InputMethod input([&] {
        ++reads;
        return HostKeyboardLanguage::Languages(std::vector<std::string> { "en" });
    });
    const auto failure = failureAs<SimulatorHostError>(pool.syncKeyboardLanguage(phone));
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->cause(), Cause::deviceNotBooted);
    EXPECT_EQ(reads, 0);
}

TEST_F(EmbeddedDevicePreparationTest, HomeScreenEditsNeedARunningDeviceAndRestartSpringBoardWhenTheFileChanged)
{
    const Device phone = borrow();
    const fs::path layout = PhoneOverrides::iconStateFile(data(phone));
    // The edit is refused before anything is written, so the layout file must still not exist
    // afterwards.
    const auto notBooted = failureAs<SimulatorHostError>(pool.addWidget("w", "c", "k", phone));
    ASSERT_TRUE(notBooted);
    EXPECT_EQ(notBooted->cause(), Cause::deviceNotBooted);
    EXPECT_FALSE(fs::exists(layout));

    awaitTask(pool.bootDevice(phone, BootOptions::defaultOptions()), 60s);
    test::writeFile(layout, propertyListXML(JSON { { "ignored", { "com.example.a" } } }));
    // Not ignored: no restart, but remembered.
    awaitTask(pool.makeAppVisible("com.example.b", phone));
    // The file was not changed, so SpringBoard keeps running, yet the pool notes the app on the
    // loan's record.
    EXPECT_EQ(restarts(phone, "SpringBoard"), 0);
    EXPECT_EQ(pool.borrowedDeviceRecords().at(phone.id).visibleBundleIdentifier, "com.example.b");
    awaitTask(pool.makeAppVisible("com.example.a", phone));
    EXPECT_EQ(restarts(phone, "SpringBoard"), 1);
    // Taking the last app off the ignored list removes the key itself; no empty list stays behind.
    EXPECT_EQ(test::SimulatorSandbox::readWithPlistutil(layout), JSON::object());
    // Once per loan: the second call does not look again.
    test::writeFile(layout, propertyListXML(JSON { { "ignored", { "com.example.a" } } }));
    // The file again lists this app as ignored, so another look would change it and raise the
    // restart count to 2.
    awaitTask(pool.makeAppVisible("com.example.a", phone));
    EXPECT_EQ(restarts(phone, "SpringBoard"), 1);

    awaitTask(pool.addWidget("w", "c", "k", phone));
    awaitTask(pool.addWidget("w", "c", "k", phone));
    // One restart came from makeAppVisible and one from each addWidget call, so adding the same
    // widget again also restarts SpringBoard.
    EXPECT_EQ(restarts(phone, "SpringBoard"), 3);
    // Both calls used the same identifiers, and the second page still holds a single entry: the
    // widget is replaced, not added twice.
    EXPECT_EQ(test::SimulatorSandbox::readWithPlistutil(layout)["iconLists"][1].size(), 1u);
}

TEST_F(EmbeddedDevicePreparationTest, PasteboardSyncIsConnectedOncePerLoanAndSwitchedOffWhenItEnds)
{
    const Device phone = bootedDevice();
    const CoreDevice running = core(phone);
    PasteboardSyncRegistry& registry = pool.pasteboardSyncRegistry();
    // The sends are recorded under the class name with its module prefix, and sent() matches the
    // whole name.
    constexpr std::string_view interface = "SimPasteboardPlus.SimPasteboardInterface";
    const std::string initialiser = "initWithConnectingToPort:managingPasteboard:delegate:delegateQueue:";

    // The host's clipboard holds nothing here: the device's content is pulled.
    awaitTask(registry.registerDevice(phone, running));
    // Registering the same loan again must add no sends, so the counts below stay at 1 although
    // the call was made twice.
    awaitTask(registry.registerDevice(phone, running));
    EXPECT_EQ(sent(interface, initialiser), 1u);
    EXPECT_EQ(sent(interface, "enableRemoteAutosync"), 1u);
    EXPECT_EQ(sent(interface, "pull"), 1u);
    EXPECT_EQ(sent(interface, "push"), 0u);
    ASSERT_TRUE(registry.registrations().contains(phone.id));

    // Another loan's value ends nothing; a newer loan's registration switches the old one off.
    Device other = phone;
    other.borrowToken = UUID::random();
    registry.unregisterDevice(other);
    EXPECT_TRUE(registry.registrations().contains(phone.id));
    awaitTask(registry.registerDevice(other, running));
    // The disable count goes up by one at each end of a connection: 1 when the newer loan takes
    // over, 2 when that loan is unregistered, 3 after the failed first transfer.
    EXPECT_EQ(sent(interface, "disableRemoteAutosync"), 1u);
    EXPECT_EQ(registry.registrations().at(phone.id).borrowToken, other.borrowToken);
    registry.unregisterDevice(other);
    EXPECT_EQ(sent(interface, "disableRemoteAutosync"), 2u);
    EXPECT_TRUE(registry.registrations().empty());

    // A first transfer that fails switches sync off again and keeps nothing.
    ObjectRuntime::setFaults({ .removedSelectors = { { std::string(interface), "pull" } } });
    awaitTask(registry.registerDevice(phone, running));
    EXPECT_EQ(sent(interface, "disableRemoteAutosync"), 3u);
    EXPECT_TRUE(registry.registrations().empty());
    // A token left pending would make a later registration of this loan look like one already in
    // progress, and it would return without connecting.
    EXPECT_TRUE(registry.pendingBorrowTokens().empty());
}

TEST_F(EmbeddedDevicePreparationTest, APasteboardConnectionInFlightIsDroppedWhenItsLoanEnds)
{
    const Device phone = bootedDevice();
    const Device pad = bootedDevice(Family::ipad);
    // Connections wait for the test's word.
    auto release = std::make_shared<Event>();
    int connects = 0;
    // The registry is given this connector so that the test can hold a connection open at will and
    // count how often one is started.
    PasteboardSyncRegistry registry([&](CoreDevice device, RtValue pasteboard, std::stop_token stop)
                                        -> Task<std::shared_ptr<CorePasteboardInterface>> {
        ++connects;
        // Takes its own reference before suspending. The test later assigns a new event to
        // release, and a connection already waiting must keep the one it started with.
        const auto word = release;
        co_await word->wait(stop);
        co_return co_await CorePasteboardInterface::make(device, pasteboard, stop);
    });
    constexpr std::string_view interface = "SimPasteboardPlus.SimPasteboardInterface";

    // A second registration of the loan while the first connects returns at once.
    Running first(registry.registerDevice(phone, core(phone)));
    awaitTask(registry.registerDevice(phone, core(phone)));
    // The second call found the loan's token pending and started no connection of its own.
    EXPECT_EQ(connects, 1);
    EXPECT_EQ(registry.pendingBorrowTokens().at(phone.id), phone.borrowToken);
    // Another loan's value withdraws nothing; the loan's own does.
    Device stale = phone;
    stale.borrowToken = UUID::random();
    registry.unregisterDevice(stale);
    EXPECT_TRUE(registry.pendingBorrowTokens().contains(phone.id));
    registry.unregisterDevice(phone);
    EXPECT_TRUE(registry.pendingBorrowTokens().empty());
    // The connection is let through after its loan has ended. The registry must then drop the
    // result and must not switch sync on for it.
    release->set();
    ASSERT_TRUE(spinUntil([&] { return first.done(); }));
    EXPECT_TRUE(registry.registrations().empty());
    EXPECT_EQ(sent(interface, "enableRemoteAutosync"), 0u);

    // Clearing everything: the synchronised one is switched off, the connecting one dropped.
    awaitTask(registry.registerDevice(phone, core(phone)));
    // This registration finished without a new signal because the event is still set from before.
    ASSERT_TRUE(registry.registrations().contains(phone.id));
    // A fresh event that is not set makes the iPad's connection wait, so one device is
    // synchronised and the other still connecting when removeAll runs.
    release = std::make_shared<Event>();
    Running connecting(registry.registerDevice(pad, core(pad)));
    EXPECT_TRUE(registry.pendingBorrowTokens().contains(pad.id));
    registry.removeAll();
    // One switch-off, for the phone; the iPad had no sync to end yet.
    EXPECT_EQ(sent(interface, "disableRemoteAutosync"), 1u);
    EXPECT_TRUE(registry.registrations().empty());
    release->set();
    ASSERT_TRUE(spinUntil([&] { return connecting.done(); }));
    EXPECT_TRUE(registry.registrations().empty());
    // The count stays at the phone's single enable, so the iPad's late connection never went live.
    EXPECT_EQ(sent(interface, "enableRemoteAutosync"), 1u);
}

TEST_F(EmbeddedDevicePreparationTest, PasteboardInterfaceFailuresNameWhatIsMissing)
{
    const Device phone = bootedDevice();
    const CoreDevice running = core(phone);
    constexpr std::string_view interface = "SimPasteboardPlus.SimPasteboardInterface";
    constexpr std::string_view listener = "SimPasteboardPlus.SimPasteboardInterfaceListener";
    const std::string initialiser = "initWithConnectingToPort:managingPasteboard:delegate:delegateQueue:";
    // Pairs one injected fault with the cause and the exact text that make must report for it.
    struct Case {
        RuntimeFaults faults;
        Cause cause;
        std::string details;
    };
    // Two kinds of failure are kept apart. A class or selector that does not exist is an
    // incompatible framework, while a call that exists but yields no object is a failed
    // preparation; alloc appears in both forms, once removed and once answering without an object.
    const Case cases[] = {
        { { .removedClasses = { std::string(interface) } }, Cause::incompatibleFramework, "SimPasteboardPlus.SimPasteboardInterface class missing" },
        { { .removedClasses = { std::string(listener) } }, Cause::incompatibleFramework, "SimPasteboardPlus.SimPasteboardInterfaceListener class missing" },
        { { .removedSelectors = { { std::string(listener), "machServiceName" } } }, Cause::incompatibleFramework,
            "SimPasteboardInterfaceListener machServiceName selector missing" },
        { { .removedSelectors = { { std::string(interface), "alloc" } } }, Cause::incompatibleFramework,
            "SimPasteboardPlus.SimPasteboardInterface alloc selector missing" },
        { { .calls = { { .className = std::string(interface), .selector = "alloc" } } }, Cause::failedToPrepareSimulator,
            "Failed to allocate SimPasteboardPlus.SimPasteboardInterface." },
        { { .removedSelectors = { { std::string(interface), initialiser } } }, Cause::incompatibleFramework,
            "SimPasteboardInterface " + initialiser + " selector missing" },
        { { .calls = { { .className = std::string(interface), .selector = initialiser } } }, Cause::failedToPrepareSimulator,
            "Failed to initialize SimPasteboardInterface." },
        // The lookup's own failure, not a pasteboard one.
        { { .removedSelectors = { { "SimDevice", "lookup:error:" } } }, Cause::incompatibleFramework, "SimDevice lookup:error: selector missing" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.details);
        ObjectRuntime::setFaults(c.faults);
        // make is called directly, because a registry's registerDevice completes even when the
        // connection fails and would hide the error.
        const auto failure = failureAs<SimulatorHostError>(CorePasteboardInterface::make(running, CorePasteboardInterface::generalPasteboard()));
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->cause(), c.cause);
        EXPECT_EQ(test::detailsOf(*failure), c.details);
    }

    // One operation missing leaves the others serving.
    ObjectRuntime::setFaults({ .removedSelectors = { { std::string(interface), "push" } } });
    // make succeeds although push is missing: that selector is looked for when push is called, not
    // when the connection is made.
    const auto made = awaitTask(CorePasteboardInterface::make(running, CorePasteboardInterface::generalPasteboard()));
    try {
        made->push();
        // Reached only if push returns normally, which would mean the missing selector went
        // unnoticed.
        ADD_FAILURE() << "push answered";
    } catch (const SimulatorHostError& error) {
        EXPECT_EQ(test::detailsOf(error), "SimPasteboardInterface push selector missing");
    }
    EXPECT_NO_THROW(made->pull());
}


// Updates the test plays to a registry, one listener at a time.
struct ScriptedLocations {
    // Every call of the returned function opens a new stream and keeps its continuation, so
    // listeners.size() tells how often a registry has started to listen. The function captures
    // this, so the script has to be declared before the registry that uses it.
    LocationUpdateRegistry::Source source()
    {
        return [this] {
            auto [stream, continuation] = AsyncStream<LocationUpdate>::makeStream();
            listeners.push_back(continuation);
            return LocationUpdates { std::move(stream), nullptr };
        };
    }
    // Speaks to the newest listener and then drains the events, so the registry has taken the
    // update before the test looks. At least one listener must have been opened, since back()
    // needs a non-empty vector.
    void send(LocationUpdate update)
    {
        listeners.back().yield(std::move(update));
        test::drainEvents();
    }
    // Continuations of listeners that have stopped stay here too, so a test can end an old stream
    // while a newer one is in use.
    std::vector<AsyncStream<LocationUpdate>::Continuation> listeners;
};

LocationUpdate at(double latitude, double longitude)
{
    return LocationUpdate { .location = LocationUpdate::Coordinate { latitude, longitude } };
}

TEST_F(EmbeddedDevicePreparationTest, LocationsReachBootedRegisteredDevicesAndNoOthers)
{
    const Device phone = bootedDevice();
    // Borrowed but never booted, so it stands for a device that cannot take a location.
    const Device idle = borrow();
    ScriptedLocations script;
    LocationUpdateRegistry registry(script.source());
    // Reads the place from the device itself; a device that was never given one yields an empty
    // object.
    const auto location = [&](const Device& device) { return status(device)["settings"].value("com.apple.locationd", JSON::object()); };

    // Nothing known yet: a shut-down device stays registered until the first update drops it,
    // and the listener ends with it.
    registry.registerDevice(idle, core(idle));
    EXPECT_TRUE(registry.registrations().contains(idle.id));
    EXPECT_TRUE(registry.isListening());
    script.send(at(52.5, 13.4));
    EXPECT_TRUE(registry.registrations().empty());
    EXPECT_FALSE(registry.isListening());

    // Known now: replayed at once on a booted device; a shut-down one does not stay, and starts
    // no listener of its own.
    registry.registerDevice(idle, core(idle));
    EXPECT_TRUE(registry.registrations().empty());
    // Still the one listener from the first registration: the replay dropped the idle device
    // before a new one was needed.
    EXPECT_EQ(script.listeners.size(), 1u);
    registry.registerDevice(phone, core(phone));
    EXPECT_EQ(location(phone), (JSON { { "Latitude", 52.5 }, { "Longitude", 13.4 } }));
    // The idle device left no listener running, so the phone's registration opens the second one.
    ASSERT_EQ(script.listeners.size(), 2u);
    script.send(at(48.1, 11.6));
    EXPECT_EQ(location(phone), (JSON { { "Latitude", 48.1 }, { "Longitude", 11.6 } }));

    // Another loan's value removes nothing; a newer loan's registration replaces the older.
    Device stale = phone;
    stale.borrowToken = UUID::random();
    registry.unregisterDevice(stale);
    EXPECT_TRUE(registry.isListening());
    // The same device under a different token now owns the entry, so unregistering with the
    // phone's earlier value must have no effect.
    registry.registerDevice(stale, core(phone));
    registry.unregisterDevice(phone);
    EXPECT_EQ(registry.registrations().at(phone.id).borrowToken, stale.borrowToken);

    // The last one going stops the listener at once; the old listener ending later leaves a
    // new one alone.
    registry.unregisterDevice(stale);
    EXPECT_FALSE(registry.isListening());
    registry.registerDevice(phone, core(phone));
    ASSERT_EQ(script.listeners.size(), 3u);
    // Index 1 is the stream the registry has already stopped using, and index 2 is the current
    // one. Ending the old stream must not be taken for the end of the current one.
    script.listeners[1].finish();
    test::drainEvents();
    EXPECT_TRUE(registry.isListening());

    // Clearing everything keeps the last place for the next one to register.
    registry.removeAll();
    EXPECT_FALSE(registry.isListening());
    EXPECT_EQ(registry.lastKnownLocation(), (LocationUpdate::Coordinate { 48.1, 11.6 }));
    // The fault refuses a single call. The registration replays the last place, 48.1 and 11.6, at
    // once, so that first call is the one refused.
    ObjectRuntime::setFaults({ .calls = { { .className = "SimDevice", .selector = "setLocationWithLatitude:andLongitude:error:",
                                   .answer = RuntimeFaults::Answer::errorOut, .remaining = 1 } } });
    // A device that refuses the place loses its registration.
    registry.registerDevice(phone, core(phone));
    EXPECT_TRUE(registry.registrations().empty());
}

TEST_F(EmbeddedDevicePreparationTest, DeniedLocationAccessEndsForwardingAndForgetsThePlace)
{
    const Device phone = bootedDevice();
    ScriptedLocations script;
    LocationUpdateRegistry registry(script.source());
    registry.registerDevice(phone, core(phone));
    script.send(at(1, 2));
    // Pointers to the three flags let each round set just one of them, so each kind of denial has
    // to end forwarding by itself.
    for (auto denial : { &LocationUpdate::authorizationDenied, &LocationUpdate::authorizationRestricted, &LocationUpdate::authorizationDeniedGlobally }) {
        // Each round relies on the registration made before it: the first on the one above the
        // loop, the later ones on the one at the end of the previous round.
        ASSERT_TRUE(registry.isListening());
        LocationUpdate denied;
        denied.*denial = true;
        script.send(denied);
        EXPECT_TRUE(registry.registrations().empty());
        // The place from the first update is forgotten, unlike after removeAll, which keeps it for
        // the next device.
        EXPECT_FALSE(registry.lastKnownLocation());
        EXPECT_FALSE(registry.isListening());
        // A new registration asks again and replays nothing.
        const std::size_t before = script.listeners.size();
        registry.registerDevice(phone, core(phone));
        EXPECT_EQ(script.listeners.size(), before + 1);
        EXPECT_TRUE(registry.registrations().contains(phone.id));
    }
}

// An NMEA sentence with its checksum.
std::string nmea(const std::string& body)
{
    // The checksum is the exclusive or of all characters between the dollar sign and the asterisk.
    // For the body "AB" it is 0x41 ^ 0x42 = 0x03, which gives "$AB*03" and a line end.
    unsigned sum = 0;
    for (const char c : body)
        sum ^= static_cast<unsigned char>(c);
    // Two hexadecimal digits and the terminating zero. The sum is built from unsigned bytes and so
    // never exceeds FF, which is why two digits are enough.
    char checksum[3];
    std::snprintf(checksum, sizeof checksum, "%02X", sum);
    return "$" + body + "*" + checksum + "\r\n";
}

TEST_F(EmbeddedDevicePreparationTest, ARecordedPositionLogReachesTheDevice)
{
    const Device phone = bootedDevice();
    QTemporaryDir folder;
    const fs::path log = fs::path(folder.path().toStdString()) / "drive.nmea";
    // NMEA writes degrees and minutes together: 5230.000 is 52 degrees 30 minutes, or 52.5, and
    // 01324.000 is 13 + 24 / 60 = 13.4. The second sentence, one second later, lies 0.6 minutes
    // further on each axis, at 52.51 and 13.41.
    test::writeFile(log, nmea("GPRMC,120000.00,A,5230.000,N,01324.000,E,0.0,0.0,191226,,,A") + nmea("GPRMC,120001.00,A,5230.600,N,01324.600,E,0.0,0.0,191226,,,A"));
    // Has Qt's nmea plugin read the log in place of the host's own position source. It must be in
    // force before a device registers, because that is when listening starts.
    LocationUpdateRegistry::PluginOverride plugin({ QStringLiteral("nmea"), { { QStringLiteral("nmea.source"), QString::fromStdString(log.string()) } } });
    LocationUpdateRegistry registry;
    registry.registerDevice(phone, core(phone));
    ASSERT_TRUE(spinUntil([&] { return registry.lastKnownLocation().has_value(); }));
    // The tolerance of 0.02 covers both recorded positions, which differ by 0.01, so it does not
    // matter which one arrived last.
    EXPECT_NEAR(registry.lastKnownLocation()->latitude, 52.5, 0.02);
    EXPECT_NEAR(registry.lastKnownLocation()->longitude, 13.4, 0.02);
    const JSON location = status(phone)["settings"]["com.apple.locationd"];
    EXPECT_NEAR(location.value("Latitude", 0.0), 52.5, 0.02);
}

// Qt Positioning is loaded when a simulator first listens for the host's position. Without the
// positioning library nothing is mirrored: the listening ends, and the log says which library
// is missing and why; once it is there, the next listening finds the position.
TEST_F(EmbeddedDevicePreparationTest, APositionIsMirroredOnlyOnceThePositioningLibraryIsThere)
{
    const Device phone = bootedDevice();
    QTemporaryDir folder;
    const fs::path log = fs::path(folder.path().toStdString()) / "still.nmea";
    test::writeFile(log, nmea("GPRMC,120000.00,A,5230.000,N,01324.000,E,0.0,0.0,191226,,,A"));
    // The position source is in place from the start, so the missing library is the only reason
    // why no position comes in the first part.
    LocationUpdateRegistry::PluginOverride plugin({ QStringLiteral("nmea"), { { QStringLiteral("nmea.source"), QString::fromStdString(log.string()) } } });
    const QTemporaryDir emptyFolder;
    Logger::Capture logged;
    LocationUpdateRegistry registry;
    {
        // The override lasts for this block only; once it ends, the library is looked for in its
        // usual folder again.
        const OwnLibrary::FolderOverride missing(emptyFolder.path().toStdString());
        registry.registerDevice(phone, core(phone));
        // No test call stops the listening here: the registry has to give it up by itself when
        // loading fails.
        ASSERT_TRUE(spinUntil([&] { return !registry.isListening(); }));
    }
    EXPECT_FALSE(registry.lastKnownLocation());
    EXPECT_TRUE(logged.contains("The positioning library cannot be loaded: no libvorlix-positioning.so in " + emptyFolder.path().toStdString()));

    // The old registration is withdrawn first, so the next call is a new one that starts listening
    // again and makes a second attempt to load the library.
    registry.unregisterDevice(phone);
    registry.registerDevice(phone, core(phone));
    ASSERT_TRUE(spinUntil([&] { return registry.lastKnownLocation().has_value(); }));
    EXPECT_NEAR(registry.lastKnownLocation()->latitude, 52.5, 0.02);
}


// Adds a booted watch and a booted phone to the fixture, since pairing waits for a connection
// between two running devices. The helpers read the pairs from the device set itself, so tests
// check what was really created or removed.
class WatchPairingTest : public EmbeddedDevicePreparationTest {
protected:
    void SetUp() override
    {
        // The base set-up has to come first, because it prepares the sandbox path and the budget
        // that both boots depend on.
        EmbeddedDevicePreparationTest::SetUp();
        watch = bootedDevice(Family::watch);
        phone = bootedDevice();
    }
    // The pool's device set must already exist when this dereferences it; the two boots in SetUp
    // come before any test body.
    CoreDeviceSet set() { return *pool.deviceSet(); }
    // Queries the set again on every call, so a result taken before a pairing does not show its
    // effect.
    std::vector<CoreDevicePair> pairs() { return set().devicePairs(); }
    // Details are compared only when given, so a caller can check the cause alone. An exception of
    // another type is not caught here and fails the test as an unexpected one.
    static void expectFailure(std::exception_ptr failure, Cause cause, std::optional<std::string> details = std::nullopt)
    {
        // rethrow_exception must not be given a null pointer, so a task that ended without an
        // error stops the helper here.
        ASSERT_TRUE(failure);
        try {
            std::rethrow_exception(failure);
        } catch (const SimulatorHostError& error) {
            EXPECT_EQ(error.cause(), cause);
            if (details) {
                EXPECT_EQ(test::detailsOf(error), details);
            }
        }
    }
    // Keeps a pair unconnected although both its devices run.
    static void holdApart() { ObjectRuntime::setFaults({ .keys = { { .className = "SimDevicePair", .key = "connected", .value = RtValue(false) } } }); }

    Device watch;
    Device phone;
};

TEST_F(WatchPairingTest, SwappedDevicesFailBeforeAnyPairIsTouched)
{
    // The arguments are in the wrong order on purpose: the phone stands where the watch belongs.
    const auto failure = failureAs<SimulatorHostError>(pool.pairDevices(phone, watch));
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->cause(), Cause::failedToPrepareSimulator);
    EXPECT_EQ(test::detailsOf(*failure), "Expected a watch simulator device for pairing.");
    EXPECT_TRUE(pairs().empty());
    EXPECT_EQ(sent("SimDeviceSet", "createDevicePairAsyncWithGizmo:companion:completionQueue:completionHandler:"), 0u);
}

TEST_F(WatchPairingTest, AnActiveConnectedPairIsReusedWithoutWaiting)
{
    // The pair is made through the set, past the pool, so that pairDevices meets a pair it did not
    // create.
    const CoreDevicePair pair = awaitTask(CoreDeviceSet::createDevicePair(set(), core(watch), core(phone)));
    awaitTask(CoreDevicePair::setActive(pair));
    // Connected once the phone's process has greeted the watch's.
    ASSERT_TRUE(spinUntil([&] { return pair.connected() == true; }));
    awaitTask(pool.pairDevices(watch, phone));
    ASSERT_EQ(pairs().size(), 1u);
    EXPECT_EQ(pairs().front().uuid(), pair.uuid());
    // The notification handler belongs to the wait for a connection; none was registered, so the
    // wait was skipped entirely.
    EXPECT_EQ(sent("SimDeviceSet", "registerNotificationHandlerOnQueue:handler:"), 0u);
}

TEST_F(WatchPairingTest, AnInactivePairAndAnotherWatchsPairAreReplacedByOneNewActivePair)
{
    // The third loan, which uses up the fixture's budget of three devices.
    const Device otherWatch = bootedDevice(Family::watch);
    const CoreDevicePair stuck = awaitTask(CoreDeviceSet::createDevicePair(set(), core(watch), core(phone)));
    const CoreDevicePair foreign = awaitTask(CoreDeviceSet::createDevicePair(set(), core(otherWatch), core(phone)));
    // The old pair will not become active; the new one will.
    const std::pair<std::string, std::string> activation { "SimDevicePair", "setActiveAsyncWithCompletionQueue:completionHandler:" };
    // The refusal is limited to one call. The attempt to activate the existing pair uses it up,
    // and the activation of the new pair then goes through.
    ObjectRuntime::setFaults({ .completionErrors = { { activation, RtError("com.apple.CoreSimulator.SimError", 1, "No.") } },
        .completionErrorLimits = { { activation, 1 } } });
    awaitTask(pool.pairDevices(watch, phone));
    const auto left = pairs();
    // Three pairs existed along the way, the stuck one, the other watch's and the new one, and
    // just the last may remain.
    ASSERT_EQ(left.size(), 1u);
    EXPECT_NE(left.front().uuid(), stuck.uuid());
    EXPECT_NE(left.front().uuid(), foreign.uuid());
    EXPECT_EQ(left.front().gizmo()->id(), watch.id);
    EXPECT_EQ(left.front().companion()->id(), phone.id);
    EXPECT_EQ(left.front().active(), true);
    EXPECT_EQ(left.front().connected(), true);
}

TEST_F(WatchPairingTest, TheWaitEndsWhenThePairConnectsOrADeviceShutsDown)
{
    // A new pair connects once its devices' processes have greeted each other, which the set
    // tells of.
    awaitTask(pool.pairDevices(watch, phone));
    ASSERT_EQ(pairs().size(), 1u);
    EXPECT_EQ(pairs().front().connected(), true);
    // How many handlers the first pairing needed is not fixed here; what counts is that each
    // registered one was also unregistered.
    const std::size_t registered = sent("SimDeviceSet", "registerNotificationHandlerOnQueue:handler:");
    EXPECT_EQ(sent("SimDeviceSet", "unregisterNotificationHandler:error:"), registered);

    // Held apart, the wait ends when a device goes down.
    holdApart();
    Running waiting(pool.pairDevices(watch, phone));
    // The shutdown must not come before the handler is registered, or the test would no longer
    // show that a waiting call notices it.
    ASSERT_TRUE(spinUntil([&] { return sent("SimDeviceSet", "registerNotificationHandlerOnQueue:handler:") == registered + 1; }));
    // The watch goes down past the pool, so the waiting call has to learn of it from the device
    // set.
    awaitTask(CoreDevice::shutdown(core(watch)));
    ASSERT_TRUE(spinUntil([&] { return waiting.done(); }));
    expectFailure(waiting.state->error, Cause::failedToPrepareSimulator,
        "Paired simulator devices are no longer both booted; cannot wait for IDS reunion.");
    EXPECT_EQ(sent("SimDeviceSet", "unregisterNotificationHandler:error:"), registered + 1);
    // The shutdown ended the connection in the set as well.
    ObjectRuntime::setFaults({});
    EXPECT_EQ(pairs().front().connected(), false);
}

TEST_F(WatchPairingTest, CancellingTheWaitUnregistersItsHandler)
{
    holdApart();
    std::stop_source stop;
    Running waiting(pool.pairDevices(watch, phone, stop.get_token()));
    // The stop is held back until the handler is registered, so that there is something for the
    // cancelled wait to unregister.
    ASSERT_TRUE(spinUntil([&] { return sent("SimDeviceSet", "registerNotificationHandlerOnQueue:handler:") == 1; }));
    stop.request_stop();
    ASSERT_TRUE(spinUntil([&] { return waiting.done(); }));
    expectFailure(waiting.state->error, Cause::cancelled);
    // One registration and one removal: the handler must be gone even though the wait ended early.
    EXPECT_EQ(sent("SimDeviceSet", "unregisterNotificationHandler:error:"), 1u);
}

} // namespace
} // namespace vorlix
