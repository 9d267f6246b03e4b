#pragma once

#include "Simulator/Models/Device.h"
#include "Simulator/PrivateSimulatorBridge/CorePasteboardInterface.h"

#include <functional>
#include <memory>
#include <unordered_map>

namespace vorlix {

// Keeps the host's general pasteboard and each lent simulator's pasteboard in step: one
// connection per loan, with automatic sync on and one first transfer. Failures reach nobody:
// a simulator that cannot be served simply is not. On the CoreSimulatorActor's thread.
class PasteboardSyncRegistry {
public:
    struct Registration {
        UUID borrowToken;
        std::shared_ptr<CorePasteboardInterface> interface;
    };
    // How a connection is made; the framework's by default (tests put their own).
    using Connect = std::function<Task<std::shared_ptr<CorePasteboardInterface>>(CoreDevice, RtValue, std::stop_token)>;

    PasteboardSyncRegistry();
    explicit PasteboardSyncRegistry(Connect connect) : m_connect(std::move(connect)) { }

    // Connects a booted device's pasteboard for this loan, unless this loan has one or is
    // connecting; an earlier loan's connection is switched off first. The host's pasteboard wins
    // the first transfer when it holds items.
    Task<> registerDevice(Device device, CoreDevice coreDevice, std::stop_token stop = {});
    // Ends this loan's sync; another loan's is left alone.
    void unregisterDevice(const Device& device);
    void removeAll();

    const std::unordered_map<Device::ID, Registration>& registrations() const { return m_registrations; }
    const std::unordered_map<Device::ID, UUID>& pendingBorrowTokens() const { return m_pendingBorrowTokens; }

private:
    bool isPending(const Device& device) const;
    void dropPending(const Device& device);

    Connect m_connect;
    std::unordered_map<Device::ID, Registration> m_registrations;
    std::unordered_map<Device::ID, UUID> m_pendingBorrowTokens;
};

} // namespace vorlix
