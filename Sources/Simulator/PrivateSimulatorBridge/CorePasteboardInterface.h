#pragma once

#include "Base/Async/Task.h"
#include "Simulator/PrivateSimulatorBridge/CoreDevice.h"
#include "Simulator/PrivateSimulatorBridge/DefaultKey.h"

#include <memory>
#include <stop_token>

namespace vorlix {

// One connection of the pasteboard framework between a booted simulator's pasteboard and a
// host pasteboard. Shared by its holders; dropping the last one releases the framework object
// and switches nothing off. Used on the CoreSimulatorActor's thread; failures are
// SimulatorHostErrors.
class CorePasteboardInterface final : public CoreSimulatorObject<DefaultKey> {
public:
    // Connects to the device's pasteboard listener, by its Mach service.
    static Task<std::shared_ptr<CorePasteboardInterface>> make(CoreDevice device, RtValue hostPasteboard, std::stop_token stop = {});

    void enableRemoteAutosync() const { send("enableRemoteAutosync"); }
    void disableRemoteAutosync() const { send("disableRemoteAutosync"); }
    // One transfer of the host's contents to the simulator.
    void push() const { send("push"); }
    // One transfer of the simulator's contents to the host.
    void pull() const { send("pull"); }

    // The host's general pasteboard, as the framework takes it; nil when there is none.
    static RtValue generalPasteboard();
    // Whether that pasteboard's item list is present and holds an item.
    static bool hasItems(const RtValue& pasteboard);

private:
    using CoreSimulatorObject::CoreSimulatorObject;
    void send(std::string_view selector) const;
};

namespace bridge {
// A new, uninitialised instance of a class through its "alloc".
RtValue allocateInstance(const RtClassRef& cls);
} // namespace bridge

} // namespace vorlix
