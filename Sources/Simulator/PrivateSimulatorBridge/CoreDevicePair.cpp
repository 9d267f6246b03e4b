#include "Simulator/PrivateSimulatorBridge/CoreDevicePair.h"

#include "Simulator/PrivateSimulatorBridge/CoreSimulatorActor.h"

namespace vorlix {

std::optional<CoreDevicePair> CoreDevicePair::make(const RtValue& base)
{
    const auto* object = base.as<RtObject>();
    if (!object || !bridge::valueForKey(base, rawValue(Key::uuid)).as<UUID>())
        return std::nullopt;
    return CoreDevicePair(*object);
}

std::optional<CoreDevice> CoreDevicePair::member(Key key) const
{
    const RtObject device = object(key);
    if (!device)
        return std::nullopt;
    CoreSimulatorActor::shared().assertIsCurrent();
    return CoreDevice::make(device);
}

Task<> CoreDevicePair::setActive(CoreDevicePair pair, std::stop_token stop)
{
    static const Selector selector = Selector::named("setActiveAsyncWithCompletionQueue:completionHandler:");
    if (!bridge::methodImplementation(selector, pair.base()))
        throw bridge::selectorMissing("SimDevicePair", selector);
    const auto values = co_await bridge::callWithCompletion(pair.base(), selector, {}, bridge::CompletionQueue::actor, stop);
    std::exception_ptr reported;
    if (values.size() > 1)
        if (const auto* error = values[1].as<std::shared_ptr<const RtError>>(); error && *error)
            reported = std::make_exception_ptr(**error);
    if (pair.active() == true)
        co_return;
    throw SimulatorHostError(SimulatorHostError::Case::failedToPrepareSimulator,
        { .underlyingError = reported, .internalDetails = "Failed to activate simulator device pair asynchronously." });
}

} // namespace vorlix
