// Pairing a lent watch with a lent iPhone, and waiting until the two have found each other.

#include "Base/Async/AsyncStream.h"
#include "Base/Core/Error.h"
#include "Base/Logging/Logger.h"
#include "Simulator/PrivateSimulatorBridge/CoreDevicePair.h"
#include "Simulator/PrivateSimulatorBridge/CoreSimulatorActor.h"
#include "Simulator/SimulatorHosting/EmbeddedDevicePool.h"

namespace vorlix {

namespace {

using Cause = SimulatorHostError::Case;

const Logger& watchPairingLogger()
{
    static const Logger instance("vorlix", "WatchPairing");
    return instance;
}

std::optional<Device::Family> familyOf(const CoreDevice& device)
{
    const auto type = device.deviceType();
    return type ? std::optional<Device::Family>(type->family()) : std::nullopt;
}

bool isDevice(const std::optional<CoreDevice>& member, const CoreDevice& device)
{
    return member && member->id() == device.id();
}

bool isBooted(const std::optional<CoreDevice>& member)
{
    return member && member->state() == Device::State::booted;
}

} // namespace

Task<> EmbeddedDevicePool::pairDevices(Device watch, Device phone, std::stop_token stop)
{
    co_await ensureDeviceSet(stop);
    if (!deviceSet())
        throw SimulatorHostError(Cause::simulatorDeviceSetUnavailable);
    const CoreDevice gizmo = co_await coreDevice(watch, stop);
    const CoreDevice companion = co_await coreDevice(phone, stop);
    if (familyOf(gizmo) != Device::Family::watch)
        throw simulatorPreparationFailure("Expected a watch simulator device for pairing.");
    if (familyOf(companion) != Device::Family::iphone)
        throw simulatorPreparationFailure("Expected an iPhone simulator device for pairing.");
    if (!deviceSet())
        throw SimulatorHostError(Cause::simulatorDeviceSetUnavailable);
    const CoreDeviceSet set = *deviceSet();

    for (const CoreDevicePair& pair : set.devicePairs()) {
        if (!isDevice(pair.gizmo(), gizmo) || !isDevice(pair.companion(), companion))
            continue;
        if (pair.active() != true) {
            try {
                co_await CoreDevicePair::setActive(pair, stop);
            } catch (const SimulatorHostError& failure) {
                // A pair that would not become active is replaced below; anything else (a
                // framework without the call, a stop) ends the pairing.
                if (failure.cause() != Cause::failedToPrepareSimulator || pair.active() == true)
                    throw;
                watchPairingLogger().debug(
                    "the pair of {} and {} stays inactive; replacing it", watch.id.description(), phone.id.description());
            }
        }
        if (pair.active() == true) {
            co_await waitForIDSReunion(pair, set, stop);
            co_return;
        }
        break;
    }

    for (const CoreDevicePair& pair : set.devicePairs()) {
        const bool involved = isDevice(pair.gizmo(), gizmo) || isDevice(pair.gizmo(), companion) || isDevice(pair.companion(), gizmo)
            || isDevice(pair.companion(), companion);
        if (involved)
            co_await CoreDeviceSet::unpairDevicePair(set, pair, stop);
    }
    const CoreDevicePair made = co_await CoreDeviceSet::createDevicePair(set, gizmo, companion, stop);
    if (made.active() != true)
        co_await CoreDevicePair::setActive(made, stop);
    if (made.active() != true)
        throw simulatorPreparationFailure("Simulator device pair did not become active after async creation.");
    co_await waitForIDSReunion(made, set, stop);
}

Task<> EmbeddedDevicePool::waitForIDSReunion(CoreDevicePair pair, CoreDeviceSet set, std::stop_token stop)
{
    if (pair.connected() == true)
        co_return;
    // Any number of notifications between two looks is one wake-up.
    auto [wakeups, continuation] = AsyncStream<std::monostate>::makeStream(AsyncStream<std::monostate>::BufferingPolicy::bufferingNewest(1));
    const auto registration
        = set.registerNotificationHandler([continuation = continuation](const CoreDeviceSet::Notification&) { continuation.yield({}); });
    if (!registration)
        throw simulatorPreparationFailure("Could not register device set notification handler for pair connection.");
    struct Unregister {
        ~Unregister()
        {
            continuation.finish();
            set.unregisterNotificationHandler(registration);
        }
        AsyncStream<std::monostate>::Continuation continuation;
        CoreDeviceSet set;
        std::uint64_t registration;
    } unregister { continuation, set, *registration };
    for (;;) {
        if (pair.connected() == true)
            co_return;
        if (!isBooted(pair.gizmo()) || !isBooted(pair.companion()))
            throw simulatorPreparationFailure("Paired simulator devices are no longer both booted; cannot wait for IDS reunion.");
        if (stop.stop_requested())
            throw SimulatorHostError(Cause::cancelled);
        std::optional<std::monostate> woken;
        try {
            woken = co_await wakeups.next(stop);
        } catch (const CancelledError&) {
            throw SimulatorHostError(Cause::cancelled);
        }
        if (!woken)
            throw SimulatorHostError(Cause::cancelled);
    }
}

} // namespace vorlix
