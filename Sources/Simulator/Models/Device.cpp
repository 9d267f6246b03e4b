/*
 * Works out a device's family from its model name, gives families their display text, symbol names
 * and rank, and turns raw state numbers into states. The functions keep no state and depend only
 * on their arguments. The enum switches name every enumerator and are followed by a fallback
 * return, which covers a value outside the enum.
 */
#include "Simulator/Models/Device.h"

#include "Base/Text/Text.h"

namespace vorlix {

Device::Family familyFromModelName(std::string_view modelName)
{
    const std::string name = lowercased(modelName);
    if (name.find("iphone") != std::string::npos)
        return Device::Family::iphone;
    if (name.find("ipad") != std::string::npos)
        return Device::Family::ipad;
    if (name.find("watch") != std::string::npos)
        return Device::Family::watch;
    return Device::Family::unknown;
}

std::string_view displayName(Device::Family family)
{
    switch (family) {
    case Device::Family::iphone: return "iPhone";
    case Device::Family::ipad: return "iPad";
    case Device::Family::watch: return "Apple Watch";
    case Device::Family::any:
    case Device::Family::unknown: return "Simulator";
    }
    return "Simulator";
}

std::string_view symbolName(Device::Family family)
{
    switch (family) {
    case Device::Family::any: return "ipad.landscape.and.iphone";
    case Device::Family::iphone: return "iphone";
    case Device::Family::ipad: return "ipad.gen2.landscape";
    case Device::Family::watch: return "applewatch";
    case Device::Family::unknown: return "questionmark.square.dashed";
    }
    return "questionmark.square.dashed";
}

std::string_view slashedSymbolName(Device::Family family)
{
    switch (family) {
    case Device::Family::any: return "ipad.landscape.and.iphone.slash";
    case Device::Family::iphone: return "iphone.slash";
    case Device::Family::ipad: return "ipad.gen2.landscape.slash";
    case Device::Family::watch: return "applewatch.slash";
    // There is no slashed form of this symbol here, so `unknown` gets the same name as in
    // symbolName.
    case Device::Family::unknown: return "questionmark.square.dashed";
    }
    return "questionmark.square.dashed";
}

std::weak_ordering compareFamilies(Device::Family lhs, Device::Family rhs)
{
    auto rank = [](Device::Family family) {
        switch (family) {
        case Device::Family::iphone: return 0;
        case Device::Family::ipad: return 1;
        case Device::Family::watch: return 2;
        // `any` and `unknown` are different values with one rank, which is why the result is a
        // weak ordering.
        case Device::Family::any:
        case Device::Family::unknown: return 3;
        }
        return 3;
    };
    return rank(lhs) <=> rank(rhs);
}

Device::State stateFromSimDeviceState(std::uint64_t simDeviceState)
{
    if (simDeviceState > 4)
        return Device::State::unknown;
    // The cast relies on the order of Device::State: 0 is creating and 4 is shuttingDown.
    // Reordering the enumerators or inserting one among them would silently change what each
    // number means.
    return static_cast<Device::State>(simDeviceState);
}

JSON JSONCodec<Device::ID>::encode(const Device::ID& id, const Encoding& e)
{
    // The UUID sits inside an object, and decode reads it back under the same key.
    return JSON { { "rawValue", JSONCodec<UUID>::encode(id.rawValue, e) } };
}

Device::ID JSONCodec<Device::ID>::decode(const Decoding& d)
{
    return Device::ID { d.decode<UUID>("rawValue") };
}

} // namespace vorlix
