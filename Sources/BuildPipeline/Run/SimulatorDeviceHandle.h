#pragma once

#include "BuildPipeline/Run/RunDestination.h"
#include "Foundation/Settings/UserDefaultsProperty.h"
#include "Simulator/Models/Device.h"

#include <optional>
#include <string>
#include <string_view>

namespace vorlix {

// A simulator as the device of a run. Every simulator describes itself; only one of the
// application's own set offers controls, all through the shared embedded pool, and each by what
// its family has.
std::optional<DeviceDescriptor> deviceDescriptor(const Device& device);
std::optional<CaptureScreenshotAction> captureScreenshotAction(const Device& device);
std::optional<ToggleAppearanceAction> toggleAppearanceAction(const Device& device);
std::optional<SetAppearanceAction> setAppearanceAction(const Device& device);
std::optional<ToggleKeyboardAction> toggleKeyboardAction(const Device& device);
std::optional<ReadContentSizeCategoryAction> readContentSizeCategoryAction(const Device& device);
std::optional<SetContentSizeCategoryAction> setContentSizeCategoryAction(const Device& device);
std::optional<ToggleIncreaseContrastAction> toggleIncreaseContrastAction(const Device& device);
std::optional<NavigateHomeAction> navigateHomeAction(const Device& device);
std::optional<AddWidgetAction> addWidgetAction(const Device& device);
std::optional<LockDeviceAction> lockDeviceAction(const Device& device);
std::optional<ActivateSiriAction> activateSiriAction(const Device& device);
std::optional<PressSideButtonAction> pressSideButtonAction(const Device& device);
std::optional<PressActionButtonAction> pressActionButtonAction(const Device& device);
std::optional<RotateDeviceAction> rotateDeviceAction(const Device& device);

// What a simulator destination is called before it has a device: "iPhone", "iPad",
// "Apple Watch", else "Simulator".
std::string simulatorFamilyLabel(Device::Family family);

// Whether an embedded simulator's keyboard language follows this machine's.
struct SimulatorKeyboardLanguageSyncPreference {
    using Value = bool;
    static constexpr std::string_view key = "app.vorlix.EmbeddedSimulator.UseMacOSKeyboardLanguage";
    static Value defaultValue() { return false; }
    static std::optional<Value> read(const UserDefaults& store) { return readBool<SimulatorKeyboardLanguageSyncPreference>(store); }
    static void write(const Value& value, UserDefaults& store) { writeBool<SimulatorKeyboardLanguageSyncPreference>(value, store); }
};

} // namespace vorlix
