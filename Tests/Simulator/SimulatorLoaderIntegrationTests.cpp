#include "SimulatorViews/SimulatorLoader.h"
#include "SimulatorViews/SimulatorOverlays.h"
#include "SimulatorViews/SimulatorView.h"
#include "Simulator/EmbeddedSimulatorTest.h"

#include "Base/Files/AppPaths.h"

#include <QPushButton>

namespace vorlix {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::awaitTask;
using test::failureAs;
using test::spinUntil;
using Cause = SimulatorHostError::Case;

// Both texts are compared whole with the recorded selectors. A typo would make every count zero,
// and the checks that expect zero would then pass without testing anything.
constexpr std::string_view registerHandler = "registerNotificationHandlerOnQueue:handler:";
constexpr std::string_view unregisterHandler = "unregisterNotificationHandler:error:";

// Counts over the whole send record, whatever object received the message. A test that only wants
// the effect of one step has to take the count before it and compare the difference.
long sendsOf(std::string_view selector)
{
    const auto sends = ObjectRuntime::sends();
    return std::ranges::count_if(sends, [&](const RtSend& send) { return send.selector == selector; });
}

// GoogleTest builds a new fixture for each test, so each one starts with a controller that has no
// wait or attempt behind it.
class LoaderTest : public test::EmbeddedSimulatorTest {
protected:
    // A wait keeps its state in four fields, and they must be emptied together. One left behind
    // would make a finished wait look like one still in progress.
    static void expectIdleWait(const SimulatorLoaderController& controller)
    {
        EXPECT_FALSE(controller.descriptorWaitToken());
        EXPECT_FALSE(controller.hasDescriptorNotificationContinuation());
        EXPECT_FALSE(controller.descriptorRegistrationID());
        EXPECT_FALSE(controller.descriptorDeviceSet());
    }

    // As a member of the derived fixture, it is destroyed before the base class and the sandbox it
    // works in.
    SimulatorLoaderController controller;
};

TEST_F(LoaderTest, AShownDisplayEndsTheWaitAtOnceAndALaterOneIsAwaitedThroughNotifications)
{
    // This device shows its display before the wait begins, so the first look succeeds and no
    // handler is ever registered.
    const CoreDevice running = booted("Running");
    awaitTask(controller.waitForDisplayDescriptor(running, value(running)));
    EXPECT_EQ(sendsOf(registerHandler), 0);
    expectIdleWait(controller);

    // Not yet booted: the wait registers, and the boot's notification lets it see the display.
    const CoreDevice later = create("Later");
    // The wait is kept in a variable rather than awaited, because the boot that ends it has to
    // happen while it is pending.
    auto waiting = controller.waitForDisplayDescriptor(later, value(later));
    // Booting any earlier could let the wait find the display at its first look, and the count of
    // one registration below would fail.
    ASSERT_TRUE(spinUntil([&] { return controller.descriptorRegistrationID().has_value(); }));
    awaitTask(CoreDevice::boot(later, {}));
    awaitTask(std::move(waiting));
    // These are totals for the whole test: the first wait added nothing, so the one pair belongs
    // to the second.
    EXPECT_EQ(sendsOf(registerHandler), 1);
    EXPECT_EQ(sendsOf(unregisterHandler), 1);
    expectIdleWait(controller);
}

TEST_F(LoaderTest, ASetWhoseFolderWentIsDiscardedAndOpenedAgainAtTheSameFolder)
{
    const CoreDeviceSet first = awaitTask(controller.loadDeviceSet());
    // While the folder exists, loading again answers the same underlying object. That is why a
    // different base after the removal proves that the set was really reopened.
    EXPECT_EQ(awaitTask(controller.loadDeviceSet()).base(), first.base());
    fs::remove_all(sandbox.deviceSet());
    const CoreDeviceSet second = awaitTask(controller.loadDeviceSet());
    EXPECT_NE(second.base(), first.base());
    EXPECT_TRUE(fs::is_directory(sandbox.deviceSet()));
    EXPECT_EQ(second.setPath(), sandbox.deviceSet().string());
}

TEST_F(LoaderTest, AMissingDeviceKeepsTheSetAndADeviceWithoutDataDiscardsIt)
{
    // A copy of a real device with only its identifier replaced, so the lookup fails on the
    // identifier and on nothing else.
    Device stranger = value(create("Stranger"));
    stranger.id = Device::ID { UUID::random() };
    auto failed = failureAs<SimulatorHostError>(controller.resolveCoreDevice(stranger));
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->cause(), Cause::failedToResolveSimulatorDevice);
    EXPECT_EQ(test::detailsOf(*failed), "Missing device " + stranger.id.rawValue.uuidString());
    EXPECT_TRUE(controller.deviceSet());

    const CoreDevice damaged = create("Damaged");
    const CoreDevice other = create("Other");
    // Resolving once while the device is whole shows that the later failure comes from the missing
    // data folder alone. It also loads the set that the failure then discards.
    EXPECT_EQ(awaitTask(controller.resolveCoreDevice(value(damaged))).id(), damaged.id());
    // Only the data folder goes; the device stays listed in the set, which separates this case
    // from the missing device above.
    fs::remove_all(sandbox.deviceSet() / damaged.id().rawValue.uuidString() / "data");
    failed = failureAs<SimulatorHostError>(controller.resolveCoreDevice(value(damaged)));
    ASSERT_TRUE(failed);
    EXPECT_EQ(test::detailsOf(*failed), "Missing device data directory for " + damaged.id().rawValue.uuidString());
    EXPECT_FALSE(controller.deviceSet());
    // Every device the set listed was deleted with it.
    EXPECT_FALSE(fs::exists(sandbox.deviceSet() / other.id().rawValue.uuidString()));
}

TEST_F(LoaderTest, ForgettingXcodesOwnSetDeletesNoneOfItsSimulators)
{
    const fs::path xcodeSet = AppPaths::home() / "Library" / "Developer" / "CoreSimulator" / "Devices";
    fs::create_directories(xcodeSet);
    ::setenv(std::string(CoreDeviceSet::pathVariable).c_str(), xcodeSet.c_str(), 1);
    // Points the fixture's set at the same folder the controller will open, so the devices created
    // next land there.
    set.emplace(context->deviceSet(xcodeSet.string()));
    const CoreDevice damaged = create("Damaged");
    const CoreDevice users = create("The user's own");
    fs::remove_all(xcodeSet / damaged.id().rawValue.uuidString() / "data");
    const auto failed = failureAs<SimulatorHostError>(controller.resolveCoreDevice(value(damaged)));
    ASSERT_TRUE(failed);
    EXPECT_EQ(test::detailsOf(*failed), "Missing device data directory for " + damaged.id().rawValue.uuidString());
    EXPECT_FALSE(controller.deviceSet());
    // The same failure in the sandbox's own set deletes the other devices' folders. Here the
    // controller lets go of the set, but the user's simulator keeps its files.
    EXPECT_TRUE(fs::exists(xcodeSet / users.id().rawValue.uuidString() / "device.plist"));
}

TEST_F(LoaderTest, ASetThatCannotNotifyEndsTheWaitWithNothingLeft)
{
    // The device is not booted, so the wait cannot end at its first look and has to ask for
    // notifications, which the fault makes impossible.
    const CoreDevice idle = create("Idle");
    RuntimeFaults faults;
    faults.removedSelectors.insert({ "SimDeviceSet", std::string(registerHandler) });
    ObjectRuntime::setFaults(faults);
    const auto failed = failureAs<SimulatorHostError>(controller.waitForDisplayDescriptor(idle, value(idle)));
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->cause(), Cause::deviceSetNotificationsUnavailable);
    expectIdleWait(controller);
}

TEST_F(LoaderTest, ATeardownWhileRegisteringOrWaitingEndsThatWaitAloneWithCancelled)
{
    const CoreDevice idle = create("Idle");
    std::optional<Task<>> later;
    std::optional<UUID> firstToken;
    // The first wait is torn down as soon as it holds its token, before its registration has
    // come back; a second wait starts at once.
    const auto connection = QObject::connect(&controller, &SimulatorLoaderController::changed, [&] {
        // A token without a registration ID marks the short time in which registering is under
        // way. The check on firstToken makes the handler act once, although the teardown and the
        // second wait may signal further changes.
        if (!firstToken && controller.descriptorWaitToken() && !controller.descriptorRegistrationID()) {
            // Stored before the teardown, so that a change signalled from inside it finds the
            // guard already set.
            firstToken = controller.descriptorWaitToken();
            controller.teardownDescriptorWait();
            later.emplace(controller.waitForDisplayDescriptor(idle, value(idle)));
        }
    });
    const auto first = failureAs<SimulatorHostError>(controller.waitForDisplayDescriptor(idle, value(idle)));
    // The handler captures locals by reference and has done its work, so it is taken off before
    // the second wait goes on.
    QObject::disconnect(connection);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->cause(), Cause::cancelled);
    ASSERT_TRUE(later);
    // The first wait unregistered its own handler and left the second wait's fields alone.
    ASSERT_TRUE(spinUntil([&] { return controller.descriptorRegistrationID().has_value(); }));
    // A different token proves that these fields belong to the second wait and were not left over
    // from the first.
    EXPECT_NE(controller.descriptorWaitToken(), firstToken);
    EXPECT_TRUE(controller.descriptorDeviceSet());
    // Two registrations against one release: the first wait's handler is gone and the second's is
    // still in place.
    EXPECT_EQ(sendsOf(registerHandler), 2);
    EXPECT_EQ(sendsOf(unregisterHandler), 1);

    // The second is suspended on its notifications: a teardown ends it.
    controller.teardownDescriptorWait();
    const auto second = failureAs<SimulatorHostError>(std::move(*later));
    ASSERT_TRUE(second);
    EXPECT_EQ(second->cause(), Cause::cancelled);
    expectIdleWait(controller);
}

TEST_F(LoaderTest, AConnectionNeedsABootedDeviceAndGivesItsDisplay)
{
    const CoreDevice running = booted("Running");
    controller.update(value(running));
    // Read straight after update, without polling: the device counts as connecting before any step
    // of the attempt has finished.
    EXPECT_EQ(controller.connectingDeviceID(), running.id());
    ASSERT_TRUE(spinUntil([&] { return controller.resolvedDevice().has_value(); }));
    const SimulatorLoaderOutput output = controller.output();
    EXPECT_EQ(output.device->id(), running.id());
    EXPECT_EQ(output.displayDescriptor, running.mainDisplayDescriptor());
    EXPECT_FALSE(output.error);
    EXPECT_FALSE(controller.connectingDeviceID());
    EXPECT_FALSE(controller.hasConnectionTask());
    // The same device again starts nothing.
    controller.update(value(running));
    EXPECT_FALSE(controller.hasConnectionTask());

    // Every state but booted fails at once, without waiting for a boot.
    const CoreDevice other = create("Other");
    // Besides numbers, the list holds a text and an empty value. A state of the wrong type counts
    // as not booted, even when the text reads "booted".
    const RtValue states[]
        = { std::uint64_t(0), std::uint64_t(1), std::uint64_t(2), std::uint64_t(4), std::uint64_t(7), RtValue("booted"), RtValue() };
    for (const RtValue& state : states) {
        RuntimeFaults faults;
        faults.keys.push_back({ "SimDevice", "state", state });
        ObjectRuntime::setFaults(faults);
        // Every round uses the same device, whose last failure would hold back a new attempt. Two
        // seconds is longer than the one-second retry delay, so each update starts one.
        sandbox.clock().advance(2s);
        controller.update(value(other));
        ASSERT_TRUE(spinUntil([&] { return !controller.hasConnectionTask(); }));
        ASSERT_TRUE(controller.lastError());
        EXPECT_EQ(controller.lastError()->cause(), Cause::deviceNotBooted);
        // No registration in any round shows that the state is checked before the wait for a
        // display begins.
        EXPECT_EQ(sendsOf(registerHandler), 0);
    }
}

TEST_F(LoaderTest, AFailedDeviceIsTriedAgainOnlyAfterTheRetryDelay)
{
    const CoreDevice off = create("Off");
    const Device device = value(off);
    controller.update(device);
    ASSERT_TRUE(spinUntil([&] { return controller.lastError().has_value(); }));
    ASSERT_TRUE(controller.lastConnectionFailure());
    EXPECT_EQ(controller.lastConnectionFailure()->id, device.id);

    // The advances add up to 0, 500, 999 and 1000 ms after the failure. Only the last reaches the
    // delay, so an update one millisecond early must start nothing.
    struct Step {
        std::chrono::milliseconds advance;
        bool starts;
    } steps[] = { { 0ms, false }, { 500ms, false }, { 499ms, false }, { 1ms, true } };
    for (const Step& step : steps) {
        sandbox.clock().advance(step.advance);
        controller.update(device);
        EXPECT_EQ(controller.hasConnectionTask(), step.starts) << step.advance.count();
    }
    // The retry has to end first. The clock is not advanced afterwards, so the other device is
    // tried while the failure is still fresh.
    ASSERT_TRUE(spinUntil([&] { return !controller.hasConnectionTask(); }));
    // Another device is never held back by that record.
    const CoreDevice other = create("Other");
    controller.update(value(other));
    EXPECT_TRUE(controller.hasConnectionTask());
    ASSERT_TRUE(spinUntil([&] { return !controller.hasConnectionTask(); }));
}

TEST_F(LoaderTest, ADeviceWithoutADisplayStaysConnectingUntilItIsSwitchedOrRemoved)
{
    const CoreDevice first = booted("First");
    const CoreDevice second = booted("Second");
    hideDisplays();
    controller.update(value(first));
    ASSERT_TRUE(spinUntil([&] { return controller.descriptorRegistrationID().has_value(); }));
    // Lets queued work run first, so that a late result or error would show up in the checks
    // below.
    test::drainEvents();
    EXPECT_EQ(controller.connectingDeviceID(), first.id());
    EXPECT_FALSE(controller.output().device);
    EXPECT_FALSE(controller.output().error);

    // Switching cancels the first attempt without an error and starts the second.
    controller.update(value(second));
    EXPECT_EQ(controller.connectingDeviceID(), second.id());
    ASSERT_TRUE(spinUntil([&] { return controller.descriptorRegistrationID().has_value(); }));
    test::drainEvents();
    // Cancelling by a switch must not count as a failure, since a recorded one would hold back the
    // next attempt for that device.
    EXPECT_FALSE(controller.lastError());
    EXPECT_FALSE(controller.lastConnectionFailure());
    EXPECT_EQ(controller.connectingDeviceID(), second.id());

    // Removing the view: everything in progress ends, the set stays.
    controller.update(std::nullopt);
    // Checked without polling: passing no device has to clear the attempt within the call itself.
    EXPECT_FALSE(controller.connectingDeviceID());
    EXPECT_FALSE(controller.hasConnectionTask());
    expectIdleWait(controller);
    EXPECT_TRUE(controller.deviceSet());
    test::drainEvents();
    EXPECT_FALSE(controller.lastError());

    // The display shows after all: the next attempt connects.
    ObjectRuntime::setFaults({});
    // The clock has not moved, so this attempt can only start because removing the view left no
    // failure behind.
    controller.update(value(second));
    ASSERT_TRUE(spinUntil([&] { return controller.resolvedDevice().has_value(); }));
}

TEST_F(LoaderTest, AControllerThatGoesMidAttemptIsNeverTouchedAgain)
{
    const CoreDevice running = booted("Running");
    // Gone before its attempt's first step came back from the actor.
    auto early = std::make_unique<SimulatorLoaderController>();
    // No events run between the update and the reset, so the attempt's first result arrives after
    // the controller is gone.
    early->update(value(running));
    early.reset();
    test::drainEvents();

    // Gone while its attempt waits for a display that never shows.
    hideDisplays();
    auto waiting = std::make_unique<SimulatorLoaderController>();
    waiting->update(value(running));
    ASSERT_TRUE(spinUntil([&] { return waiting->descriptorRegistrationID().has_value(); }));
    // Earlier sends are in the record too, so the destructor's own release shows only as a
    // difference of one.
    const long unregistered = sendsOf(unregisterHandler);
    waiting.reset();
    EXPECT_EQ(sendsOf(unregisterHandler), unregistered + 1);
    ObjectRuntime::setFaults({});
    // With displays visible again, booting another device makes the set notify. A handler left
    // registered would now call into the destroyed controller.
    awaitTask(CoreDevice::boot(create("Notifying"), {}));
    test::drainEvents();
}

TEST_F(LoaderTest, TheLoaderViewConnectsWhenShownAndResetsWhenRemoved)
{
    const CoreDevice running = booted("Running");
    // Declared before the loader, since the callback captures it by reference and must not outlive
    // it.
    std::vector<SimulatorLoaderOutput> outputs;
    auto loader
        = std::make_unique<SimulatorLoader>(value(running), [&](const SimulatorLoaderOutput& output) { outputs.push_back(output); });
    loader->show();
    // The callback may report outputs without a device first, so the latest one is polled rather
    // than the first.
    ASSERT_TRUE(spinUntil([&] { return !outputs.empty() && outputs.back().device.has_value(); }));
    EXPECT_TRUE(outputs.back().displayDescriptor);
    // The loader owns this controller, so the reference is valid only until the loader is reset.
    SimulatorLoaderController& loaderController = loader->controller();
    loader->setDevice(std::nullopt);
    EXPECT_FALSE(loaderController.resolvedDevice());
    loader.reset();
}

TEST_F(LoaderTest, TheHostedViewShowsTheLoadersErrorUnlessItsOwnerHasOne)
{
    const CoreDevice off = create("Off");
    std::vector<SimulatorHostError> reported;
    SimulatorView view({ .hostedDevice = value(off), .onReportBug = [&](const SimulatorHostError& e) { reported.push_back(e); } });
    view.resize(300, 600);
    view.show();
    ASSERT_TRUE(spinUntil([&] { return view.canvas()->errorOverlay() != nullptr; }));
    EXPECT_FALSE(view.isDisplayVisible());
    EXPECT_FALSE(view.display()->supportsDigitalCrown());
    const auto loaderError = view.loader()->controller().output().error;
    ASSERT_TRUE(loaderError);
    EXPECT_EQ(view.canvas()->errorOverlay()->message(), loaderError->displayDescription());
    auto* feedback = view.canvas()->findChild<QPushButton*>();
    ASSERT_TRUE(feedback);
    // The click reaches onReportBug within the call, so the report can be checked at once.
    feedback->click();
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported.front(), *loaderError);

    // Starts from a copy of the current configuration, so the device and callbacks stay and only
    // the owner's error is new. That error then takes precedence over the loader's.
    auto configuration = view.configuration();
    configuration.error = std::make_exception_ptr(std::runtime_error("The preview stopped."));
    view.setConfiguration(configuration);
    ASSERT_TRUE(view.canvas()->errorOverlay());
    EXPECT_EQ(view.canvas()->errorOverlay()->message(), "The preview stopped.");
}

TEST_F(LoaderTest, TheHostedViewShowsTheDisplayOnceItIsKnownAndPassesItsEventsOn)
{
    const CoreDevice running = booted("Running");
    std::vector<SimulatorHostEvent> events;
    SimulatorView view({ .hostedDevice = value(running), .onHostEvent = [&](const SimulatorHostEvent& e) { events.push_back(e); } });
    view.resize(300, 600);
    view.show();
    ASSERT_TRUE(spinUntil([&] { return view.isDisplayVisible(); }));
    // Polled separately, because the display becoming visible does not promise that the event has
    // already been passed on.
    ASSERT_TRUE(spinUntil([&] { return !events.empty(); }));
    EXPECT_EQ(events.front(), SimulatorHostEvent { SimulatorHostEvent::Kind::connected });
    EXPECT_FALSE(view.canvas()->errorOverlay());
}

} // namespace
} // namespace vorlix
