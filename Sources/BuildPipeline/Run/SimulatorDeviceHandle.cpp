/*
 * Describes a simulator and builds the controls it offers. Each factory first tests the device and
 * returns `nullopt` for a control it does not have; otherwise it returns an action holding a copy
 * of the device. Running the action starts one of the coroutines below, which calls the shared
 * embedded pool and passes failures through `asRunDestinationFailure`.
 */
#include "BuildPipeline/Run/SimulatorDeviceHandle.h"

#include "BuildPipeline/Run/RunDestinationFailures.h"
#include "Simulator/SimulatorHosting/EmbeddedDevicePool.h"

namespace vorlix {

namespace {

using Family = Device::Family;

// Leaves out `any` and `unknown`, which name no concrete kind of device.
bool isPhoneOrPadOrWatch(Family family)
{
    return family == Family::iphone || family == Family::ipad || family == Family::watch;
}

// Each control runs on copies only: the device as the action was made, its arguments.
Task<SimulatorScreenshot> captureScreenshot(Device device, std::optional<std::filesystem::path> destination)
{
    co_return co_await asRunDestinationFailure(EmbeddedDevicePool::shared().captureScreenshot(std::move(device), std::move(destination)));
}

// Reads first, then writes the opposite: dark becomes light, and any other value becomes dark. If
// the read fails, nothing is set. The device is passed without a move because both calls need it.
Task<> toggleAppearance(Device device)
{
    auto& pool = EmbeddedDevicePool::shared();
    const Appearance current = co_await asRunDestinationFailure(pool.appearance(device));
    co_await asRunDestinationFailure(pool.setAppearance(current == Appearance::dark ? Appearance::light : Appearance::dark, device));
}

Task<> setAppearance(Device device, Appearance appearance)
{
    co_await asRunDestinationFailure(EmbeddedDevicePool::shared().setAppearance(appearance, std::move(device)));
}

Task<ContentSizeCategory> readContentSizeCategory(Device device)
{
    co_return co_await asRunDestinationFailure(EmbeddedDevicePool::shared().contentSizeCategory(std::move(device)));
}

Task<> setContentSizeCategory(Device device, ContentSizeCategory category)
{
    co_await asRunDestinationFailure(EmbeddedDevicePool::shared().setContentSizeCategory(category, std::move(device)));
}

// The three texts keep their order, but the device, first here, goes last in the pool's call.
Task<> addWidget(Device device, std::string first, std::string second, std::string third)
{
    co_await asRunDestinationFailure(
        EmbeddedDevicePool::shared().addWidget(std::move(first), std::move(second), std::move(third), std::move(device)));
}

Task<> rotate(Device device, DeviceOrientation orientation)
{
    co_await asRunDestinationFailure(EmbeddedDevicePool::shared().setOrientation(orientation, std::move(device)));
}

// The controls without arguments or result, by the pool operation they press.
template<Task<> (EmbeddedDevicePool::*Operation)(Device, std::stop_token)>
Task<> press(Device device)
{
    // A default-made token has no stop state, so it never reports a stop and the press cannot be
    // cancelled through it. It must be passed explicitly, because a call through a member pointer
    // cannot use default arguments.
    const std::stop_token noStop;
    co_await asRunDestinationFailure((EmbeddedDevicePool::shared().*Operation)(std::move(device), noStop));
}

// Shared by the controls that take no argument. The caller works out `offered`, and `Operation` is
// fixed at compile time, so the action stores nothing but the device.
template<class Action, Task<> (EmbeddedDevicePool::*Operation)(Device, std::stop_token)>
std::optional<Action> pressAction(const Device& device, bool offered)
{
    if (!offered)
        return std::nullopt;
    // The lambda only returns the task of a coroutine that takes the device by value. Were the
    // lambda itself the coroutine, its capture would live in the action, and a task outliving the
    // action would read a destroyed device.
    return Action { [device] { return press<Operation>(device); } };
}

bool hasControls(const Device& device)
{
    return device.isEmbedded;
}
// An embedded watch thus gets screenshot, home, widget, lock, Siri and side button, but no
// appearance, keyboard, text size, contrast or rotation control. `any` and `unknown` pass this
// test when embedded.
bool hasScreenControls(const Device& device)
{
    return device.isEmbedded && device.family != Family::watch;
}

} // namespace

// Holds a value for every device, embedded or not. The switch fills in the screen shape by family;
// for `any` and `unknown` radius and ratio stay empty, and the bezel path stays empty for all.
std::optional<DeviceDescriptor> deviceDescriptor(const Device& device)
{
    DeviceDescriptor descriptor {
        .id = device.id.rawValue.uuidString(),
        .name = device.name,
        .runtimeName = device.runtimeName,
        .family = std::string(rawValue(device.family)),
        .screenCornerRadius = std::nullopt,
        .screenAspectRatio = std::nullopt,
        .screenBezelPath = std::nullopt,
    };
    switch (device.family) {
    case Family::iphone:
        descriptor.screenCornerRadius = 0.13;
        // About 0.46. The operands are floating-point on purpose of the division: as integers, 6 /
        // 13 would be 0.
        descriptor.screenAspectRatio = 6.0 / 13.0;
        break;
    case Family::ipad:
        descriptor.screenCornerRadius = 0.04;
        descriptor.screenAspectRatio = 0.75;
        break;
    case Family::watch:
        descriptor.screenCornerRadius = 0.22;
        descriptor.screenAspectRatio = 162.0 / 197.0;
        break;
    case Family::any:
    case Family::unknown: break;
    }
    return descriptor;
}

std::optional<CaptureScreenshotAction> captureScreenshotAction(const Device& device)
{
    if (!hasControls(device))
        return std::nullopt;
    // The destination arrives with each call and is moved on, while the device is copied per call,
    // so one action can be run repeatedly.
    return CaptureScreenshotAction { [device](std::optional<std::filesystem::path> destination) {
        return captureScreenshot(device, std::move(destination));
    } };
}

std::optional<ToggleAppearanceAction> toggleAppearanceAction(const Device& device)
{
    if (!hasScreenControls(device))
        return std::nullopt;
    return ToggleAppearanceAction { [device] { return toggleAppearance(device); } };
}

std::optional<SetAppearanceAction> setAppearanceAction(const Device& device)
{
    if (!hasScreenControls(device))
        return std::nullopt;
    return SetAppearanceAction { [device](Appearance appearance) { return setAppearance(device, appearance); } };
}

std::optional<ToggleKeyboardAction> toggleKeyboardAction(const Device& device)
{
    return pressAction<ToggleKeyboardAction, &EmbeddedDevicePool::toggleHardwareKeyboard>(device, hasScreenControls(device));
}

std::optional<ReadContentSizeCategoryAction> readContentSizeCategoryAction(const Device& device)
{
    if (!hasScreenControls(device))
        return std::nullopt;
    return ReadContentSizeCategoryAction { [device] { return readContentSizeCategory(device); } };
}

std::optional<SetContentSizeCategoryAction> setContentSizeCategoryAction(const Device& device)
{
    if (!hasScreenControls(device))
        return std::nullopt;
    return SetContentSizeCategoryAction { [device](ContentSizeCategory category) { return setContentSizeCategory(device, category); } };
}

std::optional<ToggleIncreaseContrastAction> toggleIncreaseContrastAction(const Device& device)
{
    return pressAction<ToggleIncreaseContrastAction, &EmbeddedDevicePool::toggleIncreaseContrast>(device, hasScreenControls(device));
}

std::optional<NavigateHomeAction> navigateHomeAction(const Device& device)
{
    return pressAction<NavigateHomeAction, &EmbeddedDevicePool::goHome>(device, hasControls(device));
}

std::optional<AddWidgetAction> addWidgetAction(const Device& device)
{
    if (!hasControls(device))
        return std::nullopt;
    return AddWidgetAction { [device](std::string first, std::string second, std::string third) {
        return addWidget(device, std::move(first), std::move(second), std::move(third));
    } };
}

std::optional<LockDeviceAction> lockDeviceAction(const Device& device)
{
    return pressAction<LockDeviceAction, &EmbeddedDevicePool::lock>(device, hasControls(device));
}

std::optional<ActivateSiriAction> activateSiriAction(const Device& device)
{
    // Narrower than home or lock: an embedded device of family `any` or `unknown` gets those two
    // but not this one.
    return pressAction<ActivateSiriAction, &EmbeddedDevicePool::activateSiri>(
        device, hasControls(device) && isPhoneOrPadOrWatch(device.family));
}

std::optional<PressSideButtonAction> pressSideButtonAction(const Device& device)
{
    return pressAction<PressSideButtonAction, &EmbeddedDevicePool::pressSideButton>(
        device, hasControls(device) && device.family == Family::watch);
}

std::optional<PressActionButtonAction> pressActionButtonAction(const Device& device)
{
    // The device's own flag is not enough: an iPad gets no action even with `hasActionButton` set.
    const bool offered
        = hasControls(device) && device.hasActionButton && (device.family == Family::iphone || device.family == Family::watch);
    return pressAction<PressActionButtonAction, &EmbeddedDevicePool::pressActionButton>(device, offered);
}

std::optional<RotateDeviceAction> rotateDeviceAction(const Device& device)
{
    if (!hasScreenControls(device))
        return std::nullopt;
    return RotateDeviceAction { [device](DeviceOrientation orientation) { return rotate(device, orientation); } };
}

// `XcodeSimulatorRunDestination::deviceLabel` falls back to this text when it has neither a device
// nor a picked model.
std::string simulatorFamilyLabel(Device::Family family)
{
    switch (family) {
    case Device::Family::iphone: return "iPhone";
    case Device::Family::ipad: return "iPad";
    case Device::Family::watch: return "Apple Watch";
    case Device::Family::any:
    case Device::Family::unknown: break;
    }
    return "Simulator";
}

} // namespace vorlix
