/*
 * Supplies a run destination for tests that answers from a script written beforehand and records
 * calls by name in the order they arrive. Copies of the destination share one Script through a
 * shared pointer, so a test can hand a copy to a coordinator and still read its calls or change
 * its answers. The free functions give a ScriptedDevice its descriptor and its optional controls,
 * which record into the device's own ScriptedActions rather than into the Script. Most of the work
 * is done by static coroutines that take the shared state by value, so it outlives the object the
 * call was made on. Gates in the script hold a call at a known point until the test sets them.
 */
#pragma once

#include "Base/Async/Event.h"
#include "BuildPipeline/Run/RunDestination.h"
#include "BuildPipeline/Run/RunDestinationError.h"

#include <QPainterPath>

#include <deque>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vorlix::test {

// The device controls a scripted device offers: each call is recorded by name (with its
// argument), and fails with `failure` when there is one.
struct ScriptedActions {
    // One entry per call, written before the failure is checked, so a call that failed is listed
    // too.
    std::vector<std::string> calls;
    // Stays in force for every later call until the test resets it; it is not used up by one
    // failure.
    std::optional<RunDestinationError> failure;
    // The controls the device does not have.
    std::set<std::string> absent;
};

// A device of the scripted destination: a descriptor and a text-size read when asked for.
struct ScriptedDevice {
    std::string name;
    bool hasDescriptor = true;
    // Absent: no read action; a value: the category read; failing: the read fails.
    std::optional<ContentSizeCategory> category;
    // Wins over a category that is also set: the read action exists and its read throws.
    bool categoryReadFails = false;
    std::string family = "iphone";
    // None: no controls at all.
    std::shared_ptr<ScriptedActions> actions {};
    // The controls are compared as pointers, so two devices with equal names but separately made
    // ScriptedActions are different, while copies of one device are equal.
    bool operator==(const ScriptedDevice&) const = default;
};

// The device gets the default family and no ScriptedActions, so it offers no controls until the
// test sets `actions`.
inline ScriptedDevice scriptedDevice(std::string name, std::optional<ContentSizeCategory> category = std::nullopt)
{
    return ScriptedDevice { std::move(name), true, category, false };
}

inline std::optional<DeviceDescriptor> deviceDescriptor(const ScriptedDevice& device)
{
    if (!device.hasDescriptor)
        return std::nullopt;
    // The name fills both of the first two fields, so devices that must be told apart by either
    // need different names.
    return DeviceDescriptor { device.name, device.name, std::nullopt, device.family, 0.13, std::nullopt, "M 9 9" };
}
// The co_return makes this a coroutine, so the exception goes to the task's promise instead of out
// of the call that created the task.
inline Task<ContentSizeCategory> readCategory(bool fails, ContentSizeCategory category)
{
    if (fails)
        throw RunDestinationError::genericError("no category");
    co_return category;
}

inline std::optional<ReadContentSizeCategoryAction> readContentSizeCategoryAction(const ScriptedDevice& device)
{
    // With no category and no failure the action itself is missing, which is a different answer
    // from an action whose read fails.
    if (!device.category && !device.categoryReadFails)
        return std::nullopt;
    const bool fails = device.categoryReadFails;
    // The fallback is reached when the read is to fail and no category was given; readCategory
    // then throws before using it.
    const ContentSizeCategory category = device.category.value_or(ContentSizeCategory::large);
    return ReadContentSizeCategoryAction { [fails, category] { return readCategory(fails, category); } };
}
inline Task<> scriptedAction(std::shared_ptr<ScriptedActions> actions, std::string call)
{
    // Recorded before the failure is thrown, so a test can check that a failing control was really
    // tried.
    actions->calls.push_back(std::move(call));
    if (actions->failure)
        throw *actions->failure;
    co_return;
}

// Builds any action that records itself. `Arguments` must match the parameters the action is
// called with, and `name` is both the recorded text and the key looked up in `absent`: hiding the
// lock control takes "lock", not the name of its function.
template<class Action, class... Arguments>
std::optional<Action> scriptedControl(const ScriptedDevice& device, const std::string& name)
{
    if (!device.actions || device.actions->absent.contains(name))
        return std::nullopt;
    auto actions = device.actions;
    // The shared pointer and the name are captured by value, so the action keeps working after the
    // device it was made from is gone.
    return Action { [actions, name](Arguments... arguments) {
        // Each argument is appended as its number: "rotate" called with an enumerator of value 2
        // is recorded as "rotate:2". Without arguments the fold below is empty and the plain name
        // stays.
        std::string call = name;
        ((call += ":" + std::to_string(static_cast<long long>(arguments))), ...);
        return scriptedAction(actions, call);
    } };
}

// The path is not part of the recorded call. It comes back in the result, or a fixed made-up one
// does when the caller gave none; no file is written here.
inline Task<SimulatorScreenshot> scriptedScreenshot(std::shared_ptr<ScriptedActions> actions, std::optional<std::filesystem::path> path)
{
    actions->calls.push_back("captureScreenshot");
    if (actions->failure)
        throw *actions->failure;
    co_return SimulatorScreenshot { path.value_or("/nonexistent/Screenshot.png"), {} };
}

// Offered by a device with controls; the picture is a name only.
inline std::optional<CaptureScreenshotAction> captureScreenshotAction(const ScriptedDevice& device)
{
    if (!device.actions || device.actions->absent.contains("captureScreenshot"))
        return std::nullopt;
    auto actions = device.actions;
    return CaptureScreenshotAction { [actions](std::optional<std::filesystem::path> path) {
        return scriptedScreenshot(actions, std::move(path));
    } };
}
inline std::optional<ToggleAppearanceAction> toggleAppearanceAction(const ScriptedDevice& d)
{
    return scriptedControl<ToggleAppearanceAction>(d, "toggleAppearance");
}
inline std::optional<SetAppearanceAction> setAppearanceAction(const ScriptedDevice& d)
{
    return scriptedControl<SetAppearanceAction, Appearance>(d, "setAppearance");
}
inline std::optional<ToggleKeyboardAction> toggleKeyboardAction(const ScriptedDevice& d)
{
    return scriptedControl<ToggleKeyboardAction>(d, "toggleKeyboard");
}
inline std::optional<SetContentSizeCategoryAction> setContentSizeCategoryAction(const ScriptedDevice& d)
{
    return scriptedControl<SetContentSizeCategoryAction, ContentSizeCategory>(d, "setContentSizeCategory");
}
inline std::optional<ToggleIncreaseContrastAction> toggleIncreaseContrastAction(const ScriptedDevice& d)
{
    return scriptedControl<ToggleIncreaseContrastAction>(d, "toggleIncreaseContrast");
}
// Missing from every scripted device, whatever its `absent` set holds; the same goes for the
// widget control below.
inline std::optional<NavigateHomeAction> navigateHomeAction(const ScriptedDevice&)
{
    return std::nullopt;
}
inline std::optional<AddWidgetAction> addWidgetAction(const ScriptedDevice&)
{
    return std::nullopt;
}
inline std::optional<LockDeviceAction> lockDeviceAction(const ScriptedDevice& d)
{
    return scriptedControl<LockDeviceAction>(d, "lock");
}
inline std::optional<ActivateSiriAction> activateSiriAction(const ScriptedDevice& d)
{
    return scriptedControl<ActivateSiriAction>(d, "activateSiri");
}
inline std::optional<PressSideButtonAction> pressSideButtonAction(const ScriptedDevice& d)
{
    return scriptedControl<PressSideButtonAction>(d, "pressSideButton");
}
inline std::optional<PressActionButtonAction> pressActionButtonAction(const ScriptedDevice& d)
{
    return scriptedControl<PressActionButtonAction>(d, "pressActionButton");
}
inline std::optional<RotateDeviceAction> rotateDeviceAction(const ScriptedDevice& d)
{
    return scriptedControl<RotateDeviceAction, DeviceOrientation>(d, "rotate");
}

// A destination whose every answer the test writes beforehand and whose every call it can see:
// for the coordinators, which are written against any destination.
class ScriptedRunDestination {
public:
    using Handle = ScriptedDevice;
    // Carries a single number so that settings can be compared; runSettings hands out the default,
    // so any two answers of it are equal.
    struct RunSettings {
        int value = 0;
        bool operator==(const RunSettings&) const = default;
    };
    using AvailableDevice = std::string;

    // One answer of prepareDevice: a device, the budget's refusal or a failure; it comes once
    // `gate` is set (at once without one).
    struct Preparation {
        std::optional<ScriptedDevice> device;
        std::optional<RunDestinationError> failure;
        std::optional<vorlix::Event> gate;
        std::optional<QPainterPath> bezelPath;
    };

    // The state shared by all copies of a destination. Nothing here locks it, so the test and the
    // code under test must not touch it from two threads at once.
    struct Script {
        std::vector<std::string> calls;
        // Taken from the front, one for each prepareDevice call; a call that finds none left fails
        // with "nothing scripted".
        std::deque<Preparation> preparations;
        // The boot wait ends when this is set (at once without one), after calling back when
        // `delayBoot` says so.
        std::optional<vorlix::Event> bootGate;
        bool delayBoot = false;
        std::optional<RunDestinationError> bootFailure;
        // The step ("waitForBoot", "returnToHomeScreen", "install", "launch") that fails.
        std::optional<std::string> failingStep;
        std::vector<std::string> output;
        // The launch lasts until this is set, after its output.
        std::optional<vorlix::Event> launchGate;
        // The build settings come when this is set (at once without one).
        std::optional<vorlix::Event> settingsGate;
        std::optional<Device::Family> preferredFamily = Device::Family::iphone;
        // What the availability check answers; a failure instead when `bootCheckFails`.
        bool deviceBooted = true;
        bool bootCheckFails = false;
        // The launch fails with this, after its output and gate.
        std::optional<RunDestinationError> launchFailure;
    };

    // A default-constructed destination starts its own script; copying one shares the script
    // instead.
    ScriptedRunDestination() : script(std::make_shared<Script>()) { }

    // Whatever the family, the result has a fresh script that no other destination shares, so
    // calls made on it do not show in one the test already holds.
    static std::optional<ScriptedRunDestination> make(Device::Family) { return ScriptedRunDestination(); }
    static Task<std::vector<std::string>> availableDevices(std::set<Device::Family>, std::stop_token = {})
    {
        co_return std::vector<std::string> {};
    }
    std::optional<Device::Family> preferredFamily() const { return script->preferredFamily; }
    std::string deviceLabel(const std::optional<ScriptedDevice>& device) const { return device ? device->name : "Scripted"; }
    // Passes the script on to a static coroutine instead of being one, so the task does not depend
    // on this object staying alive. Unlike the device calls, it leaves no entry in `calls`.
    Task<BuildSettings> buildSettings(
        BuildProject project, BuildSettings::Source source, const VorlixClient::Session*, std::stop_token stop = {}) const
    {
        return settings(script, std::move(project), std::move(source), std::move(stop));
    }
    Task<RunSettings> runSettings(BuildProject, BuildSettings::Source, std::stop_token = {}) const { co_return RunSettings {}; }

    Task<DevicePreparationResult<ScriptedDevice>> prepareDevice(bool prioritize, std::stop_token stop = {}) const
    {
        return prepare(script, prioritize, std::move(stop));
    }
    // Release and resume are recorded with the device's name, as in "release:Phone", and the
    // script has no way to make them fail.
    Task<> releaseDevice(ScriptedDevice device, std::stop_token = {}) const { return record(script, "release:" + device.name); }
    Task<> resumeDevice(ScriptedDevice device, std::stop_token = {}) const { return record(script, "resume:" + device.name); }
    Task<bool> isDeviceBooted(ScriptedDevice, std::stop_token = {}) const { return bootCheck(script); }
    Task<> install(AppBundle, ScriptedDevice, std::stop_token = {}) const { return step(script, "install"); }
    Task<> returnToHomeScreen(ScriptedDevice, RunSettings, std::stop_token = {}) const { return step(script, "returnToHomeScreen"); }
    Task<> launch(AppBundle, ScriptedDevice, RunSettings, RunOutputHandler onOutput, std::stop_token stop = {}) const
    {
        return launch(script, std::move(onOutput), std::move(stop));
    }
    Task<> waitForBoot(ScriptedDevice, std::function<void()> onBootDelayed, std::stop_token stop = {}) const
    {
        return waitForBoot(script, std::move(onBootDelayed), std::move(stop));
    }

    std::shared_ptr<Script> script;

private:
    static Task<BuildSettings> settings(
        std::shared_ptr<Script> script, BuildProject project, BuildSettings::Source source, std::stop_token stop)
    {
        if (script->settingsGate)
            co_await script->settingsGate->wait(stop);
        co_return BuildSettings { std::move(project), std::move(source), BuildSettings::Destination::simulator(), std::nullopt,
            std::nullopt, std::nullopt, std::nullopt };
    }

    static Task<> record(std::shared_ptr<Script> script, std::string call)
    {
        script->calls.push_back(std::move(call));
        co_return;
    }

    static Task<bool> bootCheck(std::shared_ptr<Script> script)
    {
        script->calls.push_back("isDeviceBooted");
        if (script->bootCheckFails)
            throw RunDestinationError::genericError("no answer");
        const bool booted = script->deviceBooted;
        co_return booted;
    }

    // Shared by install and returnToHomeScreen: a scripted failure is an installFailed error
    // carrying the step's name in both cases. An unset `failingStep` equals no name, so the step
    // then succeeds.
    static Task<> step(std::shared_ptr<Script> script, std::string name)
    {
        script->calls.push_back(name);
        if (script->failingStep == name)
            throw RunDestinationError::installFailed(name);
        co_return;
    }

    static Task<DevicePreparationResult<ScriptedDevice>> prepare(std::shared_ptr<Script> script, bool prioritize, std::stop_token)
    {
        script->calls.push_back(prioritize ? "prepare(prioritized)" : "prepare");
        if (script->preparations.empty())
            throw RunDestinationError::genericError("nothing scripted");
        // Copied and removed before the wait below, so a second call made while this one is held
        // by its gate gets the next answer, not the same one.
        Preparation preparation = script->preparations.front();
        script->preparations.pop_front();
        // The gate is waited for without the stop: a device obtained after a stop still comes,
        // as one from a pool that finished lending it would.
        if (preparation.gate)
            co_await preparation.gate->wait();
        // A failure goes before a device if both are set, and an answer with neither means the
        // budget refused: an empty Preparation gives limitedByBudget.
        if (preparation.failure)
            throw *preparation.failure;
        if (!preparation.device)
            co_return DevicePreparationResult<ScriptedDevice>::limitedByBudget();
        co_return DevicePreparationResult<ScriptedDevice>::prepared({ *preparation.device, std::nullopt, preparation.bezelPath, true });
    }

    // Can fail at two points: `failingStep` throws at once, before the delay callback and the
    // gate, while `bootFailure` throws after both.
    static Task<> waitForBoot(std::shared_ptr<Script> script, std::function<void()> onBootDelayed, std::stop_token stop)
    {
        script->calls.push_back("waitForBoot");
        if (script->failingStep == "waitForBoot")
            throw RunDestinationError::deviceNotBooted();
        // The handler may be empty, and calling an empty std::function would throw.
        if (script->delayBoot && onBootDelayed)
            onBootDelayed();
        if (script->bootGate)
            co_await script->bootGate->wait(stop);
        if (script->bootFailure)
            throw *script->bootFailure;
    }

    static Task<> launch(std::shared_ptr<Script> script, RunOutputHandler onOutput, std::stop_token stop)
    {
        script->calls.push_back("launch");
        if (script->failingStep == "launch")
            throw RunDestinationError::launchFailed("launch");
        // All lines are delivered before the gate is waited for, so a test can see the output
        // while the launch is still running. The handler must not change `output`, which is being
        // iterated here.
        for (const auto& line : script->output)
            onOutput(line);
        if (script->launchGate)
            co_await script->launchGate->wait(stop);
        if (script->launchFailure)
            throw *script->launchFailure;
    }
};

// Checks the interface at compile time, so a member that no longer fits the concept is reported
// here and not deep inside a coordinator's template.
static_assert(RunDestination<ScriptedRunDestination>);

} // namespace vorlix::test
