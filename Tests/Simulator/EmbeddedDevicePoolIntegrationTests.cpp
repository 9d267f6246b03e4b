/*
 * Drives an EmbeddedDevicePool over a sandboxed device set and checks its loans, budget grants,
 * boots, shutdowns, input and recovery. The fixture points the device set variable at the sandbox,
 * allows three simulators and records the calls sent to the simulator framework. Tests borrow
 * through the pool, then compare its records with what a separate handle on the same set reports.
 * To make two operations overlap, a test stops a runtime process or slows a boot, spins until the
 * wanted state shows and then lets go. Timed steps follow the sandbox's clock, which moves when a
 * test advances it.
 */
#include "Base/Settings/UserDefaults.h"
#include "Platform/Mach/MachPorts.h"
#include "Platform/ObjectRuntime/ObjectRuntime.h"
#include "Simulator/Models/DeveloperDirectory.h"
#include "Simulator/PrivateSimulatorBridge/CoreSimulatorActor.h"
#include "Simulator/SimulatorHosting/CrashReporterDialogSuppressor.h"
#include "Simulator/SimulatorHosting/EmbeddedDevicePool.h"
#include "StandIns/DeviceSetStore/DeviceSetStore.h"
#include "StandIns/SimRuntime/RuntimeControl.h"
#include "StandIns/XcodeTools/PropertyListWriter.h"
#include "Support/AwaitTask.h"
#include "Support/Files.h"
#include "Support/SimulatorSandbox/SimulatorSandbox.h"
#include "SimulatorInput.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <utility>

namespace vorlix {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::awaitTask;
using test::failureAs;
using test::spinUntil;
using Cause = SimulatorHostError::Case;
using Family = Device::Family;
using Suppressor = CrashReporterDialogSuppressor;

// These texts serve both to count calls in the send log and to aim injected errors, so they have
// to match the selectors that the pool's boot and shutdown send.
constexpr std::string_view poolBootSelector = "bootAsyncWithOptions:completionHandler:";
constexpr std::string_view poolShutdownSelector = "shutdownAsyncWithCompletionQueue:completionHandler:";

// Leaves the runtime open, and the name too unless one is given. A test that depends on getting
// one particular device passes an exact name, since otherwise the pool chooses among the devices
// that fit.
DeviceRequest poolRequest(Family family = Family::iphone, std::optional<DeviceRequest::NameMatch> name = {})
{
    return DeviceRequest { .name = std::move(name), .deviceFamily = family, .runtime = {}, .shouldPrioritize = false };
}

JSON buttonEvent(int code, bool down)
{
    return { { "type", "button" }, { "code", code }, { "down", down } };
}

class EmbeddedDevicePoolTest : public ::testing::Test {
protected:
    // Prepares the process-wide state before the pool is first used: the set's path, the budget,
    // the send log and the developer directory. A test that needs another budget writes it before
    // its first borrow.
    void SetUp() override
    {
        const char* previous = std::getenv(std::string(CoreDeviceSet::pathVariable).c_str());
        // The text is copied before setenv runs, because a pointer from getenv may stop being
        // valid once the variable changes. An absent value is kept apart from an empty one, so
        // that TearDown can restore either.
        savedSetPath = previous ? std::optional<std::string>(previous) : std::nullopt;
        ::setenv(std::string(CoreDeviceSet::pathVariable).c_str(), sandbox.deviceSet().c_str(), 1);
        SimulatorBudget::Setting::write(SimulatorBudget::fixed(3), *UserDefaults::standard());
        ObjectRuntime::recordSends();
        // The pool finds the active Xcode: this test's, not one an earlier test cached.
        awaitTask(DeveloperDirectory::developerDirectoryPath(true));
        context = awaitTask(CoreSimulatorActor::shared().serviceContext(developer().string()));
        // The test's own handle on the set. Tests use it to create, boot or delete devices without
        // the pool's knowledge and to check what the pool did.
        set.emplace(context->deviceSet(sandbox.deviceSet().string()));
    }

    void TearDown() override
    {
        // The dialog's hold ends on this test's clock, before the clock goes.
        sandbox.clock().advance(Suppressor::holdDuration);
        // Runs what the advance made due while the fixture's members still exist, since they are
        // destroyed only after TearDown returns.
        test::drainEvents();
        if (savedSetPath)
            ::setenv(std::string(CoreDeviceSet::pathVariable).c_str(), savedSetPath->c_str(), 1);
        else
            ::unsetenv(std::string(CoreDeviceSet::pathVariable).c_str());
    }

    fs::path developer() const { return sandbox.root() / "Applications" / "Xcode.app" / "Contents" / "Developer"; }

    // Makes a device directly in the set, so the pool has no record or grant for it. The type name
    // and the runtime "iOS 18.2" must both be among those the sandbox supports, because the search
    // results are used without a further check.
    CoreDevice create(const std::string& name, const std::string& typeName = "iPhone 16 Pro")
    {
        const auto types = context->supportedDeviceTypes();
        const auto runtimes = context->supportedRuntimes();
        const auto type = std::ranges::find_if(types, [&](const CoreDeviceType& t) { return t.name() == typeName; });
        const auto runtime = std::ranges::find_if(runtimes, [](const CoreDeviceRuntime& r) { return r.name() == "iOS 18.2"; });
        return *CoreDevice::make(awaitTask(CoreDeviceSet::createDevice(*set, name, *type, *runtime)));
    }

    // Looks the device up in the set again by its id. A Device is a value from the time it was
    // handed out, so its state does not follow later boots and shutdowns, whereas the object
    // returned here can be asked for the current one.
    CoreDevice live(const Device& device) const
    {
        for (const CoreDevice& found : set->devices())
            if (found.id() == device.id)
                return found;
        throw std::runtime_error("no such device");
    }

    // Turns a borrow refused by the budget into an exception, which ends the test at that point.
    // Tests that expect the refusal call the pool directly and look at isLimitedByBudget().
    Device borrow(const DeviceRequest& wanted = poolRequest())
    {
        const DeviceBorrowResult result = awaitTask(pool.borrowDevice(wanted));
        if (!result.device())
            throw std::runtime_error("the borrow was limited by the budget");
        return *result.device();
    }

    // The value a borrower holds, from the pool's record: for a borrow that has not answered yet.
    Device heldValue(const CoreDevice& device)
    {
        // Taking the token from the record makes the value count as the current loan. at() throws
        // when the device has no record, so the borrow must already have taken its loan.
        return pool.makeDevice(device, pool.borrowedDeviceRecords().at(device.id()).borrowToken, false);
    }

    // Holds a running device's runtime still, so a shutdown asked of it stays under way until the
    // test lets it go (or the hold ends, whatever becomes of the test).
    class HeldRuntime {
    public:
        // SIGSTOP can be neither caught nor ignored, so the process stays suspended until it
        // receives SIGCONT. A shutdown that needs the runtime's cooperation then remains in the
        // shuttingDown state.
        explicit HeldRuntime(pid_t pid)
            : m_pid(pid)
        {
            EXPECT_EQ(::kill(m_pid, SIGSTOP), 0);
        }
        // A copy would hold the same pid with a flag of its own, and the first of the two to be
        // destroyed would resume a process the other still counts as held.
        HeldRuntime(const HeldRuntime&) = delete;
        HeldRuntime& operator=(const HeldRuntime&) = delete;
        // A failed ASSERT leaves the test function early, and this still resumes the process on
        // that path.
        ~HeldRuntime() { release(); }
        // Sends SIGCONT at most once: exchange clears the flag and returns its old value, so the
        // destructor does nothing after an explicit release.
        void release()
        {
            if (std::exchange(m_held, false))
                ::kill(m_pid, SIGCONT);
        }

    private:
        pid_t m_pid;
        bool m_held = true;
    };

    // The device must be booted already, because the pid comes from the store's entry for a
    // running runtime. The hold lasts as long as the returned pointer, unless it is released
    // earlier.
    std::unique_ptr<HeldRuntime> holdRuntime(const CoreDevice& device)
    {
        const auto runtime = standin::DeviceSetStore(sandbox.deviceSet()).runtimePid(device.id().rawValue);
        if (!runtime)
            throw std::runtime_error("the device runs no runtime");
        return std::make_unique<HeldRuntime>(*runtime);
    }

    // Counts over the whole recording, including calls made while a test was setting up. A test
    // therefore takes the count before a step and compares it with the count afterwards.
    static std::size_t sent(std::string_view selector)
    {
        return std::ranges::count(ObjectRuntime::sends(), RtSend { "SimDevice", std::string(selector) });
    }

    // Consumes the task and checks the error it ends with. Without details only the cause is
    // compared, so a test that requires the details to be absent has to check that itself. The
    // ASSERT leaves only this helper; the calling test goes on.
    static void expectFailure(Task<Device> task, Cause cause, std::optional<std::string> details = std::nullopt)
    {
        const auto failure = failureAs<SimulatorHostError>(std::move(task));
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->cause(), cause);
        if (details) {
            EXPECT_EQ(test::detailsOf(*failure), details);
        }
    }

    // Declared first and so destroyed last: the pool, the set and the context are gone before the
    // sandbox they work in.
    test::SimulatorSandbox sandbox;
    std::optional<std::string> savedSetPath;
    std::shared_ptr<CoreServiceContext> context;
    std::optional<CoreDeviceSet> set;
    EmbeddedDevicePool pool;
};

// With a limit of one, the first loan takes the only grant. The second request has to be turned
// down on the budget alone, before any work on the device set.
TEST_F(EmbeddedDevicePoolTest, ABorrowWithoutRoomIsRefusedBeforeTheSetIsOpened)
{
    SimulatorBudget::Setting::write(SimulatorBudget::fixed(1), *UserDefaults::standard());
    const Device first = borrow();
    EXPECT_TRUE(first.isNew);
    EXPECT_TRUE(first.isEmbedded);
    EXPECT_EQ(pool.borrowedDeviceRecords().at(first.id).shouldShutdownOnRelease, true);
    const UUID grant = pool.borrowBudgetIDs().at(first.id);

    // Were the set opened, its vanished folder would be made again.
    fs::remove_all(sandbox.deviceSet());
    EXPECT_TRUE(awaitTask(pool.borrowDevice(poolRequest())).isLimitedByBudget());
    EXPECT_FALSE(fs::exists(sandbox.deviceSet()));
    // The order holds just the first loan's grant, so the refused request has not left an entry
    // waiting behind it.
    EXPECT_EQ(pool.budgetCoordinator().budgetOrder(), std::vector<UUID> { grant });
    EXPECT_EQ(pool.borrowBudgetIDs().size(), 1u);
    EXPECT_EQ(pool.borrowedDeviceRecords().size(), 1u);
}

// Checks that a loan is recorded before the device is prepared. Otherwise the second request,
// arriving while the first is shutting its device down, could be given the same device.
TEST_F(EmbeddedDevicePoolTest, TwoBorrowsOfOneRequestGetTwoDevicesWhileTheFirstIsStillPreparing)
{
    const CoreDevice running = create("Running");
    create("Idle");
    awaitTask(CoreDevice::boot(running, { { "persist", false } }));
    // Seeds the running device with an installed app and a home screen that shows it, so that the
    // reset made for a new borrower has something to hide.
    const fs::path data = running.devicePath(sandbox.deviceSet()) / "data";
    test::writeFile(data / "Containers/Bundle/Application/A1/Earlier.app/Info.plist", propertyListXML(JSON { { "CFBundleIdentifier", "com.example.earlier" } }));
    test::writeFile(data / "Library/SpringBoard/IconState.plist", propertyListXML(JSON { { "iconLists", { { "com.example.earlier" } } } }));
    awaitTask(pool.deviceModels({ Family::iphone }));

    // The running device is preferred; preparing it shuts it down first.
    auto first = pool.borrowDevice(poolRequest());
    // There is no wait between the call and this check, so the borrow has to run as far as its
    // record before it first suspends.
    ASSERT_TRUE(pool.borrowedDeviceRecords().contains(running.id()));
    const Device second = borrow();
    EXPECT_NE(second.id, running.id());
    // Not new, because the pool took the idle device instead of making a third one.
    EXPECT_FALSE(second.isNew);
    const DeviceBorrowResult firstResult = awaitTask(std::move(first));
    ASSERT_TRUE(firstResult.device());
    EXPECT_EQ(firstResult.device()->id, running.id());
    EXPECT_EQ(firstResult.device()->state, Device::State::shutdown);
    // Its home screen starts over for the new borrower: the earlier app is hidden.
    EXPECT_EQ(test::SimulatorSandbox::readWithPlistutil(data / "Library/SpringBoard/IconState.plist"),
        (JSON { { "iconLists", { JSON::array() } }, { "ignored", { "com.example.earlier" } } }));
    EXPECT_EQ(pool.borrowBudgetIDs().size(), 2u);
}

// Covers two ways for a preparation to fail. In the first the loan is returned from outside in the
// middle of it, and in the second the shutdown itself reports an error. In both, the record and
// the grant of the failed borrow have to go while other loans are left alone.
TEST_F(EmbeddedDevicePoolTest, ALoanEndedWhilePreparingFailsTheBorrowAndAFailedPreparationDropsOnlyItsRecord)
{
    const CoreDevice running = create("Running");
    awaitTask(CoreDevice::boot(running, { { "persist", false } }));
    awaitTask(pool.deviceModels({ Family::iphone }));

    // The loan ends while the preparation's shutdown is still under way.
    auto held = holdRuntime(running);
    auto borrowing = pool.borrowDevice(poolRequest());
    // Waiting for this state makes sure that the return below lands inside the preparation, not
    // before or after it.
    ASSERT_TRUE(spinUntil([&] { return running.state() == Device::State::shuttingDown; }));
    awaitTask(pool.returnDevice(heldValue(running)));
    held->release();
    // Once the runtime continues, the shutdown ends and the borrow resumes. It finds that its loan
    // no longer exists and must fail instead of handing out the device.
    const auto failure = failureAs<SimulatorHostError>(std::move(borrowing));
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->cause(), Cause::deviceNoLongerAvailable);
    EXPECT_EQ(test::detailsOf(*failure), "Borrowed simulator " + running.id().description() + " invalidated while preparing for use.");
    EXPECT_TRUE(pool.borrowBudgetIDs().empty());
    EXPECT_TRUE(pool.budgetCoordinator().budgetOrder().empty());
    EXPECT_TRUE(pool.borrowedDeviceRecords().empty());

    // A shutdown that fails fails the preparation: its record goes, the other loan's stays.
    const Device kept = borrow();
    const CoreDevice other = create("Other");
    awaitTask(CoreDevice::boot(other, { { "persist", false } }));
    // The error is delivered to the completion of shutdown calls and stays in force until
    // setFaults is called again. The request names the booted device, so its preparation cannot
    // avoid a shutdown.
    ObjectRuntime::setFaults({ .completionErrors = { { { "SimDevice", std::string(poolShutdownSelector) },
                                   RtError("com.apple.CoreSimulator.SimError", 164, "The device would not shut down.") } } });
    const auto failed = failureAs<SimulatorHostError>(pool.borrowDevice(poolRequest(Family::iphone, DeviceRequest::NameMatch::exact("Other"))));
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->cause(), Cause::failedToShutDownSimulator);
    EXPECT_FALSE(pool.borrowedDeviceRecords().contains(other.id()));
    EXPECT_TRUE(pool.borrowedDeviceRecords().contains(kept.id));
    EXPECT_EQ(pool.borrowBudgetIDs().size(), 1u);
    // The faults belong to ObjectRuntime and not to the fixture, so the test clears them itself.
    ObjectRuntime::setFaults({});
}

// The call that discovers the missing folder repairs the set and reports that its device was
// invalidated. The repair drops the other loans as well, so the next caller finds the set in place
// but no record of its own, and gets deviceNotEmbedded instead.
TEST_F(EmbeddedDevicePoolTest, AVanishedSetFolderIsMadeAgainAndEveryEarlierLoanIsGone)
{
    const Device a = borrow();
    const Device b = borrow();
    fs::remove_all(sandbox.deviceSet());

    expectFailure(pool.refreshedDevice(a), Cause::deviceNoLongerAvailable, "Device " + a.id.description() + " invalidated during device set recovery");
    EXPECT_TRUE(fs::is_directory(sandbox.deviceSet()));
    expectFailure(pool.refreshedDevice(b), Cause::deviceNotEmbedded);
    EXPECT_TRUE(pool.borrowBudgetIDs().empty());
    EXPECT_TRUE(pool.budgetCoordinator().budgetOrder().empty());

    // This time no loan is outstanding. The borrow itself has to restore the folder, and it makes
    // a new device because the restored set is empty.
    fs::remove_all(sandbox.deviceSet());
    const Device fresh = borrow();
    EXPECT_TRUE(fresh.isNew);
    EXPECT_TRUE(fs::is_directory(sandbox.deviceSet()));
    EXPECT_EQ(awaitTask(pool.refreshedDevice(fresh)).id, fresh.id);
}

// A lookup goes through three stages: is there a record for the device, does the value's token
// match it, and is the device still intact in the set. Each stage has its own cause, and only a
// failure of the last one costs the other loans.
TEST_F(EmbeddedDevicePoolTest, ALookupChecksTheLoanAndADamagedDeviceDropsTheWholeSet)
{
    // Never lent: refused before the set is opened.
    const CoreDevice stranger = create("Stranger");
    Device never = pool.makeDevice(stranger, UUID::random(), false);
    expectFailure(pool.refreshedDevice(never), Cause::deviceNotEmbedded);
    EXPECT_FALSE(pool.deviceSet());

    // Lent again: the earlier value belongs to another borrower.
    const Device first = borrow(poolRequest(Family::iphone, DeviceRequest::NameMatch::exact("Stranger")));
    awaitTask(pool.returnDevice(first));
    const Device again = borrow(poolRequest(Family::iphone, DeviceRequest::NameMatch::exact("Stranger")));
    // The same device with a different token. The id alone would match, so only the token can tell
    // the two loans apart.
    ASSERT_EQ(again.id, first.id);
    expectFailure(pool.refreshedDevice(first), Cause::deviceBorrowedByAnotherWindow);
    const Device refreshed = awaitTask(pool.refreshedDevice(again));
    EXPECT_EQ(refreshed.borrowToken, again.borrowToken);

    // A device whose record file went: the set is dropped, its devices deleted, every loan gone.
    const Device other = borrow();
    fs::remove(live(again).devicePath(sandbox.deviceSet()) / "device.plist");
    expectFailure(pool.refreshedDevice(again), Cause::deviceNoLongerAvailable, "Missing or invalid device " + again.id.description());
    EXPECT_TRUE(pool.borrowedDeviceRecords().empty());
    EXPECT_TRUE(pool.budgetCoordinator().budgetOrder().empty());
    EXPECT_FALSE(pool.deviceSet());
    expectFailure(pool.refreshedDevice(other), Cause::deviceNotEmbedded);
    // Read through the test's own handle: the devices have really been deleted, and not merely
    // forgotten by the pool.
    EXPECT_TRUE(set->devices().empty());

    // An open set without the device behaves the same.
    const Device lent = borrow();
    // Deletes the device without the pool's knowledge, so the set the pool holds open no longer
    // contains a device it has on loan.
    awaitTask(CoreDeviceSet::deleteDevice(*set, live(lent)));
    expectFailure(pool.refreshedDevice(lent), Cause::deviceNoLongerAvailable, "Missing or invalid device " + lent.id.description());
    EXPECT_TRUE(pool.borrowedDeviceRecords().empty());
}

// The options are read back from the device store, which shows what reached the framework. The
// orientation is asked of the running runtime, which shows whether the turn had an effect.
TEST_F(EmbeddedDevicePoolTest, ABootSendsItsOptionsOnceAndTurnsAnIPad)
{
    const Device phone = borrow();
    const Device booted = awaitTask(pool.bootDevice(phone, BootOptions { .environment = { { "A", "1" }, { "B", "two" } } }));
    EXPECT_EQ(booted.state, Device::State::booted);
    EXPECT_TRUE(booted.isNew);
    const JSON sentOptions = standin::DeviceSetStore(sandbox.deviceSet()).device(phone.id.rawValue)->bootOptions;
    EXPECT_EQ(sentOptions.size(), 2u);
    // The fallback is true, the opposite of what is expected, so a missing "persist" entry would
    // fail the check too.
    EXPECT_EQ(sentOptions.value("persist", true), false);
    EXPECT_EQ(sentOptions.value("env", JSON()), (JSON { { "A", "1" }, { "B", "two" } }));
    EXPECT_TRUE(pool.borrowedDeviceRecords().at(phone.id).shouldShutdownOnRelease);

    // Booted already: no second boot; the value's isNew gives way to the record's.
    const std::size_t boots = sent(poolBootSelector);
    // The changed copy keeps its valid token, so the pool accepts it, but its isNew must not find
    // its way into the answer.
    Device claimsReused = phone;
    claimsReused.isNew = false;
    EXPECT_TRUE(awaitTask(pool.bootDevice(claimsReused, BootOptions::defaultOptions())).isNew);
    EXPECT_EQ(sent(poolBootSelector), boots);

    const Device pad = borrow(poolRequest(Family::ipad));
    EXPECT_EQ(pad.family, Family::ipad);
    awaitTask(pool.bootDevice(pad, BootOptions::defaultOptions()));
    // No environment: nothing but "persist".
    EXPECT_EQ(standin::DeviceSetStore(sandbox.deviceSet()).device(pad.id.rawValue)->bootOptions, (JSON { { "persist", false } }));
    // Asks the runtime for its status over a control connection. A failed connection or request
    // gives an empty object, and the orientation then reads as 0, which matches neither expected
    // number.
    const auto status = [&](const Device& device) {
        const auto connection = standin::runtimecontrol::Connection::open(device.id.rawValue, 5s);
        return connection ? connection->request({ { "type", "status" } }, 5s).value_or(JSON()) : JSON();
    };
    // 3 is the platform number of landscapeLeft and 1 that of portrait, so the boot turned the
    // iPad and left the iPhone upright.
    EXPECT_EQ(status(pad).value("orientation", 0), 3);
    EXPECT_EQ(status(phone).value("orientation", 0), 1);

    // A turn that cannot be made leaves the boot alone.
    const Device otherPad = borrow(poolRequest(Family::ipad));
    // Without this selector the device's Mach service cannot be looked up, so the orientation
    // event has no port to go to. The iPad then boots normally and stays at 1, portrait.
    ObjectRuntime::setFaults({ .removedSelectors = { { "SimDevice", "lookup:error:" } } });
    EXPECT_EQ(awaitTask(pool.bootDevice(otherPad, BootOptions::defaultOptions())).state, Device::State::booted);
    ObjectRuntime::setFaults({});
    EXPECT_EQ(status(otherPad).value("orientation", 0), 1);

    // Booted behind the pool's back: a refresh reads the state and keeps the loan.
    awaitTask(pool.returnDevice(phone));
    const Device idle = borrow();
    awaitTask(CoreDevice::boot(live(idle), { { "persist", false } }));
    const Device refreshed = awaitTask(pool.refreshedDevice(idle));
    EXPECT_EQ(refreshed.state, Device::State::booted);
    EXPECT_EQ(refreshed.borrowToken, idle.borrowToken);
    EXPECT_EQ(refreshed.isNew, idle.isNew);
    // Returning the booted phone answers before its shutdown is over. Waiting here lets that
    // shutdown finish while the pool still exists.
    EXPECT_TRUE(spinUntil([&] { return pool.shuttingDownDeviceIDs().empty(); }));
}

// Input is checked from the far end, in the log of what the runtime received. That also exposes
// events that should not have been sent, because they would shift the later entries.
TEST_F(EmbeddedDevicePoolTest, EachInputSinkHasItsOwnClientAndSendsOnlyKeysTheMacTableKnows)
{
    const Device lent = borrow();
    awaitTask(CoreDevice::boot(live(lent), { { "persist", false } }));
    const auto first = awaitTask(pool.makeInputSink(lent));
    const auto second = awaitTask(pool.makeInputSink(lent));
    EXPECT_NE(first->hidClient(), second->hidClient());

    const UUID udid = lent.id.rawValue;
    first->keyDownMacKeyCode(0xFFFF); // in no table
    first->keyDownMacKeyCode(0); // the A key
    first->keyUpMacKeyCode(0);
    // Points are scaled by 3 for this screen, so (10, 20) arrives as (30, 60) and (50, 60) as
    // (150, 180). The touchUp without points adds no entry: the Siri press further down follows
    // the touch directly in the log.
    first->touchDown({ QPointF(10, 20), QPointF(30, 40), QPointF(50, 60) }, 402, 874);
    first->touchUp({}, 402, 874);
    std::vector<JSON> expected {
        test::key(0x04, true),
        test::key(0x04, false),
        test::touch("down", { { 30, 60 }, { 90, 120 }, { 150, 180 } }),
    };
    EXPECT_EQ(test::waitForInput(udid, expected.size()), expected);
    // The second sink's client reaches the same device.
    second->activateSiri();
    expected.push_back({ { "type", "button" }, { "code", 1010 }, { "down", true } });
    expected.push_back({ { "type", "button" }, { "code", 1010 }, { "down", false } });
    EXPECT_EQ(test::waitForInput(udid, expected.size()), expected);

    Device stale = lent;
    // The id is right but the token belongs to no loan, so the pool treats the value as another
    // borrower's.
    stale.borrowToken = UUID::random();
    const auto failure = failureAs<SimulatorHostError>(pool.makeInputSink(stale));
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->cause(), Cause::deviceBorrowedByAnotherWindow);
}

// With shutdowns failing, the clearing must still ask for the deletion of each device that is not
// lent. One failure may not end the pass, or devices after it would be left over.
TEST_F(EmbeddedDevicePoolTest, ClearingTheSetDeletesOnlyUnborrowedDevicesAndTriesEvenWhenAShutdownFails)
{
    const Device kept = borrow();
    const CoreDevice idle = create("Idle");
    const CoreDevice running = create("Running");
    awaitTask(CoreDevice::boot(running, { { "persist", false } }));
    ObjectRuntime::setFaults({ .completionErrors = { { { "SimDevice", std::string(poolShutdownSelector) },
                                   RtError("com.apple.CoreSimulator.SimError", 164, "The device would not shut down.") } } });
    const auto deletions = [] {
        return std::ranges::count(ObjectRuntime::sends(), RtSend { "SimDeviceSet", "deleteDeviceAsync:completionQueue:completionHandler:" });
    };
    // Taken just before the clearing, so the difference of 2 stands for its own requests: one for
    // the idle device and one for the running one.
    const auto before = deletions();
    awaitTask(pool.deleteUnborrowedDevices());
    ObjectRuntime::setFaults({});
    // The device that would not shut down is still asked to go; the framework keeps a running one.
    EXPECT_EQ(deletions(), before + 2);
    std::vector<Device::ID> left;
    for (const CoreDevice& device : set->devices())
        left.push_back(device.id());
    // Both lists are sorted because the ids are generated and the order of the set is not part of
    // what is being checked.
    std::ranges::sort(left);
    std::vector<Device::ID> expected { kept.id, running.id() };
    std::ranges::sort(expected);
    EXPECT_EQ(left, expected);
    EXPECT_TRUE(pool.borrowedDeviceRecords().contains(kept.id));
    EXPECT_EQ(std::ranges::count(left, idle.id()), 0);
}

// The clearing chooses its devices before it suspends in a shutdown, so its choice can be out of
// date when it resumes. A loan taken in the meantime has to protect the device from the deletion
// that follows, while the idle device is still removed.
TEST_F(EmbeddedDevicePoolTest, ADeviceBorrowedWhileTheClearingShutsItDownSurvives)
{
    const CoreDevice running = create("Running");
    const CoreDevice idle = create("Idle");
    awaitTask(CoreDevice::boot(running, { { "persist", false } }));
    // The borrow takes its loan while the clearing's shutdown of the device is still under way.
    auto held = holdRuntime(running);
    auto clearing = pool.deleteUnborrowedDevices();
    ASSERT_TRUE(spinUntil([&] { return running.state() == Device::State::shuttingDown; }));
    // The exact name directs the borrow to the device that is going down; without it the idle one
    // would do as well.
    auto borrowing = pool.borrowDevice(poolRequest(Family::iphone, DeviceRequest::NameMatch::exact("Running")));
    // Releasing the runtime only after the record exists fixes the order: the loan comes first,
    // then the end of the shutdown.
    ASSERT_TRUE(spinUntil([&] { return pool.borrowedDeviceRecords().contains(running.id()); }));
    held->release();
    awaitTask(std::move(clearing));
    const DeviceBorrowResult borrowed = awaitTask(std::move(borrowing));
    ASSERT_TRUE(borrowed.device());
    EXPECT_EQ(borrowed.device()->id, running.id());

    std::vector<Device::ID> left;
    for (const CoreDevice& device : set->devices())
        left.push_back(device.id());
    EXPECT_EQ(left, std::vector<Device::ID> { running.id() });
    EXPECT_EQ(std::ranges::count(left, idle.id()), 0);
    // The surviving loan has to be a working one: its token still matches and the device is still
    // found in the set.
    EXPECT_EQ(awaitTask(pool.refreshedDevice(*borrowed.device())).borrowToken, borrowed.device()->borrowToken);
}

// A borrow that finds the device still shutting down for another step (here the clearing, whose
// device's runtime holds still until the test lets it go) waits for that shutdown to end, rather
// than going on with a device that is going down or asking for a second shutdown, which the
// simulator refuses.
TEST_F(EmbeddedDevicePoolTest, ABorrowWaitsForAShutdownAnotherStepHasUnderWay)
{
    const CoreDevice running = create("Running");
    awaitTask(CoreDevice::boot(running, { { "persist", false } }));
    auto held = holdRuntime(running);
    auto clearing = pool.deleteUnborrowedDevices();
    ASSERT_TRUE(spinUntil([&] { return running.state() == Device::State::shuttingDown; }));
    std::optional<DeviceBorrowResult> borrowed;
    // The pool and the result are passed as parameters because references given as parameters are
    // kept in the coroutine's frame. Captures would live in the lambda object, which is gone at
    // the end of this statement while the coroutine is still suspended. The result is stored
    // outside so that the test can see whether the borrow has finished without awaiting it.
    auto borrowing = [](EmbeddedDevicePool& pool, std::optional<DeviceBorrowResult>& into) -> Task<> {
        into = co_await pool.borrowDevice(poolRequest(Family::iphone, DeviceRequest::NameMatch::exact("Running")));
    }(pool, borrowed);
    ASSERT_TRUE(pool.borrowedDeviceRecords().contains(running.id()));
    // The condition is never true, so this runs events for the full half second and gives the
    // borrow every chance to go on too early.
    spinUntil([] { return false; }, 500ms);
    EXPECT_FALSE(borrowed) << "the borrow went on while the device was still shutting down";

    held->release();
    awaitTask(std::move(clearing));
    awaitTask(std::move(borrowing));
    ASSERT_TRUE(borrowed && borrowed->device());
    EXPECT_EQ(borrowed->device()->id, running.id());
    // The state is read from the set again: the shutdown is complete and the device was not booted
    // anew.
    EXPECT_EQ(live(*borrowed->device()).state(), Device::State::shutdown);
}

// Forwarding starts only for a value whose id and token both match a current record. A refusal
// shows as the absence of a registration and of a listener, since the call gives back no result to
// check.
TEST_F(EmbeddedDevicePoolTest, LocationForwardingRegistersOnlyTheCurrentLoan)
{
    // A recorded position, so that a registration listens to a file and not to the host.
    QTemporaryDir folder;
    const fs::path log = fs::path(folder.path().toStdString()) / "still.nmea";
    // An NMEA sentence writes degrees and minutes together: 5230.000,N is 52 degrees 30 minutes,
    // or 52.5 north, and 01324.000,E is 13 degrees 24 minutes, or 13.4 east.
    test::writeFile(log, "$GPRMC,120000.00,A,5230.000,N,01324.000,E,0.0,0.0,191226,,,A*52\r\n");
    LocationUpdateRegistry::PluginOverride plugin({ QStringLiteral("nmea"), { { QStringLiteral("nmea.source"), QString::fromStdString(log.string()) } } });

    create("Reused");
    const auto reused = poolRequest(Family::iphone, DeviceRequest::NameMatch::exact("Reused"));
    const Device earlier = borrow(reused);
    awaitTask(pool.returnDevice(earlier));
    const Device current = borrow(reused);
    ASSERT_EQ(current.id, earlier.id);
    // The counterpart of the earlier value: this one has the current token with an unknown id, and
    // the other has the known id with an outdated token.
    Device stranger = current;
    stranger.id = Device::ID { UUID::random() };

    for (const Device& stale : { earlier, stranger }) {
        pool.startLocationForwarding(stale);
        EXPECT_TRUE(pool.locationUpdateRegistry().registrations().empty());
        EXPECT_FALSE(pool.locationUpdateRegistry().isListening());
    }
    // Booted, so that it can take the place the log gives at once.
    awaitTask(CoreDevice::boot(live(current), { { "persist", false } }));
    pool.startLocationForwarding(current);
    ASSERT_EQ(pool.locationUpdateRegistry().registrations().size(), 1u);
    EXPECT_EQ(pool.locationUpdateRegistry().registrations().at(current.id).borrowToken, current.borrowToken);
    EXPECT_TRUE(pool.locationUpdateRegistry().isListening());
}

// The fault makes reading the device's type fail. The request must then complete without an error
// and without a press, since the pool cannot tell whether the device has Siri.
TEST_F(EmbeddedDevicePoolTest, SiriIsPressedOnlyWhenTheDeviceTypeCanBeRead)
{
    const Device phone = borrow();
    awaitTask(CoreDevice::boot(live(phone), { { "persist", false } }));
    ObjectRuntime::setFaults({ .keys = { { .className = "SimDevice", .key = "deviceType" } } });
    awaitTask(pool.activateSiri(phone));
    ObjectRuntime::setFaults({});
    // A press of its own to wait for: had the unreadable one sent anything, it would come first.
    awaitTask(pool.goHome(phone));
    EXPECT_EQ(test::waitForInput(phone.id.rawValue, 2), (std::vector<JSON> { buttonEvent(0, true), buttonEvent(0, false) }));

    awaitTask(pool.activateSiri(phone));
    // The log is counted from its beginning, so the four entries are the two of the home press
    // followed by the two of this Siri press.
    EXPECT_EQ(test::waitForInput(phone.id.rawValue, 4),
        (std::vector<JSON> { buttonEvent(0, true), buttonEvent(0, false), buttonEvent(1010, true), buttonEvent(1010, false) }));
}

// Unlike the clearing of unborrowed devices, erasing takes no account of loans. Running devices
// have to be shut down on the way, because the framework keeps a device that is still running when
// its deletion is asked for.
TEST_F(EmbeddedDevicePoolTest, ErasingEmptiesTheSetBootedAndBorrowedDevicesIncluded)
{
    const Device lent = borrow();
    create("Idle");
    const CoreDevice running = create("Running");
    awaitTask(CoreDevice::boot(running, { { "persist", false } }));
    awaitTask(CoreDevice::boot(live(lent), { { "persist", false } }));

    awaitTask(pool.eraseAllDevices());
    EXPECT_TRUE(set->devices().empty());
    EXPECT_TRUE(pool.borrowedDeviceRecords().empty());
    EXPECT_TRUE(pool.borrowBudgetIDs().empty());
    // The next preview gets a simulator of its own.
    EXPECT_TRUE(borrow().isNew);
}

// A loan and its budget slot are separate: lowering the budget revokes a slot but leaves the
// loan's record, and the borrower learns of it by asking here.
TEST_F(EmbeddedDevicePoolTest, ALoanIsWithinBudgetUntilItsSlotIsRevoked)
{
    const Device first = borrow();
    const Device second = borrow();
    EXPECT_TRUE(pool.isWithinBudget(first));
    EXPECT_TRUE(pool.isWithinBudget(second));
    Device stale = first;
    stale.borrowToken = UUID::random();
    EXPECT_FALSE(pool.isWithinBudget(stale));

    awaitTask(pool.updateBudget(SimulatorBudget::fixed(1)));
    // Adding the two answers as 0 or 1 requires that exactly one loan keeps its slot, without
    // laying down which of them.
    EXPECT_EQ(int(pool.isWithinBudget(first)) + int(pool.isWithinBudget(second)), 1);
    // Returning the first loan must give false whether or not it was the one that kept its slot.
    awaitTask(pool.returnDevice(first));
    EXPECT_FALSE(pool.isWithinBudget(first));
}

// Follows one phone through refused, ignored and performed presses. A button its family lacks is
// ignored without an error, whereas a device that is off or a value with the wrong token is
// refused with one.
TEST_F(EmbeddedDevicePoolTest, ButtonsNeedABootedDeviceAndOnlyPressWhatItsFamilyHas)
{
    const Device phone = borrow();
    // Shut down: the bezel is there, the buttons are not.
    const BezelAssets bezel = awaitTask(pool.bezel(phone));
    EXPECT_TRUE(bezel.bezelImage);
    EXPECT_TRUE(bezel.bezelPath);
    const auto off = failureAs<SimulatorHostError>(pool.lock(phone));
    ASSERT_TRUE(off);
    EXPECT_EQ(off->cause(), Cause::deviceNotBooted);
    // Compared directly because expectFailure skips the details when none are given, and here
    // their absence is the point.
    EXPECT_EQ(test::detailsOf(*off), std::nullopt);

    awaitTask(CoreDevice::boot(live(phone), { { "persist", false } }));
    awaitTask(pool.pressSideButton(phone)); // a watch's only: nothing
    awaitTask(pool.lock(phone));
    // The iPhone 16 Pro has an action button: held for half a second of the test's clock.
    auto held = pool.pressActionButton(phone);
    // A pending alarm means that the press is down and waiting for its release. Advancing the
    // clock before the alarm is set would leave it waiting for time that has already passed.
    ASSERT_TRUE(spinUntil([&] { return sandbox.clock().pendingAlarmCount() > 0; }));
    // The first two entries are the down and up of the lock button, so the third is the action
    // button going down. Had the side button press sent anything, the third entry would be a
    // different one.
    EXPECT_EQ(test::waitForInput(phone.id.rawValue, 3).back(), buttonEvent(3002, true));
    sandbox.clock().advance(std::chrono::milliseconds(500));
    awaitTask(std::move(held));
    awaitTask(pool.goHome(phone));
    // Three presses of two events each make six. The release of the action button comes before the
    // home press because the held press is awaited first.
    EXPECT_EQ(test::waitForInput(phone.id.rawValue, 6),
        (std::vector<JSON> { buttonEvent(1, true), buttonEvent(1, false), buttonEvent(3002, true), buttonEvent(3002, false),
            buttonEvent(0, true), buttonEvent(0, false) }));

    Device stale = phone;
    stale.borrowToken = UUID::random();
    EXPECT_TRUE(failureAs<SimulatorHostError>(pool.goHome(stale)));
    // Still six entries: the press with the wrong token was refused before anything was sent to
    // the device.
    EXPECT_EQ(test::inputLog(phone.id.rawValue).size(), 6u);
}

// The counterpart of the phone, for which the same call sends nothing.
TEST_F(EmbeddedDevicePoolTest, AWatchTakesTheSideButton)
{
    const Device watch = borrow(poolRequest(Family::watch));
    awaitTask(CoreDevice::boot(live(watch), { { "persist", false } }));
    awaitTask(pool.pressSideButton(watch));
    EXPECT_EQ(test::waitForInput(watch.id.rawValue, 2), (std::vector<JSON> { buttonEvent(3000, true), buttonEvent(3000, false) }));
}

// The keyboard's state is kept in the loan's record, and a toggle inverts that. If a refused
// toggle changed the record, the next accepted one would move the device the wrong way.
TEST_F(EmbeddedDevicePoolTest, TheKeyboardToggleStartsFromTheLoansMemoryAndKeepsItWhenRefused)
{
    const Device phone = borrow();
    // The starting value is read and not assumed, so the checks hold whichever way the keyboard is
    // set when the loan begins.
    const bool atBorrow = pool.borrowedDeviceRecords().at(phone.id).isHardwareKeyboardEnabled;
    const auto off = failureAs<SimulatorHostError>(pool.toggleHardwareKeyboard(phone));
    ASSERT_TRUE(off);
    EXPECT_EQ(off->cause(), Cause::deviceNotBooted);
    EXPECT_EQ(pool.borrowedDeviceRecords().at(phone.id).isHardwareKeyboardEnabled, atBorrow);

    awaitTask(CoreDevice::boot(live(phone), { { "persist", false } }));
    awaitTask(pool.toggleHardwareKeyboard(phone));
    EXPECT_EQ(pool.borrowedDeviceRecords().at(phone.id).isHardwareKeyboardEnabled, !atBorrow);
    awaitTask(pool.toggleHardwareKeyboard(phone));
    EXPECT_EQ(pool.borrowedDeviceRecords().at(phone.id).isHardwareKeyboardEnabled, atBorrow);

    // Contrast is read from the device itself, before and after, and not from the loan's record.
    const bool contrast = live(phone).isIncreaseContrastEnabled();
    awaitTask(pool.toggleIncreaseContrast(phone));
    EXPECT_EQ(live(phone).isIncreaseContrastEnabled(), !contrast);
}

// Two consumers watch the same screen. Cancelling one must stop its own callbacks without ending
// the delivery of frames to the other.
TEST_F(EmbeddedDevicePoolTest, CancellingOneFrameRegistrationLeavesTheOtherRunning)
{
    const Device phone = borrow();
    awaitTask(CoreDevice::boot(live(phone), { { "persist", false } }));
    EXPECT_TRUE(awaitTask(pool.currentSurface(phone)));
    // Atomic, so the counting stays well defined if the callbacks arrive on another thread than
    // the test's.
    std::atomic<int> first = 0;
    std::atomic<int> second = 0;
    const FrameConsumerRegistration a = awaitTask(pool.registerFramebufferCallbacks(phone, [](IOSurfaceRef) { }, [&](IOSurfaceRef) { ++first; }));
    const FrameConsumerRegistration b = awaitTask(pool.registerFramebufferCallbacks(phone, [](IOSurfaceRef) { }, [&](IOSurfaceRef) { ++second; }));
    a.cancel();
    // Taken after the cancel, because frames may already have been counted before it. From here on
    // the number must not change.
    const int before = first.load();
    // Any change of the picture is damage: a touch draws its marker.
    const auto sink = awaitTask(pool.makeInputSink(phone));
    sink->touchDown({ QPointF(100, 100) }, 402, 874);
    // Waiting for the second consumer proves that a change of the picture was delivered, without
    // which an unchanged first count would mean nothing.
    EXPECT_TRUE(spinUntil([&] { return second.load() > 0; }));
    EXPECT_EQ(first.load(), before);
    b.cancel();
}

// Covers the turn at three levels: looking up the service, the bytes of the message and the
// orientation the runtime reports afterwards.
TEST_F(EmbeddedDevicePoolTest, TheOrientationEventReachesOnlyABootedDevicesWorkspace)
{
    const CoreDevice device = create("Turning");
    // Gives the details of a failed lookup, or no value when the service resolves. Errors of other
    // types are not caught and fail the test.
    const auto lookupFailure = [&](const std::string& service) -> std::optional<std::string> {
        try {
            device.machServicePort(service);
        } catch (const SimulatorHostError& error) {
            EXPECT_EQ(error.cause(), Cause::failedToPrepareSimulator);
            return test::detailsOf(error);
        }
        return std::nullopt;
    };
    // The device has not been booted yet, so even the service that a running one offers cannot be
    // resolved.
    EXPECT_EQ(lookupFailure("PurpleWorkspacePort"), "Failed to resolve Mach service \"PurpleWorkspacePort\".");
    awaitTask(CoreDevice::boot(device, { { "persist", false } }));
    EXPECT_EQ(lookupFailure("com.apple.nothing"), "Failed to resolve Mach service \"com.apple.nothing\".");

    // Byte 76 carries the platform number of the orientation, 2 for upside down and 3 for
    // landscapeLeft. Byte 8 starts the destination port in a Mach message header; in little-endian
    // order the low byte of 0x1234, 0x34, comes first.
    const auto message = CoreDevice::orientationMessage(0x1234, DeviceOrientation::portraitUpsideDown);
    EXPECT_EQ(message[76], std::byte { 2 });
    EXPECT_EQ(message[8], std::byte { 0x34 });
    EXPECT_EQ(CoreDevice::orientationMessage(1, DeviceOrientation::landscapeLeft)[76], std::byte { 3 });

    device.setOrientation(DeviceOrientation::landscapeRight);
    const auto connection = standin::runtimecontrol::Connection::open(device.id().rawValue, 5s);
    ASSERT_TRUE(connection);
    // 4 is the platform number of landscapeRight, so the event was received and acted on by the
    // runtime, not merely sent.
    EXPECT_EQ(connection->request({ { "type", "status" } }, 5s)->value("orientation", 0), 4);

    // The right is gone once sent: a second send to it finds no port.
    const std::uint32_t port = device.machServicePort("PurpleWorkspacePort");
    MachPorts::deallocate(port);
    EXPECT_FALSE(MachPorts::holds(port));
    // The message names a port right that was just given up, so the send must report an invalid
    // destination.
    EXPECT_EQ(MachPorts::send(CoreDevice::orientationMessage(port, DeviceOrientation::portrait)), MachPorts::sendInvalidDestination);
}

// Follows the suppression of the crash dialog through two boots of new devices and then its
// restoration. The setting lives in the crash reporter's own domain, while the value to restore is
// kept in the standard defaults.
TEST_F(EmbeddedDevicePoolTest, ANewDeviceHoldsTheCrashDialogOffUntil300SecondsAfterTheLastBoot)
{
    const auto crashReporter = UserDefaults::suite(Suppressor::domain);
    const auto standard = UserDefaults::standard();
    const Device reused = borrow();
    awaitTask(pool.returnDevice(reused));
    // This second borrow reuses the returned device and is never returned itself. With the only
    // device lent, the next borrow has to make a new one.
    ASSERT_FALSE(borrow().isNew);
    EXPECT_FALSE(crashReporter->hasValue("DialogType"));

    const Device first = borrow();
    ASSERT_TRUE(first.isNew);
    awaitTask(pool.bootDevice(first, BootOptions::defaultOptions()));
    EXPECT_EQ(crashReporter->string("DialogType"), "none");
    // There was no earlier value, so a marker is saved in its place. It tells the restore to
    // remove the setting instead of writing one.
    EXPECT_EQ(standard->string(Suppressor::savedDialogTypeKey), "<unset>");
    sandbox.clock().advance(200s);
    test::drainEvents();

    const Device second = borrow();
    ASSERT_TRUE(second.isNew);
    awaitTask(pool.bootDevice(second, BootOptions::defaultOptions()));
    // Counted from the first boot, the clock goes to 200 and then 499 seconds, well past the first
    // deadline of 300. The second boot moved the deadline to 500, so the dialog is still held off
    // here and only the one second added below ends it.
    sandbox.clock().advance(299s);
    test::drainEvents();
    // The first boot's restore never ran.
    EXPECT_EQ(crashReporter->string("DialogType"), "none");
    EXPECT_GT(sandbox.clock().pendingAlarmCount(), 0u);
    sandbox.clock().advance(1s);
    ASSERT_TRUE(spinUntil([&] { return !Suppressor::shared().isSuppressing(); }));
    EXPECT_FALSE(crashReporter->hasValue("DialogType"));
    EXPECT_FALSE(standard->hasValue(Suppressor::savedDialogTypeKey));

    // A user's own value comes back, at quit or at the next start after a crash.
    for (const char* value : { "<unset>", "crashreport" }) {
        SCOPED_TRACE(value);
        // Recreates what an interrupted run leaves behind: the dialog switched off and the earlier
        // value still saved.
        crashReporter->set("DialogType", "none");
        standard->set(Suppressor::savedDialogTypeKey, value);
        Suppressor::shared().restoreAndObserveTermination();
        // The marker restores the absence of a value, while "crashreport" comes back as it was.
        // Wrapping the marker in std::string makes the comparison one of texts, not of pointers.
        EXPECT_EQ(crashReporter->string("DialogType"), value == std::string("<unset>") ? std::nullopt : std::optional<std::string>(value));
        EXPECT_FALSE(standard->hasValue(Suppressor::savedDialogTypeKey));
    }
}

// A boot that is under way cannot rely on its loan still being there when it ends. It has to check
// again and fail if the loan is gone, but the simulator it started stays up.
TEST_F(EmbeddedDevicePoolTest, ALoanEndedDuringItsBootFailsTheBootAndLeavesTheSimulatorRunning)
{
    sandbox.setBootDuration("iOS 18.2", 30);
    // Reused, so the only alarm is the boot's own (a new device's would hold the crash dialog).
    awaitTask(pool.returnDevice(borrow()));
    const Device device = borrow();
    ASSERT_FALSE(device.isNew);
    auto booting = pool.bootDevice(device, BootOptions::defaultOptions());
    // Both conditions matter: the boot has begun and its alarm is set. Were the clock advanced
    // before the alarm was set, the 30 seconds would count from the later time and the boot would
    // stay unfinished.
    ASSERT_TRUE(spinUntil([&] { return sandbox.clock().pendingAlarmCount() > 0 && live(device).state() == Device::State::booting; }));
    awaitTask(pool.returnDevice(device));
    // The device is still booting, not booted, so the return drops the record at once and starts
    // no shutdown to wait for.
    EXPECT_TRUE(pool.borrowedDeviceRecords().empty());
    sandbox.clock().advance(30s);
    expectFailure(std::move(booting), Cause::deviceNotEmbedded);
    EXPECT_TRUE(live(device).isBooted());
}

// Here no record is left to lead the pool to the simulator when everything is returned. The boot
// still in progress has to be taken into account separately, or the simulator would keep running
// afterwards.
TEST_F(EmbeddedDevicePoolTest, ReturningEveryDeviceAlsoShutsDownASimulatorWhoseLoanEndedDuringItsBoot)
{
    sandbox.setBootDuration("iOS 18.2", 30);
    awaitTask(pool.returnDevice(borrow()));
    const Device device = borrow();
    auto booting = pool.bootDevice(device, BootOptions::defaultOptions());
    ASSERT_TRUE(spinUntil([&] { return sandbox.clock().pendingAlarmCount() > 0 && live(device).state() == Device::State::booting; }));
    awaitTask(pool.returnDevice(device));

    // The quit's return waits out the boot, then shuts the simulator down.
    auto returning = pool.returnAllDevices();
    // The clock moves one second per pass because the return has several steps, and an alarm set
    // after one big jump would not be reached by it. About 30 passes complete the boot, and the
    // spinning lets the steps after it run.
    ASSERT_TRUE(spinUntil([&] {
        sandbox.clock().advance(1s);
        return returning.isReady();
    }));
    awaitTask(std::move(returning));
    expectFailure(std::move(booting), Cause::deviceNotEmbedded);
    EXPECT_FALSE(live(device).isBooted());
    EXPECT_TRUE(pool.borrowedDeviceRecords().empty());
}

// A return frees the budget grant straight away but keeps the record until the simulator is down.
// The record is what stops the device from being lent again in between.
TEST_F(EmbeddedDevicePoolTest, AReturnedBootedDeviceStaysLentUntilItsShutdownEnds)
{
    const Device device = borrow(poolRequest(Family::iphone, DeviceRequest::NameMatch::exact("iPhone 16 Pro")));
    awaitTask(pool.bootDevice(device, BootOptions::defaultOptions()));
    const UUID grant = pool.borrowBudgetIDs().at(device.id);

    // A stale value changes nothing.
    Device stale = device;
    stale.borrowToken = UUID::random();
    awaitTask(pool.returnDevice(stale));
    EXPECT_EQ(pool.borrowBudgetIDs().at(device.id), grant);
    EXPECT_FALSE(pool.shuttingDownDeviceIDs().contains(device.id));

    // Two valid returns follow, but the count may rise by only one: the second finds the shutdown
    // already under way and must not ask for another.
    const std::size_t shutdowns = sent(poolShutdownSelector);
    awaitTask(pool.returnDevice(device));
    EXPECT_TRUE(pool.shuttingDownDeviceIDs().contains(device.id));
    EXPECT_TRUE(pool.borrowedDeviceRecords().contains(device.id));
    // The grant is gone although the record is still there, so another preview can use the slot
    // without waiting for the shutdown.
    EXPECT_FALSE(pool.borrowBudgetIDs().contains(device.id));
    awaitTask(pool.returnDevice(device));
    // Still going down: a borrow of the same request gets another device.
    const Device meanwhile = borrow(poolRequest(Family::iphone, DeviceRequest::NameMatch::exact("iPhone 16 Pro")));
    EXPECT_NE(meanwhile.id, device.id);
    ASSERT_TRUE(spinUntil([&] { return !pool.borrowedDeviceRecords().contains(device.id); }));
    EXPECT_TRUE(pool.shuttingDownDeviceIDs().empty());
    EXPECT_EQ(sent(poolShutdownSelector), shutdowns + 1);
    EXPECT_FALSE(live(device).isBooted());

    // A shut-down device goes at once; a failing shutdown still ends the loan.
    awaitTask(pool.returnDevice(meanwhile));
    EXPECT_FALSE(pool.borrowedDeviceRecords().contains(meanwhile.id));
    const Device failing = borrow();
    awaitTask(pool.bootDevice(failing, BootOptions::defaultOptions()));
    ObjectRuntime::setFaults({ .completionErrors = { { { "SimDevice", std::string(poolShutdownSelector) },
                                   RtError("com.apple.CoreSimulator.SimError", 164, "The device would not shut down.") } } });
    awaitTask(pool.returnDevice(failing));
    // The loan ends even though the shutdown failed. If the record stayed, the device could not be
    // lent again.
    ASSERT_TRUE(spinUntil([&] { return pool.borrowedDeviceRecords().empty(); }));
    EXPECT_TRUE(pool.shuttingDownDeviceIDs().empty());
    ObjectRuntime::setFaults({});
}

// Brings together loans in three states, and the call may complete only when all of them are
// settled. The empty list of devices shutting down shows that it also waited for the shutdown
// which an earlier return had started.
TEST_F(EmbeddedDevicePoolTest, ReturningEveryDeviceEndsEachLoanAndCompletesOnceTheirSimulatorsAreDown)
{
    const Device booted = borrow();
    awaitTask(pool.bootDevice(booted, BootOptions::defaultOptions()));
    const Device goingDown = borrow();
    awaitTask(pool.bootDevice(goingDown, BootOptions::defaultOptions()));
    const Device idle = borrow();
    awaitTask(pool.returnDevice(goingDown));
    ASSERT_TRUE(pool.shuttingDownDeviceIDs().contains(goingDown.id));

    // The one lent and booted, the one lent and never booted, and the one already going down.
    awaitTask(pool.returnAllDevices());
    EXPECT_TRUE(pool.borrowedDeviceRecords().empty());
    EXPECT_TRUE(pool.shuttingDownDeviceIDs().empty());
    EXPECT_TRUE(pool.borrowBudgetIDs().empty());
    for (const Device& device : { booted, goingDown, idle })
        EXPECT_FALSE(live(device).isBooted()) << device.name;

    // A simulator that will not shut down still ends its loan, and the wait with it.
    const Device failing = borrow();
    awaitTask(pool.bootDevice(failing, BootOptions::defaultOptions()));
    ObjectRuntime::setFaults({ .completionErrors = { { { "SimDevice", std::string(poolShutdownSelector) },
                                   RtError("com.apple.CoreSimulator.SimError", 164, "The device would not shut down.") } } });
    // Completing at all is part of the check, since the failing shutdown must not leave this call
    // waiting.
    awaitTask(pool.returnAllDevices());
    ObjectRuntime::setFaults({});
    EXPECT_TRUE(pool.borrowedDeviceRecords().empty());
    EXPECT_TRUE(pool.shuttingDownDeviceIDs().empty());
}

// The hooks of a pool over a set it does not own: no budget, no preparation, nothing deleted,
// and the return written once for such pools.
class UnownedSetPool final : public InternalDevicePool {
public:
    // The coordinator is given a limit of one, but usesBudget() is false. The test below holds two
    // loans at once, which that limit would not allow.
    explicit UnownedSetPool(fs::path set) : m_setURL(std::move(set)), m_coordinator(SimulatorBudget::fixed(1)) { }

    Task<SimulatorScreenshot> captureScreenshot(Device, std::optional<fs::path>, std::stop_token) override
    {
        // The co_return after the throw is not reached, but it makes this function a coroutine, so
        // the exception travels in the task. Without it the function would throw directly at the
        // call.
        throw SimulatorHostError(Cause::failedToCaptureSimulatorScreenshot);
        co_return {};
    }
    // This accessor and the ones after it hand out references to the members, so the shared code
    // in the base class changes this pool's state in place and the test reads the same objects.
    std::shared_ptr<CoreServiceContext>& context() override { return m_context; }
    std::optional<CoreDeviceSet>& deviceSet() override { return m_deviceSet; }
    BorrowedRecords& borrowedDeviceRecords() override { return m_records; }
    SimulatorBudgetCoordinator& budgetCoordinator() override { return m_coordinator; }
    BudgetIDs& borrowBudgetIDs() override { return m_budgetIDs; }
    fs::path deviceSetURL() const override { return m_setURL; }
    bool isEmbedded() const override { return false; }
    bool usesBudget() const override { return false; }
    void stopDeviceServices(const Device&) override { }
    // Does nothing, so a device that is running when it is lent stays running, where the embedded
    // pool would shut it down first.
    Task<> prepareForReuse(CoreDevice, std::stop_token) override { co_return; }
    Task<> deleteDevices(std::vector<CoreDevice>, CoreDeviceSet, std::stop_token) override { co_return; }
    void resetDeviceServices() override { }

private:
    fs::path m_setURL;
    std::shared_ptr<CoreServiceContext> m_context;
    std::optional<CoreDeviceSet> m_deviceSet;
    BorrowedRecords m_records;
    SimulatorBudgetCoordinator m_coordinator;
    BudgetIDs m_budgetIDs;
};

// Checks the return that the base class provides. What decides about the shutdown is whether the
// loan booted the device, as noted in shouldShutdownOnRelease, and not whether the device is
// running.
TEST_F(EmbeddedDevicePoolTest, TheSharedReturnShutsDownOnlyWhatItsLoanBootedAndEndsTheLoanWhenThatFails)
{
    UnownedSetPool unowned(sandbox.deviceSet());
    const CoreDevice running = create("Running");
    create("Idle");
    awaitTask(CoreDevice::boot(running, { { "persist", false } }));

    // Running when lent, and never over a budget: left running when returned.
    const DeviceBorrowResult first = awaitTask(unowned.borrowDevice(poolRequest()));
    ASSERT_TRUE(first.device());
    ASSERT_EQ(first.device()->id, running.id());
    EXPECT_FALSE(first.device()->isEmbedded);
    // The device was running before the loan began, so the loan is not responsible for shutting it
    // down.
    EXPECT_FALSE(unowned.borrowedDeviceRecords().at(running.id()).shouldShutdownOnRelease);
    const DeviceBorrowResult second = awaitTask(unowned.borrowDevice(poolRequest()));
    ASSERT_TRUE(second.device());
    awaitTask(unowned.returnDevice(*first.device()));
    EXPECT_FALSE(unowned.borrowedDeviceRecords().contains(running.id()));
    EXPECT_TRUE(running.isBooted());

    // Booted by its loan: lent until the shutdown has ended.
    const Device idle = *second.device();
    // The pool's own boot makes the loan responsible for the simulator, which is why the return
    // below shuts this device down.
    awaitTask(unowned.bootDevice(idle, BootOptions::defaultOptions()));
    Device stale = idle;
    stale.borrowToken = UUID::random();
    awaitTask(unowned.returnDevice(stale));
    EXPECT_TRUE(unowned.borrowedDeviceRecords().contains(idle.id));
    // The task is kept so that the record can be seen while the shutdown is still under way.
    // Unlike the embedded pool's return, this one completes only when the shutdown is over, so no
    // spinning is needed afterwards.
    auto returning = unowned.returnDevice(idle);
    EXPECT_TRUE(unowned.borrowedDeviceRecords().contains(idle.id));
    awaitTask(std::move(returning));
    EXPECT_FALSE(unowned.borrowedDeviceRecords().contains(idle.id));
    EXPECT_FALSE(live(idle).isBooted());

    const Device again = *awaitTask(unowned.borrowDevice(poolRequest(Family::iphone, DeviceRequest::NameMatch::exact("Idle")))).device();
    awaitTask(unowned.bootDevice(again, BootOptions::defaultOptions()));
    ObjectRuntime::setFaults({ .completionErrors = { { { "SimDevice", std::string(poolShutdownSelector) },
                                   RtError("com.apple.CoreSimulator.SimError", 164, "The device would not shut down.") } } });
    // The shutdown error does not come out of the return; the loan simply ends, as it does for the
    // embedded pool.
    awaitTask(unowned.returnDevice(again));
    EXPECT_TRUE(unowned.borrowedDeviceRecords().empty());
    ObjectRuntime::setFaults({});
}

} // namespace
} // namespace vorlix
