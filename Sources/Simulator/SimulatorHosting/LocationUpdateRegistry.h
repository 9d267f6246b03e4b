#pragma once

#include "Base/Async/AsyncStream.h"
#include "Base/Async/TaskHandle.h"
#include "Base/Core/ScopedOverride.h"
#include "Simulator/Models/Device.h"
#include "Simulator/PrivateSimulatorBridge/CoreDevice.h"

#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>

namespace vorlix {

// One live update of the host's position: a place, or word that access to it is denied.
struct LocationUpdate {
    struct Coordinate {
        double latitude = 0;
        double longitude = 0;
        bool operator==(const Coordinate&) const = default;
    };
    std::optional<Coordinate> location;
    bool authorizationDenied = false;
    bool authorizationRestricted = false;
    bool authorizationDeniedGlobally = false;
};

// The host's live position updates, for as long as the value lives.
struct LocationUpdates {
    AsyncStream<LocationUpdate> stream;
    // Whatever produces them (a position source); dropping it ends the updates.
    std::shared_ptr<void> producer;
};

// Mirrors the host's position into the lent simulators registered with it: listens while at
// least one is registered, sets each new place on every one, and replays the last place on a
// simulator as it registers. Denied access ends everything. Never fails; a simulator that
// cannot take the place loses its registration silently. On the CoreSimulatorActor's thread.
class LocationUpdateRegistry {
public:
    struct Registration {
        UUID borrowToken;
        CoreDevice device;
    };
    using Source = std::function<LocationUpdates()>;

    // Qt Positioning's default source (GeoClue2 on a desktop), or the plugin the override names.
    LocationUpdateRegistry();
    explicit LocationUpdateRegistry(Source source) : m_source(std::move(source)) { }

    void registerDevice(const Device& device, CoreDevice coreDevice);
    void unregisterDevice(const Device& device);
    // Stops listening; the last place is kept.
    void removeAll();

    const std::unordered_map<Device::ID, Registration>& registrations() const { return m_registrations; }
    bool isListening() const { return m_listenerTaskToken.has_value(); }
    const std::optional<LocationUpdate::Coordinate>& lastKnownLocation() const { return m_lastKnownLocation; }

    // The position plugin and its parameters instead of the default source (tests: "nmea" with
    // a recorded log).
    struct Plugin {
        QString name;
        QVariantMap parameters;
    };
    using PluginOverride = ScopedOverride<Plugin, LocationUpdateRegistry>;
    // The updates of Qt Positioning's source; a denied access is reported as denied, a source
    // that cannot be had or fails ends them.
    static LocationUpdates positionSourceUpdates();

private:
    bool applyLocation(const LocationUpdate::Coordinate& location, const Device::ID& id, const UUID& borrowToken);
    void startListenerIfNeeded();
    void stopListener();
    Task<> listen(UUID token, std::stop_token stop);
    bool handleUpdate(const LocationUpdate& update);
    void listenerFinished(const UUID& token);

    Source m_source;
    std::unordered_map<Device::ID, Registration> m_registrations;
    TaskHandle m_listenerTask;
    std::optional<UUID> m_listenerTaskToken;
    std::optional<LocationUpdate::Coordinate> m_lastKnownLocation;
};

} // namespace vorlix
