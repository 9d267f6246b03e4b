#pragma once

#include "Simulator/PrivateSimulatorBridge/CoreDevice.h"

namespace vorlix {

enum class CoreDevicePairKey { uuid, gizmo, companion, active, connected };

constexpr auto rawTexts(CoreDevicePairKey)
{
    using K = CoreDevicePairKey;
    return std::to_array<RawText<K>>(
        { { K::uuid, "UUID" }, { K::gizmo, "gizmo" }, { K::companion, "companion" }, { K::active, "active" }, { K::connected, "connected" } });
}

// A watch paired with a phone. Used on the CoreSimulatorActor's thread.
class CoreDevicePair : public CoreSimulatorObject<CoreDevicePairKey> {
public:
    // None when the object's "UUID" is not a UUID.
    static std::optional<CoreDevicePair> make(const RtValue& base);

    std::optional<UUID> uuid() const { return CoreSimulatorObject::uuid(Key::uuid); }
    // The watch and the phone; nothing when absent or not a device.
    std::optional<CoreDevice> gizmo() const { return member(Key::gizmo); }
    std::optional<CoreDevice> companion() const { return member(Key::companion); }
    std::optional<bool> active() const { return boolean(Key::active); }
    std::optional<bool> connected() const { return boolean(Key::connected); }

    // Succeeds when the pair reads as active afterwards, whatever the framework reported.
    static Task<> setActive(CoreDevicePair pair, std::stop_token stop = {});

private:
    using CoreSimulatorObject::CoreSimulatorObject;
    std::optional<CoreDevice> member(Key key) const;
};

} // namespace vorlix
