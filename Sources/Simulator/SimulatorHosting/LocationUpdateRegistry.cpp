/*
 * Feeds one stream of host positions into every registered simulator through a single listener
 * task. The position source yields updates into an async stream; listen takes them one at a time
 * and hands each to handleUpdate, which sets the place on the devices and tells whether to go on.
 * Registrations are keyed by device id and matched by borrow token, so a call from an earlier loan
 * changes nothing. The listener has its own token, which marks it as running and tells a current
 * listener's end from that of a replaced one.
 */
#include "Simulator/SimulatorHosting/LocationUpdateRegistry.h"

#include "Base/Logging/Logger.h"
#include "Simulator/PrivateSimulatorBridge/CoreSimulatorActor.h"
#include "Simulator/SimulatorHosting/PositionLibrary.h"

#include <vector>

namespace vorlix {

namespace {

const Logger& locationUpdateRegistryLogger()
{
    static const Logger instance("vorlix", "LocationUpdateRegistry");
    return instance;
}

} // namespace

LocationUpdateRegistry::LocationUpdateRegistry() : m_source(&LocationUpdateRegistry::positionSourceUpdates) { }

LocationUpdates LocationUpdateRegistry::positionSourceUpdates()
{
    auto [stream, continuation] = AsyncStream<LocationUpdate>::makeStream();
    // The callback holds its own copy of the continuation, since it is called after this function
    // has returned.
    const auto tell = [continuation = continuation](const PositionEvent& event) {
        switch (event.kind) {
        case PositionEvent::Kind::position:
            continuation.yield(LocationUpdate { .location = LocationUpdate::Coordinate { event.latitude, event.longitude } });
            break;
        // No place comes with a denial; handleUpdate sees the flag, clears the registrations and
        // ends the listener.
        case PositionEvent::Kind::accessDenied: continuation.yield(LocationUpdate { .location = std::nullopt, .authorizationDenied = true }); break;
        case PositionEvent::Kind::ended: continuation.finish(); break;
        }
    };
    const PositionFunctions* library = loadPositioning();
    const Plugin plugin = PluginOverride::current().value_or(Plugin {});
    std::shared_ptr<void> source = library ? library->startUpdates(plugin.name, plugin.parameters, tell) : nullptr;
    if (!source) {
        locationUpdateRegistryLogger().debug("no position source");
        // Finishing the stream gives the listener an end to read; without it, listen would wait
        // forever on a source that does not exist.
        continuation.finish();
        return { std::move(stream), nullptr };
    }
    return { std::move(stream), std::move(source) };
}

void LocationUpdateRegistry::registerDevice(const Device& device, CoreDevice coreDevice)
{
    CoreSimulatorActor::shared().assertIsCurrent();
    // A new loan of the same device replaces the earlier registration, token included.
    m_registrations.insert_or_assign(device.id, Registration { device.borrowToken, std::move(coreDevice) });
    // With no last place there is nothing to test the device with, so it stays registered until
    // the first update arrives.
    if (m_lastKnownLocation && !applyLocation(*m_lastKnownLocation, device.id, device.borrowToken))
        m_registrations.erase(device.id);
    startListenerIfNeeded();
}

void LocationUpdateRegistry::unregisterDevice(const Device& device)
{
    const auto held = m_registrations.find(device.id);
    if (held == m_registrations.end() || held->second.borrowToken != device.borrowToken)
        return;
    // The token matched, so this is the loan's own entry; the last one to go takes the listener
    // with it.
    m_registrations.erase(held);
    if (m_registrations.empty())
        stopListener();
}

void LocationUpdateRegistry::removeAll()
{
    m_registrations.clear();
    stopListener();
}

bool LocationUpdateRegistry::applyLocation(const LocationUpdate::Coordinate& location, const Device::ID& id, const UUID& borrowToken)
{
    const auto held = m_registrations.find(id);
    // The loan and the boot state are checked at each call, as either may have changed since the
    // device registered. False tells the caller to drop the registration.
    if (held == m_registrations.end() || held->second.borrowToken != borrowToken || !held->second.device.isBooted())
        return false;
    try {
        held->second.device.setLocation(location.latitude, location.longitude);
        return true;
    } catch (...) {
        return false;
    }
}

void LocationUpdateRegistry::startListenerIfNeeded()
{
    if (m_listenerTaskToken || m_registrations.empty())
        return;
    const UUID token = UUID::random();
    // Stored before the task is made, so that listenerFinished can match it however soon the
    // listener ends.
    m_listenerTaskToken = token;
    m_listenerTask = TaskHandle([this, token](std::stop_token stop) { return listen(token, std::move(stop)); });
}

void LocationUpdateRegistry::stopListener()
{
    // The token goes first: a listener that still reaches listenerFinished no longer matches and
    // leaves a successor's state alone.
    m_listenerTaskToken.reset();
    m_listenerTask.cancel();
    m_listenerTask = TaskHandle();
}

Task<> LocationUpdateRegistry::listen(UUID token, std::stop_token stop)
{
    // The registry owns this task and cancels it when it stops listening or goes: once stopped,
    // nothing of the registry is touched again.
    LocationUpdates updates = m_source();
    for (;;) {
        std::optional<LocationUpdate> update;
        try {
            update = co_await updates.stream.next(stop);
        } catch (...) {
            // A stop and a failed stream both arrive here as exceptions; only the failure may go
            // on to listenerFinished, which touches members.
            if (stop.stop_requested())
                co_return;
            break;
        }
        if (stop.stop_requested())
            co_return;
        // An empty update is the end of the stream.
        if (!update || !handleUpdate(*update))
            break;
    }
    listenerFinished(token);
}

bool LocationUpdateRegistry::handleUpdate(const LocationUpdate& update)
{
    if (update.location) {
        m_lastKnownLocation = update.location;
        std::vector<std::pair<Device::ID, UUID>> snapshot;
        for (const auto& [id, registration] : m_registrations)
            snapshot.emplace_back(id, registration.borrowToken);
        // Failed devices are gathered first and erased after the loop. With three registered and
        // one shut down, two take the place, the third is erased and listening goes on; had it
        // been the only one, the result would be false.
        std::vector<Device::ID> stale;
        for (const auto& [id, borrowToken] : snapshot)
            if (!applyLocation(*update.location, id, borrowToken))
                stale.push_back(id);
        for (const Device::ID& id : stale)
            m_registrations.erase(id);
    }
    if (update.authorizationDenied || update.authorizationRestricted || update.authorizationDeniedGlobally) {
        m_registrations.clear();
        // The place is forgotten too, so a later registration does not replay one from before the
        // denial.
        m_lastKnownLocation.reset();
        return false;
    }
    return !m_registrations.empty();
}

void LocationUpdateRegistry::listenerFinished(const UUID& token)
{
    // Clearing the token lets the next registerDevice start a fresh listener.
    if (m_listenerTaskToken != token)
        return;
    m_listenerTaskToken.reset();
    // This task is the handle's work: it ends as it returns, so the handle is only let go.
    std::exchange(m_listenerTask, TaskHandle());
}

} // namespace vorlix
