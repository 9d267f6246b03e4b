#include "Simulator/SimulatorHosting/EmbeddedDevicePool.h"

#include "Simulator/PrivateSimulatorBridge/CoreDisplayDescriptor.h"

namespace vorlix {

namespace {

using Cause = SimulatorHostError::Case;

void requireBooted(const CoreDevice& device)
{
    if (!device.isBooted())
        throw SimulatorHostError(Cause::deviceNotBooted);
}

Task<> pressButton(CoreDevice device, HIDClient::Button button, std::stop_token stop)
{
    const std::shared_ptr<HIDClient> client = co_await HIDClient::make(std::move(device), stop);
    client->pressButton(button);
}

} // namespace

Task<BezelAssets> EmbeddedDevicePool::bezel(Device device, std::stop_token stop)
{
    const CoreDevice found = co_await coreDevice(std::move(device), stop);
    co_return found.bezelAssets();
}

Task<Appearance> EmbeddedDevicePool::appearance(Device device, std::stop_token stop)
{
    const CoreDevice found = co_await coreDevice(std::move(device), stop);
    requireBooted(found);
    co_return found.appearance();
}

Task<> EmbeddedDevicePool::setAppearance(Appearance appearance, Device device, std::stop_token stop)
{
    const CoreDevice found = co_await coreDevice(std::move(device), stop);
    requireBooted(found);
    found.setAppearance(appearance);
}

Task<> EmbeddedDevicePool::applyStatusBarOverrides(StatusBarOverrides overrides, Device device, std::stop_token stop)
{
    const CoreDevice found = co_await coreDevice(std::move(device), stop);
    requireBooted(found);
    found.applyStatusBarOverrides(overrides);
}

Task<> EmbeddedDevicePool::goHome(Device device, std::stop_token stop)
{
    const CoreDevice found = co_await coreDevice(std::move(device), stop);
    requireBooted(found);
    co_await pressButton(found, HIDClient::Button::home, stop);
}

Task<> EmbeddedDevicePool::lock(Device device, std::stop_token stop)
{
    const CoreDevice found = co_await coreDevice(std::move(device), stop);
    requireBooted(found);
    co_await pressButton(found, HIDClient::Button::lock, stop);
}

Task<> EmbeddedDevicePool::activateSiri(Device device, std::stop_token stop)
{
    const CoreDevice found = co_await coreDevice(std::move(device), stop);
    requireBooted(found);
    const auto type = found.deviceType();
    const auto family = type ? type->family() : Device::Family::unknown;
    if (family != Device::Family::iphone && family != Device::Family::ipad && family != Device::Family::watch)
        co_return;
    co_await pressButton(found, HIDClient::Button::siri, stop);
}

Task<> EmbeddedDevicePool::pressSideButton(Device device, std::stop_token stop)
{
    const CoreDevice found = co_await coreDevice(std::move(device), stop);
    requireBooted(found);
    const auto type = found.deviceType();
    if (!type || type->family() != Device::Family::watch)
        co_return;
    co_await pressButton(found, HIDClient::Button::side, stop);
}

Task<> EmbeddedDevicePool::pressActionButton(Device device, std::stop_token stop)
{
    const CoreDevice found = co_await coreDevice(std::move(device), stop);
    requireBooted(found);
    const auto type = found.deviceType();
    if (!type || !type->hasActionButton())
        co_return;
    std::shared_ptr<HIDClient> client = co_await HIDClient::make(found, stop);
    switch (type->family()) {
    case Device::Family::watch:
        client->pressWatchActionButton();
        break;
    case Device::Family::iphone:
        co_await HIDClient::holdPhoneActionButton(std::move(client), stop);
        break;
    default:
        break;
    }
}

Task<> EmbeddedDevicePool::setOrientation(DeviceOrientation orientation, Device device, std::stop_token stop)
{
    const CoreDevice found = co_await coreDevice(std::move(device), stop);
    requireBooted(found);
    found.setOrientation(orientation);
}

Task<> EmbeddedDevicePool::toggleHardwareKeyboard(Device device, std::stop_token stop)
{
    const CoreDevice found = co_await coreDevice(device, stop);
    DevicePoolBorrowedRecord record = borrowedRecord(device);
    requireBooted(found);
    // The record is the only memory of the state: the simulator is not asked.
    found.setHardwareKeyboardEnabled(!record.isHardwareKeyboardEnabled, 0);
    record.isHardwareKeyboardEnabled = !record.isHardwareKeyboardEnabled;
    m_borrowedDeviceRecords.insert_or_assign(device.id, std::move(record));
}

Task<> EmbeddedDevicePool::setContentSizeCategory(ContentSizeCategory category, Device device, std::stop_token stop)
{
    const CoreDevice found = co_await coreDevice(std::move(device), stop);
    requireBooted(found);
    found.setContentSizeCategory(category);
}

Task<ContentSizeCategory> EmbeddedDevicePool::contentSizeCategory(Device device, std::stop_token stop)
{
    const CoreDevice found = co_await coreDevice(std::move(device), stop);
    requireBooted(found);
    co_return found.contentSizeCategory();
}

Task<> EmbeddedDevicePool::toggleIncreaseContrast(Device device, std::stop_token stop)
{
    const CoreDevice found = co_await coreDevice(std::move(device), stop);
    requireBooted(found);
    found.setIncreaseContrastEnabled(!found.isIncreaseContrastEnabled());
}

Task<FrameConsumerRegistration> EmbeddedDevicePool::registerFramebufferCallbacks(Device device,
    std::function<void(IOSurfaceRef)> surfaceChanged, std::function<void(IOSurfaceRef)> damaged, std::stop_token stop)
{
    const CoreDevice found = co_await coreDevice(std::move(device), stop);
    const auto screen = found.mainDisplayDescriptor();
    if (!screen)
        throw SimulatorHostError(Cause::deviceNotBooted);
    // The framework calls these on threads of its own; they only read the screen's surface.
    auto onSurface = [screen = *screen, surfaceChanged = std::move(surfaceChanged)](const RtValue& reported) {
        if (reported.isNil())
            return;
        if (IOSurfaceRef surface = screen.framebufferSurface())
            surfaceChanged(surface);
    };
    auto onDamage = [screen = *screen, damaged = std::move(damaged)](const std::vector<FramebufferDamageRect>&) {
        if (IOSurfaceRef surface = screen.framebufferSurface())
            damaged(surface);
    };
    const auto registration = screen->registerFramebufferCallbacks(std::move(onSurface), std::move(onDamage));
    if (!registration)
        throw SimulatorHostError(Cause::deviceNotBooted);
    co_return FrameConsumerRegistration([screen = *screen, registration = *registration] { screen.unregisterFramebufferCallbacks(registration); });
}

Task<IOSurfaceRef> EmbeddedDevicePool::currentSurface(Device device, std::stop_token stop)
{
    const CoreDevice found = co_await coreDevice(std::move(device), stop);
    const auto screen = found.mainDisplayDescriptor();
    co_return screen ? screen->framebufferSurface() : IOSurfaceRef {};
}

} // namespace vorlix
