/*
 * Keeps the pasteboard of each registered simulator in step with the general pasteboard through
 * one interface per device. Connecting suspends, so a registration is first noted as pending under
 * its borrow token and becomes a full entry only once the interface is connected and syncing.
 * Unregistering or clearing in between removes that note, which is how the resumed coroutine
 * learns that it should give up.
 */
#include "Simulator/SimulatorHosting/PasteboardSyncRegistry.h"

#include "Simulator/PrivateSimulatorBridge/CoreSimulatorActor.h"

namespace vorlix {

namespace {

void switchOff(const CorePasteboardInterface& interface)
{
    try {
        interface.disableRemoteAutosync();
    } catch (...) {
        // Off or not, the registration goes.
    }
}

} // namespace

PasteboardSyncRegistry::PasteboardSyncRegistry() : m_connect(&CorePasteboardInterface::make) { }

bool PasteboardSyncRegistry::isPending(const Device& device) const
{
    const auto pending = m_pendingBorrowTokens.find(device.id);
    return pending != m_pendingBorrowTokens.end() && pending->second == device.borrowToken;
}

// Removes the note only if it is this loan's, so a connect that fails late cannot cancel a newer
// loan's.
void PasteboardSyncRegistry::dropPending(const Device& device)
{
    if (isPending(device))
        m_pendingBorrowTokens.erase(device.id);
}

Task<> PasteboardSyncRegistry::registerDevice(Device device, CoreDevice coreDevice, std::stop_token stop)
{
    CoreSimulatorActor::shared().assertIsCurrent();
    if (!coreDevice.isBooted())
        co_return;
    if (const auto held = m_registrations.find(device.id); held != m_registrations.end()) {
        if (held->second.borrowToken == device.borrowToken)
            co_return;
    }
    if (isPending(device))
        co_return;
    // What is still held here belongs to another loan, as the same loan returned above; it is
    // switched off before the new connect begins.
    if (const auto earlier = m_registrations.find(device.id); earlier != m_registrations.end()) {
        const auto interface = earlier->second.interface;
        m_registrations.erase(earlier);
        switchOff(*interface);
    }
    // Overwrites an older loan's note. If loan A is connecting when loan B registers, the note
    // becomes B's, and A finds on resuming that it is no longer pending and leaves.
    m_pendingBorrowTokens[device.id] = device.borrowToken;
    const RtValue pasteboard = CorePasteboardInterface::generalPasteboard();
    std::shared_ptr<CorePasteboardInterface> interface;
    try {
        interface = co_await m_connect(coreDevice, pasteboard, stop);
    } catch (...) {
        dropPending(device);
        co_return;
    }
    // Unregistered, cleared or taken over by a newer loan while connecting.
    if (!isPending(device))
        co_return;
    // Items on the general pasteboard go to the simulator; an empty one is filled from it instead.
    try {
        interface->enableRemoteAutosync();
        if (CorePasteboardInterface::hasItems(pasteboard))
            interface->push();
        else
            interface->pull();
    } catch (...) {
        // Autosync may already be on when the push or pull throws, so it is turned off again.
        switchOff(*interface);
        dropPending(device);
        co_return;
    }
    m_registrations[device.id] = Registration { device.borrowToken, std::move(interface) };
    m_pendingBorrowTokens.erase(device.id);
}

void PasteboardSyncRegistry::unregisterDevice(const Device& device)
{
    dropPending(device);
    const auto held = m_registrations.find(device.id);
    if (held == m_registrations.end() || held->second.borrowToken != device.borrowToken)
        return;
    // This copy keeps the interface alive once its entry is erased.
    const auto interface = held->second.interface;
    m_registrations.erase(held);
    switchOff(*interface);
}

void PasteboardSyncRegistry::removeAll()
{
    // Connects still in flight find their note gone and store nothing.
    m_pendingBorrowTokens.clear();
    auto registrations = std::exchange(m_registrations, {});
    for (const auto& [id, registration] : registrations)
        switchOff(*registration.interface);
}

} // namespace vorlix
