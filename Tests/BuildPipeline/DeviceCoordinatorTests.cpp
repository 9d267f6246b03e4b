/*
 * Drives DeviceCoordinator with a scripted destination that hands out prepared devices in turn and
 * records what it is asked to do. The fixture turns each event into text, so a test compares two
 * logs: the calls made to the destination and the events told to the listener. Gates hold a
 * preparation or a boot wait open, which lets a test release, reset or acquire again at that very
 * moment. The usual path is acquire, first frame, boot wait, active, release. The end repeats it
 * with a device that has no simulator behind it.
 */
#include "BuildPipeline/Run/DeviceCoordinator.h"
#include "ScriptedRunDestination.h"
#include "Support/AwaitTask.h"

#include <gtest/gtest.h>

namespace vorlix {
namespace {

using test::ScriptedRunDestination;
using test::scriptedDevice;
using Holder = DeviceCoordinator<ScriptedRunDestination>;
using Result = Holder::AcquisitionResult;
using Preparation = ScriptedRunDestination::Preparation;

// The four parts of a preparation are the device, the failure to throw instead, the gate to wait
// at and the bezel outline. With none of them set it stands for a refusal by budget.
Preparation device(std::string name, std::optional<ContentSizeCategory> category = std::nullopt)
{
    return Preparation { scriptedDevice(std::move(name), category), std::nullopt, std::nullopt, std::nullopt };
}

// The gate is passed by value, yet setting the caller's copy lets the preparation go on, since
// copies of an event share one state.
Preparation gated(std::string name, vorlix::Event gate)
{
    return Preparation { scriptedDevice(std::move(name)), std::nullopt, gate, std::nullopt };
}

class DeviceCoordinatorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Flags are written with their value, so a log tells a wait that began from one that
        // ended. The bezel path is kept in a list of its own, which leaves the event texts short.
        coordinator.setOnEvent([this](const PreviewSlotEvent& event) {
            std::string text(event.typeName());
            if (const auto* flag = event.as<PreviewSlotEvent::WaitingForBootChanged>())
                text += flag->value ? "(true)" : "(false)";
            if (const auto* flag = event.as<PreviewSlotEvent::BootDelayChanged>())
                text += flag->value ? "(true)" : "(false)";
            if (const auto* acquired = event.as<PreviewSlotEvent::DeviceAcquired>()) {
                text += "(" + acquired->descriptor.name + ")";
                bezelPaths.push_back(acquired->descriptor.screenBezelPath);
            }
            events.push_back(text);
        });
    }

    // The script is reached through the test's own destination, so it can be read and changed
    // after the coordinator was built.
    std::vector<std::string>& calls() { return destination.script->calls; }
    // Preparations are handed out in the order they were queued, so a test must queue one for each
    // acquisition it expects to reach the destination.
    void script(Preparation preparation) { destination.script->preparations.push_back(std::move(preparation)); }

    // Acquires the device and clears what that reported.
    void holdDevice(std::string name)
    {
        script(device(std::move(name)));
        EXPECT_EQ(test::awaitTask(coordinator.acquire()), Result::acquired);
        // Cleared so that a test's expected logs begin after the acquisition, which is not what it
        // is about.
        events.clear();
        calls().clear();
    }

    // Declared first and so destroyed last, after the coordinator and the destination. The
    // destination in turn must stand before the coordinator, which is built from it.
    test::DrainEventsAtEnd drain;
    ScriptedRunDestination destination;
    Holder coordinator { destination };
    std::vector<std::string> events;
    std::vector<std::optional<std::string>> bezelPaths;
};

TEST_F(DeviceCoordinatorTest, AFreshAcquisitionStartsThenBootsAndReportsTheDeviceBeforeItsTextSize)
{
    QPainterPath outline;
    outline.moveTo(0, 0);
    outline.lineTo(1, 0.5);
    vorlix::Event gate;
    // The gate keeps the preparation unfinished, so the starting state, in which there is no
    // device yet, can be checked below.
    script(Preparation { scriptedDevice("Phone", ContentSizeCategory::extraLarge), std::nullopt, gate, outline });
    // The second argument reaches the destination as the priority, which the script records as
    // "prepare(prioritized)".
    auto acquisition = coordinator.acquire(nullptr, true);
    EXPECT_TRUE(coordinator.isStarting());
    EXPECT_FALSE(coordinator.device());
    gate.set();
    EXPECT_EQ(test::awaitTask(std::move(acquisition)), Result::acquired);
    EXPECT_EQ(calls(), std::vector<std::string> { "prepare(prioritized)" });
    // The text size follows because this device reports a category. The listener must know the
    // device first, as the second event is about it.
    EXPECT_EQ(events, (std::vector<std::string> { "deviceAcquired(Phone)", "contentSizeCategoryChanged" }));
    // The bezel's outline as the coordinator knows it, not what the destination put there.
    ASSERT_EQ(bezelPaths.size(), 1U);
    EXPECT_EQ(bezelPaths[0], bezelPathText(outline));
    EXPECT_EQ(coordinator.device()->name, "Phone");
    EXPECT_TRUE(coordinator.isNewDevice());
    // Acquired is not yet active: the device is held, but the wait for its boot begins with the
    // first frame.
    EXPECT_FALSE(coordinator.hasRenderedFrame());
    EXPECT_FALSE(coordinator.isWaitingForBoot());
}

TEST_F(DeviceCoordinatorTest, AcquisitionsAnswerAsTheDestinationDoes)
{
    struct Case {
        const char* name;
        Preparation preparation;
        // Empty when the acquisition is expected to throw; the failure below then says what.
        std::optional<Result> result;
        std::optional<RunDestinationError> failure;
        std::vector<std::string> events;
        bool idle;
    };
    // A refusal by budget leaves the holder idle, whereas a thrown error does not. A text size
    // that is absent or cannot be read costs its event but not the device, and a device without a
    // descriptor is acquired with no event at all.
    const Case cases[] = {
        { "budget", Preparation {}, Result::limitedByBudget, std::nullopt, {}, true },
        { "refused", Preparation { std::nullopt, RunDestinationError::deviceLocked(), std::nullopt, std::nullopt }, std::nullopt,
            RunDestinationError::deviceLocked(), {}, false },
        { "no category read", Preparation { test::ScriptedDevice { "Watch", true, std::nullopt, false }, std::nullopt, std::nullopt, std::nullopt },
            Result::acquired, std::nullopt, { "deviceAcquired(Watch)" }, false },
        { "failed category read", Preparation { test::ScriptedDevice { "Pad", true, std::nullopt, true }, std::nullopt, std::nullopt, std::nullopt },
            Result::acquired, std::nullopt, { "deviceAcquired(Pad)" }, false },
        { "no descriptor", Preparation { test::ScriptedDevice { "Mac", false, std::nullopt, false }, std::nullopt, std::nullopt, std::nullopt },
            Result::acquired, std::nullopt, {}, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new destination and holder for each row, so that no device or queued preparation
        // carries over to the next.
        ScriptedRunDestination fresh;
        Holder holder(fresh);
        std::vector<std::string> reported;
        holder.setOnEvent([&](const PreviewSlotEvent& event) { reported.emplace_back(event.typeName() == "deviceAcquired" ? "deviceAcquired(" + event.as<PreviewSlotEvent::DeviceAcquired>()->descriptor.name + ")" : std::string(event.typeName())); });
        fresh.script->preparations.push_back(c.preparation);
        // Awaiting a result that throws would end the test, so rows that expect a failure take the
        // other branch, which catches the error and compares it.
        if (c.result) {
            EXPECT_EQ(test::awaitTask(holder.acquire()), *c.result);
        } else {
            EXPECT_EQ(test::failureAs<RunDestinationError>(holder.acquire()), c.failure);
        }
        EXPECT_EQ(reported, c.events);
        EXPECT_EQ(holder.isIdle(), c.idle);
    }
}

TEST_F(DeviceCoordinatorTest, OfTwoAcquisitionsInARowOnlyTheSecondHoldsItsDevice)
{
    vorlix::Event firstGate;
    script(gated("First", firstGate));
    script(device("Second"));
    // The first acquisition stops at its gate, the second overtakes it and gets its device, and
    // then the gate opens.
    auto first = coordinator.acquire();
    auto second = coordinator.acquire();
    EXPECT_EQ(test::awaitTask(std::move(second)), Result::acquired);
    firstGate.set();
    // The overtaken acquisition must fail and not report success, because its caller would
    // otherwise believe it holds a device.
    EXPECT_EQ(test::failureAs<RunDestinationError>(std::move(first)), RunDestinationError::cancelled());
    EXPECT_EQ(coordinator.device()->name, "Second");
    // The late device was prepared all the same, so it has to be released or it would stay in use
    // with no holder.
    EXPECT_EQ(calls(), (std::vector<std::string> { "prepare", "prepare", "release:First" }));
}

TEST_F(DeviceCoordinatorTest, AReleaseDuringAnAcquisitionGivesTheLateDeviceBack)
{
    vorlix::Event gate;
    script(gated("Late", gate));
    auto acquisition = coordinator.acquire();
    test::awaitTask(coordinator.release());
    // The release is reported at once, though no device has arrived; it does not wait for the
    // preparation to end.
    EXPECT_EQ(events, std::vector<std::string> { "deviceReleased" });
    gate.set();
    EXPECT_EQ(test::failureAs<RunDestinationError>(std::move(acquisition)), RunDestinationError::cancelled());
    // The device turns up after the release and goes straight back, with no deviceAcquired event
    // for it.
    EXPECT_EQ(calls(), (std::vector<std::string> { "prepare", "release:Late" }));
    EXPECT_TRUE(coordinator.isIdle());
}

TEST_F(DeviceCoordinatorTest, AReleaseWhenIdleOnlyEndsABootDelay)
{
    test::awaitTask(coordinator.release());
    EXPECT_TRUE(events.empty());
    coordinator.setBootDelayed(true);
    // Setting the same value again reports nothing, hence a single bootDelayChanged(true) below.
    coordinator.setBootDelayed(true);
    test::awaitTask(coordinator.release());
    // With no device held there is no deviceReleased event and no call to the destination; the
    // delay is simply taken back.
    EXPECT_EQ(events, (std::vector<std::string> { "bootDelayChanged(true)", "bootDelayChanged(false)" }));
    EXPECT_TRUE(calls().empty());
}

TEST_F(DeviceCoordinatorTest, AReleaseEndsTheRunBeforeTheDeviceGoesBack)
{
    holdDevice("Phone");
    vorlix::Event never;
    // This event is not set anywhere, so a stop request through the token is the one way for the
    // task to end. The release has to make that request and see the task finish, or isFinished()
    // below would be false.
    auto runTask = std::make_shared<TaskHandle>([&never](std::stop_token stop) -> Task<> {
        co_await never.wait(stop);
    });
    auto released = coordinator.release(runTask);
    test::awaitTask(std::move(released));
    EXPECT_TRUE(runTask->isFinished());
    EXPECT_EQ(calls(), std::vector<std::string> { "release:Phone" });
    EXPECT_EQ(events, std::vector<std::string> { "deviceReleased" });
}

TEST_F(DeviceCoordinatorTest, AnAcquisitionWhileActiveGivesTheOldDeviceBackFirstAndSilently)
{
    holdDevice("Old");
    coordinator.handleFirstFrame();
    test::drainEvents();
    ASSERT_TRUE(coordinator.hasRenderedFrame());
    events.clear();
    calls().clear();
    script(device("New"));
    // Goes back from active to booting and keeps the old device, so the acquisition still has one
    // to give back.
    coordinator.resetToBooting();
    EXPECT_EQ(test::awaitTask(coordinator.acquire()), Result::acquired);
    // The old device is released before the new one is prepared, so the two are not held at the
    // same time. The listener hears of the new device alone, without a deviceReleased between
    // them.
    EXPECT_EQ(calls(), (std::vector<std::string> { "release:Old", "prepare" }));
    EXPECT_EQ(events, std::vector<std::string> { "deviceAcquired(New)" });
}

TEST_F(DeviceCoordinatorTest, TheFirstFrameStartsABootWaitThatMakesTheDeviceActive)
{
    holdDevice("Phone");
    // The gate keeps the boot wait open until the test sets it, and the delay makes the wait call
    // back that the boot is slow.
    destination.script->bootGate.emplace();
    destination.script->delayBoot = true;
    coordinator.handleFirstFrame();
    // A second frame during the wait starts the wait anew, which is why
    // waitingForBootChanged(true) appears twice in the log.
    coordinator.handleFirstFrame();
    EXPECT_TRUE(coordinator.isWaitingForBoot());
    test::drainEvents();
    destination.script->bootGate->set();
    // The device becomes active when the wait ends and not when the frame arrives. The wait runs
    // as a task of its own, so the test has to spin for it.
    ASSERT_TRUE(test::spinUntil([&] { return coordinator.hasRenderedFrame(); }));
    // The first wait called back as it began; only the second could finish.
    EXPECT_EQ(events, (std::vector<std::string> { "waitingForBootChanged(true)", "bootDelayChanged(true)", "waitingForBootChanged(true)",
                          "bootDelayChanged(false)", "renderedFirstFrame" }));
    EXPECT_FALSE(coordinator.isBootDelayed().value());
    // Once active, further frames change nothing, so the count stays at the five events listed
    // above.
    coordinator.handleFirstFrame();
    EXPECT_EQ(events.size(), 5U);
}

TEST_F(DeviceCoordinatorTest, ABootWaitThatFailsStillEndsActiveAndOneOvertakenByAResetDoesNot)
{
    holdDevice("Phone");
    // An error from the wait must not leave the device booting for ever; it becomes active as
    // after a good wait.
    destination.script->bootFailure = RunDestinationError::deviceNotBooted();
    coordinator.handleFirstFrame();
    ASSERT_TRUE(test::spinUntil([&] { return coordinator.hasRenderedFrame(); }));

    events.clear();
    destination.script->bootFailure.reset();
    // From here the wait is held open, so that the reset below falls in the middle of it.
    destination.script->bootGate.emplace();
    coordinator.resetToBooting();
    coordinator.handleFirstFrame();
    test::drainEvents();
    coordinator.resetToBooting();
    // The wait would now end well, but the reset has overtaken it, so its end must not make the
    // device active.
    destination.script->bootGate->set();
    test::drainEvents();
    EXPECT_FALSE(coordinator.hasRenderedFrame());
    EXPECT_TRUE(coordinator.device());
    // The false comes from the reset, which ends the waiting state. The first reset, from active,
    // reported nothing, as no wait was under way.
    EXPECT_EQ(events, (std::vector<std::string> { "waitingForBootChanged(true)", "waitingForBootChanged(false)" }));
}

TEST_F(DeviceCoordinatorTest, TheConsoleAndRunsNeedAHeldDevice)
{
    // Without a device a run returns quietly and launches nothing, while a screenshot fails,
    // because its caller expects an image back.
    test::awaitTask(coordinator.run(AppBundle("/a/A.app", "a"), {}));
    EXPECT_TRUE(calls().empty());
    EXPECT_EQ(test::failureAs<RunDestinationError>(coordinator.captureScreenshot()), RunDestinationError::screenshotUnavailable());

    holdDevice("Phone");
    destination.script->output = { "line\n" };
    test::awaitTask(coordinator.run(AppBundle("/a/A.app", "a"), {}));
    // The newline that ends the output is not part of the stored line.
    EXPECT_EQ(coordinator.logs(), std::deque<std::string> { "line" });
    // A run empties the console before its own output arrives, so the clearing is reported first,
    // even when there was nothing to clear.
    EXPECT_EQ(events, (std::vector<std::string> { "logsCleared", "logsAppended" }));
    // Booting: the unread flag stays; the console can still be cleared.
    coordinator.markConsoleRead();
    EXPECT_TRUE(coordinator.activeDevice()->runCoordinator->hasUnreadConsoleContent().value());
    coordinator.clearLogs();
    EXPECT_TRUE(coordinator.logs().empty());
    // A device without a capture action has no screenshot either.
    EXPECT_EQ(test::failureAs<RunDestinationError>(coordinator.captureScreenshot()), RunDestinationError::screenshotUnavailable());
}

// A device that stands for no simulator, as this Mac or a connected phone will.
struct PlainHandle : HandleWithoutControls {
    std::string name;
    // The defaulted comparison takes in the base as well as the name, so the base must be
    // comparable too. The base is also why a handle is written with empty braces before its name.
    bool operator==(const PlainHandle&) const = default;
};

// Supplies what is particular to this destination: its settings, its label, preparing, installing
// and launching. The rest of what the test below calls, such as waiting for a boot or listing
// devices, comes from the base.
struct PlainDestination : RunsWithoutSimulator<PlainHandle> {
    using Handle = PlainHandle;
    using RunSettings = Nothing;
    using AvailableDevice = Nothing;

    static std::optional<PlainDestination> make(Device::Family) { return std::nullopt; }
    std::string deviceLabel(const std::optional<PlainHandle>&) const { return "Mac"; }
    Task<BuildSettings> buildSettings(BuildProject project, BuildSettings::Source source, const VorlixClient::Session*, std::stop_token = {}) const
    {
        co_return BuildSettings { std::move(project), std::move(source), BuildSettings::Destination::macOS(), std::nullopt, std::nullopt, std::nullopt, std::nullopt };
    }
    Task<Nothing> runSettings(BuildProject, BuildSettings::Source, std::stop_token = {}) const { co_return Nothing {}; }
    Task<DevicePreparationResult<PlainHandle>> prepareDevice(bool, std::stop_token = {}) const
    {
        // The priority is ignored, the device is ready at once and it is not a new one.
        co_return DevicePreparationResult<PlainHandle>::prepared({ PlainHandle { {}, "Mac" }, std::nullopt, std::nullopt, false });
    }
    Task<> install(AppBundle, PlainHandle, std::stop_token = {}) const { co_return; }
    Task<> launch(AppBundle, PlainHandle, Nothing, RunOutputHandler, std::stop_token = {}) const { co_return; }
};
// Checked here so that a missing or mistyped member fails at this line and not somewhere inside
// the coordinator's template.
static_assert(RunDestination<PlainDestination>);

TEST(DeviceHandles, AHandleWithoutASimulatorHasNoDescriptorNoControlsAndNothingToWaitFor)
{
    test::DrainEventsAtEnd drain;
    const PlainHandle mac { {}, "Mac" };
    EXPECT_FALSE(deviceDescriptor(mac));
    EXPECT_FALSE(captureScreenshotAction(mac));
    EXPECT_FALSE(rotateDeviceAction(mac));
    EXPECT_FALSE(pressActionButtonAction(mac));
    EXPECT_FALSE(PlainDestination::make(Device::Family::iphone));
    EXPECT_TRUE(test::awaitTask(PlainDestination::availableDevices({ Device::Family::iphone, Device::Family::watch })).empty());
    const PlainDestination destination;
    EXPECT_EQ(destination.preferredFamily(), std::nullopt);
    EXPECT_TRUE(test::awaitTask(destination.isDeviceBooted(mac)));
    test::awaitTask(destination.resumeDevice(mac));
    test::awaitTask(destination.returnToHomeScreen(mac, {}));
    // The callback is for a slow boot. With no boot to wait for, a call to it would be wrong, so
    // it records a failure.
    test::awaitTask(destination.waitForBoot(mac, [] { ADD_FAILURE() << "no boot to be slow"; }));

    // Held by a coordinator: nothing is reported for it, and its boot wait ends at once.
    DeviceCoordinator<PlainDestination> holder(destination);
    std::vector<std::string> reported;
    holder.setOnEvent([&](const PreviewSlotEvent& event) { reported.emplace_back(event.typeName()); });
    EXPECT_EQ(test::awaitTask(holder.acquire()), DeviceCoordinator<PlainDestination>::AcquisitionResult::acquired);
    // The acquired event carries a descriptor and this handle has none, so the device is held
    // without a word to the listener.
    EXPECT_TRUE(reported.empty());
    EXPECT_EQ(test::failureAs<RunDestinationError>(holder.captureScreenshot()), RunDestinationError::screenshotUnavailable());
    holder.handleFirstFrame();
    // The wait has nothing to wait for but still runs as a task, so the active state arrives a
    // little after the frame. The events are those of a simulator without a delay.
    ASSERT_TRUE(test::spinUntil([&] { return holder.hasRenderedFrame(); }));
    EXPECT_EQ(reported, (std::vector<std::string> { "waitingForBootChanged", "renderedFirstFrame" }));
}

} // namespace
} // namespace vorlix
