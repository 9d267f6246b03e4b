#pragma once

#include "Base/Async/Sleep.h"
#include "Base/Async/Task.h"
#include "BuildPipeline/Build/AppBundle.h"
#include "BuildPipeline/Build/BuildSettings.h"
#include "BuildPipeline/Preview/DeviceDescriptor.h"
#include "BuildPipeline/Run/DevicePreparation.h"
#include "Service/Session/VorlixClient.h"
#include "Simulator/Models/Device.h"

#include <concepts>
#include <functional>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

namespace vorlix {

// What a device handed out for a run offers: a description for the canvas and the device
// controls, each absent where the device cannot do it. Every read makes a new action that holds
// its own copy of the handle as it was then. Handles answer through free functions found by
// argument-dependent lookup, so that types of other modules (the simulator Device) can be
// handles without knowing of runs.
template<class H>
concept DeviceHandle = std::copyable<H> && requires(const H& handle)
{
    { deviceDescriptor(handle) } -> std::same_as<std::optional<DeviceDescriptor>>;
    { captureScreenshotAction(handle) } -> std::same_as<std::optional<CaptureScreenshotAction>>;
    { toggleAppearanceAction(handle) } -> std::same_as<std::optional<ToggleAppearanceAction>>;
    { setAppearanceAction(handle) } -> std::same_as<std::optional<SetAppearanceAction>>;
    { toggleKeyboardAction(handle) } -> std::same_as<std::optional<ToggleKeyboardAction>>;
    { readContentSizeCategoryAction(handle) } -> std::same_as<std::optional<ReadContentSizeCategoryAction>>;
    { setContentSizeCategoryAction(handle) } -> std::same_as<std::optional<SetContentSizeCategoryAction>>;
    { toggleIncreaseContrastAction(handle) } -> std::same_as<std::optional<ToggleIncreaseContrastAction>>;
    { navigateHomeAction(handle) } -> std::same_as<std::optional<NavigateHomeAction>>;
    { addWidgetAction(handle) } -> std::same_as<std::optional<AddWidgetAction>>;
    { lockDeviceAction(handle) } -> std::same_as<std::optional<LockDeviceAction>>;
    { activateSiriAction(handle) } -> std::same_as<std::optional<ActivateSiriAction>>;
    { pressSideButtonAction(handle) } -> std::same_as<std::optional<PressSideButtonAction>>;
    { pressActionButtonAction(handle) } -> std::same_as<std::optional<PressActionButtonAction>>;
    { rotateDeviceAction(handle) } -> std::same_as<std::optional<RotateDeviceAction>>;
};

// The base of handles that stand for no simulator (this Mac, a connected device): no
// descriptor and no controls.
struct HandleWithoutControls {
    bool operator==(const HandleWithoutControls&) const = default;
};

inline std::optional<DeviceDescriptor> deviceDescriptor(const HandleWithoutControls&) { return std::nullopt; }
inline std::optional<CaptureScreenshotAction> captureScreenshotAction(const HandleWithoutControls&) { return std::nullopt; }
inline std::optional<ToggleAppearanceAction> toggleAppearanceAction(const HandleWithoutControls&) { return std::nullopt; }
inline std::optional<SetAppearanceAction> setAppearanceAction(const HandleWithoutControls&) { return std::nullopt; }
inline std::optional<ToggleKeyboardAction> toggleKeyboardAction(const HandleWithoutControls&) { return std::nullopt; }
inline std::optional<ReadContentSizeCategoryAction> readContentSizeCategoryAction(const HandleWithoutControls&) { return std::nullopt; }
inline std::optional<SetContentSizeCategoryAction> setContentSizeCategoryAction(const HandleWithoutControls&) { return std::nullopt; }
inline std::optional<ToggleIncreaseContrastAction> toggleIncreaseContrastAction(const HandleWithoutControls&) { return std::nullopt; }
inline std::optional<NavigateHomeAction> navigateHomeAction(const HandleWithoutControls&) { return std::nullopt; }
inline std::optional<AddWidgetAction> addWidgetAction(const HandleWithoutControls&) { return std::nullopt; }
inline std::optional<LockDeviceAction> lockDeviceAction(const HandleWithoutControls&) { return std::nullopt; }
inline std::optional<ActivateSiriAction> activateSiriAction(const HandleWithoutControls&) { return std::nullopt; }
inline std::optional<PressSideButtonAction> pressSideButtonAction(const HandleWithoutControls&) { return std::nullopt; }
inline std::optional<PressActionButtonAction> pressActionButtonAction(const HandleWithoutControls&) { return std::nullopt; }
inline std::optional<RotateDeviceAction> rotateDeviceAction(const HandleWithoutControls&) { return std::nullopt; }

// The name of the device a handle stands for: its descriptor's name; "Preview" without a handle
// or without a descriptor (this Mac, a connected device).
template<DeviceHandle H>
std::string deviceName(const std::optional<H>& handle)
{
    if (handle)
        if (std::optional<DeviceDescriptor> descriptor = deviceDescriptor(*handle))
            return descriptor->name;
    return "Preview";
}

// Receives each line an app prints, on the main thread.
using RunOutputHandler = std::function<void(const std::string& line)>;

// Where a built app runs and how. A destination is a small immutable value, copied freely; the
// device, run and preview coordinators are written once against this. Everything that can fail
// fails with RunDestinationError; "nothing to do" answers succeed at once.
//
// Every step runs on the main thread and comes back there, so nothing takes the caller's actor:
// output lines and the boot-delay callback arrive on the main thread.
template<class D>
concept RunDestination = std::copyable<D> && DeviceHandle<typename D::Handle>
    && requires(const D& destination, const typename D::Handle& handle, const typename D::RunSettings& settings, const AppBundle& app,
        const BuildProject& project, const BuildSettings::Source& source, std::set<Device::Family> families, Device::Family family,
        RunOutputHandler onOutput, std::function<void()> onBootDelayed, std::stop_token stop)
{
    typename D::RunSettings;
    typename D::AvailableDevice;
    // None when this kind of destination cannot be made from a family alone.
    { D::make(family) } -> std::same_as<std::optional<D>>;
    { D::availableDevices(families, stop) } -> std::same_as<Task<std::vector<typename D::AvailableDevice>>>;
    { destination.preferredFamily() } -> std::same_as<std::optional<Device::Family>>;
    { destination.deviceLabel(std::optional<typename D::Handle> {}) } -> std::same_as<std::string>;
    // The session may be absent (signed out); no destination needs it yet.
    { destination.buildSettings(project, source, static_cast<const VorlixClient::Session*>(nullptr), stop) } -> std::same_as<Task<BuildSettings>>;
    { destination.runSettings(project, source, stop) } -> std::same_as<Task<typename D::RunSettings>>;
    { destination.prepareDevice(true, stop) } -> std::same_as<Task<DevicePreparationResult<typename D::Handle>>>;
    { destination.releaseDevice(handle, stop) } -> std::same_as<Task<>>;
    // Never fails.
    { destination.resumeDevice(handle, stop) } -> std::same_as<Task<>>;
    { destination.isDeviceBooted(handle, stop) } -> std::same_as<Task<bool>>;
    { destination.install(app, handle, stop) } -> std::same_as<Task<>>;
    { destination.returnToHomeScreen(handle, settings, stop) } -> std::same_as<Task<>>;
    // Lasts until the app ends.
    { destination.launch(app, handle, settings, onOutput, stop) } -> std::same_as<Task<>>;
    { destination.waitForBoot(handle, onBootDelayed, stop) } -> std::same_as<Task<>>;
};

// The answers of destinations that run on no simulator (this Mac, a connected device): nothing
// to pick, the device is always up, and the simulator steps do nothing.
template<class Handle>
struct RunsWithoutSimulator {
    struct Nothing {
        bool operator==(const Nothing&) const = default;
    };
    // Nothing of its own to compare, so the destinations built on it can default theirs.
    bool operator==(const RunsWithoutSimulator&) const = default;

    static std::optional<Device::Family> preferredFamily() { return std::nullopt; }
    static Task<std::vector<Nothing>> availableDevices(std::set<Device::Family>, std::stop_token stop = {})
    {
        checkCancellation(stop);
        co_return std::vector<Nothing> {};
    }
    static Task<> resumeDevice(Handle, std::stop_token = {}) { co_return; }
    static Task<bool> isDeviceBooted(Handle, std::stop_token stop = {})
    {
        checkCancellation(stop);
        co_return true;
    }
    static Task<> returnToHomeScreen(Handle, Nothing, std::stop_token stop = {})
    {
        checkCancellation(stop);
        co_return;
    }
    static Task<> waitForBoot(Handle, std::function<void()>, std::stop_token stop = {})
    {
        checkCancellation(stop);
        co_return;
    }
    static Task<> releaseDevice(Handle, std::stop_token = {}) { co_return; }
};

} // namespace vorlix
