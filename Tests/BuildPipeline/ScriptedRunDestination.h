#pragma once

#include "Base/Async/Event.h"
#include "BuildPipeline/Run/RunDestination.h"
#include "BuildPipeline/Run/RunDestinationError.h"

#include <QPainterPath>

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vorlix::test {

// A device of the scripted destination: a descriptor and a text-size read when asked for.
struct ScriptedDevice {
    std::string name;
    bool hasDescriptor = true;
    // Absent: no read action; a value: the category read; failing: the read fails.
    std::optional<ContentSizeCategory> category;
    bool categoryReadFails = false;
    bool operator==(const ScriptedDevice&) const = default;
};

inline ScriptedDevice scriptedDevice(std::string name, std::optional<ContentSizeCategory> category = std::nullopt)
{
    return ScriptedDevice { std::move(name), true, category, false };
}

inline std::optional<DeviceDescriptor> deviceDescriptor(const ScriptedDevice& device)
{
    if (!device.hasDescriptor)
        return std::nullopt;
    return DeviceDescriptor { device.name, device.name, std::nullopt, "iphone", 0.13, std::nullopt, "M 9 9" };
}
inline Task<ContentSizeCategory> readCategory(bool fails, ContentSizeCategory category)
{
    if (fails)
        throw RunDestinationError::genericError("no category");
    co_return category;
}

inline std::optional<ReadContentSizeCategoryAction> readContentSizeCategoryAction(const ScriptedDevice& device)
{
    if (!device.category && !device.categoryReadFails)
        return std::nullopt;
    const bool fails = device.categoryReadFails;
    const ContentSizeCategory category = device.category.value_or(ContentSizeCategory::large);
    return ReadContentSizeCategoryAction { [fails, category] { return readCategory(fails, category); } };
}
// The other controls are absent.
inline std::optional<CaptureScreenshotAction> captureScreenshotAction(const ScriptedDevice&) { return std::nullopt; }
inline std::optional<ToggleAppearanceAction> toggleAppearanceAction(const ScriptedDevice&) { return std::nullopt; }
inline std::optional<SetAppearanceAction> setAppearanceAction(const ScriptedDevice&) { return std::nullopt; }
inline std::optional<ToggleKeyboardAction> toggleKeyboardAction(const ScriptedDevice&) { return std::nullopt; }
inline std::optional<SetContentSizeCategoryAction> setContentSizeCategoryAction(const ScriptedDevice&) { return std::nullopt; }
inline std::optional<ToggleIncreaseContrastAction> toggleIncreaseContrastAction(const ScriptedDevice&) { return std::nullopt; }
inline std::optional<NavigateHomeAction> navigateHomeAction(const ScriptedDevice&) { return std::nullopt; }
inline std::optional<AddWidgetAction> addWidgetAction(const ScriptedDevice&) { return std::nullopt; }
inline std::optional<LockDeviceAction> lockDeviceAction(const ScriptedDevice&) { return std::nullopt; }
inline std::optional<ActivateSiriAction> activateSiriAction(const ScriptedDevice&) { return std::nullopt; }
inline std::optional<PressSideButtonAction> pressSideButtonAction(const ScriptedDevice&) { return std::nullopt; }
inline std::optional<PressActionButtonAction> pressActionButtonAction(const ScriptedDevice&) { return std::nullopt; }
inline std::optional<RotateDeviceAction> rotateDeviceAction(const ScriptedDevice&) { return std::nullopt; }

// A destination whose every answer the test writes beforehand and whose every call it can see:
// for the coordinators, which are written against any destination.
class ScriptedRunDestination {
public:
    using Handle = ScriptedDevice;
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

    struct Script {
        std::vector<std::string> calls;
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
    };

    ScriptedRunDestination() : script(std::make_shared<Script>()) { }

    static std::optional<ScriptedRunDestination> make(Device::Family) { return ScriptedRunDestination(); }
    static Task<std::vector<std::string>> availableDevices(std::set<Device::Family>, std::stop_token = {}) { co_return std::vector<std::string> {}; }
    std::optional<Device::Family> preferredFamily() const { return Device::Family::iphone; }
    std::string deviceLabel(const std::optional<ScriptedDevice>& device) const { return device ? device->name : "Scripted"; }
    Task<BuildSettings> buildSettings(BuildProject project, BuildSettings::Source source, const VorlixClient::Session*, std::stop_token = {}) const
    {
        co_return BuildSettings { std::move(project), std::move(source), BuildSettings::Destination::simulator(), std::nullopt, std::nullopt, std::nullopt, std::nullopt };
    }
    Task<RunSettings> runSettings(BuildProject, BuildSettings::Source, std::stop_token = {}) const { co_return RunSettings {}; }

    Task<DevicePreparationResult<ScriptedDevice>> prepareDevice(bool prioritize, std::stop_token stop = {}) const
    {
        return prepare(script, prioritize, std::move(stop));
    }
    Task<> releaseDevice(ScriptedDevice device, std::stop_token = {}) const { return record(script, "release:" + device.name); }
    Task<> resumeDevice(ScriptedDevice device, std::stop_token = {}) const { return record(script, "resume:" + device.name); }
    Task<bool> isDeviceBooted(ScriptedDevice, std::stop_token = {}) const { co_return true; }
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
    static Task<> record(std::shared_ptr<Script> script, std::string call)
    {
        script->calls.push_back(std::move(call));
        co_return;
    }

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
        Preparation preparation = script->preparations.front();
        script->preparations.pop_front();
        // The gate is waited for without the stop: a device obtained after a stop still comes,
        // as one from a pool that finished lending it would.
        if (preparation.gate)
            co_await preparation.gate->wait();
        if (preparation.failure)
            throw *preparation.failure;
        if (!preparation.device)
            co_return DevicePreparationResult<ScriptedDevice>::limitedByBudget();
        co_return DevicePreparationResult<ScriptedDevice>::prepared({ *preparation.device, std::nullopt, preparation.bezelPath, true });
    }

    static Task<> waitForBoot(std::shared_ptr<Script> script, std::function<void()> onBootDelayed, std::stop_token stop)
    {
        script->calls.push_back("waitForBoot");
        if (script->failingStep == "waitForBoot")
            throw RunDestinationError::deviceNotBooted();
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
        for (const auto& line : script->output)
            onOutput(line);
        if (script->launchGate)
            co_await script->launchGate->wait(stop);
    }
};

static_assert(RunDestination<ScriptedRunDestination>);

} // namespace vorlix::test
