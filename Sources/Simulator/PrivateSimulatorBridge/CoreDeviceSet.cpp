#include "Simulator/PrivateSimulatorBridge/CoreDeviceSet.h"

#include "Base/Files/AppPaths.h"
#include "Base/Logging/Logger.h"
#include "Base/Settings/UserDefaults.h"
#include "Simulator/Models/SimulatorBudget.h"
#include "Simulator/PrivateSimulatorBridge/CoreSimulatorActor.h"

#include <atomic>
#include <cstdlib>
#include <mutex>

namespace vorlix {

namespace {

namespace fs = std::filesystem;
using Cause = SimulatorHostError::Case;

const Logger& coreDeviceSetLogger()
{
    static const Logger instance("vorlix", "SimulatorBridge");
    return instance;
}

// Notices the framework queued before a handler was unregistered still arrive afterwards; each
// registration's flag drops them, so a handler never runs once its owner has let it go.
struct HandlerRegistrations {
    std::mutex mutex;
    std::map<std::pair<std::string, std::uint64_t>, std::shared_ptr<std::atomic_bool>> live;
};

HandlerRegistrations& handlerRegistrations()
{
    static HandlerRegistrations instance;
    return instance;
}

std::exception_ptr frameworkError(const std::vector<RtValue>& values, std::size_t index)
{
    if (values.size() <= index)
        return nullptr;
    const auto* error = values[index].as<std::shared_ptr<const RtError>>();
    return error && *error ? std::make_exception_ptr(**error) : nullptr;
}

// An asynchronous method of the set, named as the set's class is named whatever answers it.
Task<std::vector<RtValue>> callSet(RtObject set, Selector selector, std::vector<RtValue> arguments, std::stop_token stop)
{
    if (!bridge::methodImplementation(selector, set))
        throw bridge::selectorMissing("SimDeviceSet", selector);
    co_return co_await bridge::callWithCompletion(set, selector, std::move(arguments), bridge::CompletionQueue::actor, stop);
}

} // namespace

fs::path CoreDeviceSet::defaultSetURL()
{
    // The standard defaults are the main bundle's own domain, named by its identifier.
    return defaultSetURL(std::string(UserDefaults::standardSuiteName));
}

fs::path CoreDeviceSet::defaultSetURL(const std::optional<std::string>& bundleIdentifier)
{
    if (const char* variable = std::getenv(std::string(pathVariable).c_str()); variable && *variable)
        return fs::path(variable);
    if (UseXcodeDeviceSetPreference::read(*UserDefaults::standard()).value_or(false))
        return xcodeDefaultSetURL();
    fs::path support = AppPaths::applicationSupport();
    if (support.empty())
        support = fs::temp_directory_path();
    return support / bundleIdentifier.value_or("SimulatorHost") / "SimulatorHost" / "Devices";
}

fs::path CoreDeviceSet::xcodeDefaultSetURL()
{
    return AppPaths::home() / "Library" / "Developer" / "CoreSimulator" / "Devices";
}

std::vector<CoreDevice> CoreDeviceSet::devices() const
{
    std::vector<CoreDevice> devices;
    for (const RtValue& element : objects(Key::devices).value_or(RtValue::Array {})) {
        if (auto device = CoreDevice::make(element))
            devices.push_back(std::move(*device));
        else
            // Only the debug log hears of it; the set goes on without the device.
            coreDeviceSetLogger().debug("{}", SimulatorHostError(Cause::deviceMissingUDID).description());
    }
    return devices;
}

std::vector<CoreDevicePair> CoreDeviceSet::devicePairs() const
{
    static const Selector allObjects = Selector::named("allObjects");
    const RtValue pairs = value(Key::devicePairs);
    RtValue::Array elements;
    if (const auto* array = pairs.as<RtValue::Array>())
        elements = *array;
    else if (pairs.as<RtObject>() && ObjectRuntime::classOf(pairs)->isKindOf("NSSet")) {
        if (const auto imp = bridge::methodImplementation(allObjects, pairs)) {
            const RtValue all = callImp(*imp, pairs, allObjects);
            if (const auto* members = all.as<RtValue::Array>())
                elements = *members;
        }
    }
    std::vector<CoreDevicePair> wrapped;
    for (const RtValue& element : elements)
        if (auto pair = CoreDevicePair::make(element))
            wrapped.push_back(std::move(*pair));
    return wrapped;
}

Task<RtObject> CoreDeviceSet::createDevice(CoreDeviceSet set, std::string name, CoreDeviceType deviceType, CoreDeviceRuntime runtime,
    std::stop_token stop)
{
    static const Selector selector = Selector::named("createDeviceAsyncWithType:runtime:name:completionQueue:completionHandler:");
    std::vector<RtValue> arguments { RtValue(deviceType.base()), RtValue(runtime.base()), RtValue(name) };
    const auto values = co_await callSet(set.base(), selector, std::move(arguments), stop);
    if (values.size() > 1)
        if (const auto* device = values[1].as<RtObject>(); device && *device) {
            RtObject made = *device;
            co_return made;
        }
    coreDeviceSetLogger().debug("creating the simulator {} failed", name);
    throw SimulatorHostError(Cause::failedToCreateSimulatorDevice, { .underlyingError = frameworkError(values, 0) });
}

Task<> CoreDeviceSet::deleteDevice(CoreDeviceSet set, CoreDevice device, std::stop_token stop)
{
    static const Selector selector = Selector::named("deleteDeviceAsync:completionQueue:completionHandler:");
    std::vector<RtValue> arguments { RtValue(device.base()) };
    if (auto error = frameworkError(co_await callSet(set.base(), selector, std::move(arguments), stop), 0))
        throw SimulatorHostError(Cause::failedToDeleteSimulatorDevice, { .underlyingError = error });
}

Task<CoreDevicePair> CoreDeviceSet::createDevicePair(CoreDeviceSet set, CoreDevice gizmo, CoreDevice companion, std::stop_token stop)
{
    static const Selector selector = Selector::named("createDevicePairAsyncWithGizmo:companion:completionQueue:completionHandler:");
    std::vector<RtValue> arguments { RtValue(gizmo.base()), RtValue(companion.base()) };
    const auto values = co_await callSet(set.base(), selector, std::move(arguments), stop);
    if (values.size() > 1)
        if (auto pair = CoreDevicePair::make(values[1]))
            co_return std::move(*pair);
    throw SimulatorHostError(Cause::failedToPrepareSimulator,
        { .underlyingError = frameworkError(values, 0), .internalDetails = "Failed to create simulator device pair asynchronously." });
}

Task<> CoreDeviceSet::unpairDevicePair(CoreDeviceSet set, CoreDevicePair pair, std::stop_token stop)
{
    static const Selector selector = Selector::named("unpairDevicePairAsync:completionQueue:completionHandler:");
    std::vector<RtValue> arguments { RtValue(pair.base()) };
    if (auto error = frameworkError(co_await callSet(set.base(), selector, std::move(arguments), stop), 0))
        throw SimulatorHostError(Cause::failedToPrepareSimulator,
            { .underlyingError = error, .internalDetails = "Failed to unpair simulator device pair." });
}

std::optional<std::uint64_t> CoreDeviceSet::registerNotificationHandler(NotificationHandler handler) const
{
    static const Selector selector = Selector::named("registerNotificationHandlerOnQueue:handler:");
    const auto imp = bridge::methodImplementation(selector, base());
    if (!imp)
        return std::nullopt;
    auto live = std::make_shared<std::atomic_bool>(true);
    auto block = std::make_shared<RtBlock>(RtBlock { [handler = std::move(handler), live](std::span<const RtValue> values) {
        if (!live->load())
            return;
        Notification notification;
        if (!values.empty())
            if (const auto* dictionary = values[0].as<RtValue::Dictionary>())
                notification.insert(dictionary->begin(), dictionary->end());
        handler(notification);
    } });
    const RtValue answer = callImp(*imp, base(), selector, CoreSimulatorActor::shared().queue(), RtBlockRef(block));
    std::optional<std::uint64_t> registration;
    if (const auto* id = answer.as<std::uint64_t>())
        registration = *id;
    else if (const auto number = bridge::intValue(answer))
        registration = static_cast<std::uint64_t>(*number);
    if (registration) {
        auto& registrations = handlerRegistrations();
        std::lock_guard lock(registrations.mutex);
        registrations.live[{ setPath().value_or(""), *registration }] = std::move(live);
    }
    return registration;
}

void CoreDeviceSet::unregisterNotificationHandler(std::uint64_t registration) const
{
    static const Selector selector = Selector::named("unregisterNotificationHandler:error:");
    const auto imp = bridge::methodImplementation(selector, base());
    if (!imp)
        return;
    {
        auto& registrations = handlerRegistrations();
        std::lock_guard lock(registrations.mutex);
        if (const auto found = registrations.live.find({ setPath().value_or(""), registration }); found != registrations.live.end()) {
            found->second->store(false);
            registrations.live.erase(found);
        }
    }
    RtErrorSlot slot;
    callImp(*imp, base(), selector, registration, &slot);
}

} // namespace vorlix
