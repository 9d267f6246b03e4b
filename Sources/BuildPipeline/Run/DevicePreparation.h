#pragma once

#include "Base/Async/Task.h"
#include "Simulator/Display/Appearance.h"
#include "Simulator/Display/ContentSizeCategory.h"
#include "Simulator/Display/DeviceOrientation.h"
#include "Simulator/SimulatorHosting/SimulatorScreenshot.h"

#include <QImage>
#include <QPainterPath>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>

namespace vorlix {

// A device a run destination has made ready; the frame pictures are for drawing the device
// around its screen and are absent where the destination has none.
template<class Handle>
struct PreparedDevice {
    Handle device;
    std::optional<QImage> bezelImage;
    std::optional<QPainterPath> bezelPath;
    // Created for this request rather than reused.
    bool isNew = false;
};

// Either a device is ready, or none could be because the limit on running simulators is
// reached; then nothing is held and the caller decides what comes next.
template<class Handle>
struct DevicePreparationResult {
    struct LimitedByBudget { };
    std::variant<PreparedDevice<Handle>, LimitedByBudget> value;

    static DevicePreparationResult prepared(PreparedDevice<Handle> device) { return { std::move(device) }; }
    static DevicePreparationResult limitedByBudget() { return { LimitedByBudget {} }; }
    bool isLimitedByBudget() const { return std::holds_alternative<LimitedByBudget>(value); }
    const PreparedDevice<Handle>* preparedDevice() const { return std::get_if<PreparedDevice<Handle>>(&value); }
};

// One thing a device handle may offer: invoking it runs `action`, whose result or
// RunDestinationError comes back unchanged. The tag keeps actions of one signature apart.
template<class Tag, class Result, class... Arguments>
struct DeviceAction {
    std::function<Task<Result>(Arguments...)> action;

    Task<Result> operator()(Arguments... arguments) const { return action(std::move(arguments)...); }
};

namespace device_action_tags {
struct CaptureScreenshot;
struct ToggleAppearance;
struct SetAppearance;
struct NavigateHome;
struct AddWidget;
struct LockDevice;
struct ActivateSiri;
struct PressActionButton;
struct PressSideButton;
struct RotateDevice;
struct ToggleKeyboard;
struct SetContentSizeCategory;
struct ReadContentSizeCategory;
struct ToggleIncreaseContrast;
} // namespace device_action_tags

using CaptureScreenshotAction = DeviceAction<device_action_tags::CaptureScreenshot, SimulatorScreenshot, std::optional<std::filesystem::path>>;
using ToggleAppearanceAction = DeviceAction<device_action_tags::ToggleAppearance, void>;
using SetAppearanceAction = DeviceAction<device_action_tags::SetAppearance, void, Appearance>;
using NavigateHomeAction = DeviceAction<device_action_tags::NavigateHome, void>;
// The three texts that name the widget, in the order of the handle that offers it.
using AddWidgetAction = DeviceAction<device_action_tags::AddWidget, void, std::string, std::string, std::string>;
using LockDeviceAction = DeviceAction<device_action_tags::LockDevice, void>;
using ActivateSiriAction = DeviceAction<device_action_tags::ActivateSiri, void>;
using PressActionButtonAction = DeviceAction<device_action_tags::PressActionButton, void>;
using PressSideButtonAction = DeviceAction<device_action_tags::PressSideButton, void>;
using RotateDeviceAction = DeviceAction<device_action_tags::RotateDevice, void, DeviceOrientation>;
using ToggleKeyboardAction = DeviceAction<device_action_tags::ToggleKeyboard, void>;
using SetContentSizeCategoryAction = DeviceAction<device_action_tags::SetContentSizeCategory, void, ContentSizeCategory>;
using ReadContentSizeCategoryAction = DeviceAction<device_action_tags::ReadContentSizeCategory, ContentSizeCategory>;
using ToggleIncreaseContrastAction = DeviceAction<device_action_tags::ToggleIncreaseContrast, void>;

} // namespace vorlix
