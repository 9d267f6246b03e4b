/*
 * Keeps a process-wide table from port names to receiver callbacks and hands a message to the
 * callback its header names. insertSendRight gives out the name, send looks it up and runs the
 * receiver on the caller's own thread, and deallocate ends delivery under that name. One mutex
 * guards both the table and the name counter.
 */
#include "Platform/Mach/MachPorts.h"

#include <cstring>
#include <map>
#include <mutex>

namespace vorlix {

namespace {

struct Space {
    std::mutex mutex;
    std::map<MachPorts::PortName, MachPorts::Receiver> rights;
    MachPorts::PortName next = 0x1103;
};

Space& space()
{
    // Allocated once and never freed, so a send during static destruction at exit still finds a
    // live mutex and map.
    static Space* const instance = new Space();
    return *instance;
}

std::uint32_t wordAt(std::span<const std::byte> message, std::size_t offset)
{
    // Copied out because a byte span promises no alignment; the caller has already checked the
    // bounds.
    std::uint32_t word = 0;
    std::memcpy(&word, message.data() + offset, sizeof word);
    return word;
}

} // namespace

MachPorts::PortName MachPorts::insertSendRight(Receiver receiver)
{
    auto& shared = space();
    std::lock_guard lock(shared.mutex);
    // Names step by four, as the kernel's do, and skip 0 when they wrap.
    PortName name = shared.next;
    shared.next += 4;
    if (shared.next == 0)
        shared.next = 0x1103;
    shared.rights.insert_or_assign(name, std::move(receiver));
    return name;
}

MachPorts::ReturnCode MachPorts::send(std::span<const std::byte> message)
{
    // The length test runs first, so the words at offsets 4 and 8 lie inside the message.
    if (message.size() < headerSize || wordAt(message, 4) != message.size())
        return sendInvalidHeader;
    Receiver receiver;
    {
        auto& shared = space();
        std::lock_guard lock(shared.mutex);
        const auto right = shared.rights.find(wordAt(message, 8));
        if (right == shared.rights.end())
            return sendInvalidDestination;
        // A copy, so a deallocate on another thread cannot destroy the callback while it runs.
        receiver = right->second;
    }
    // Outside the lock: a receiver may look other services up.
    return receiver(message);
}

void MachPorts::deallocate(PortName port)
{
    auto& shared = space();
    std::lock_guard lock(shared.mutex);
    shared.rights.erase(port);
}

bool MachPorts::holds(PortName port)
{
    auto& shared = space();
    std::lock_guard lock(shared.mutex);
    return shared.rights.contains(port);
}

std::string MachPorts::errorString(ReturnCode code)
{
    switch (code) {
    case success:
        return "(os/kern) successful";
    case sendInvalidData:
        return "(ipc/send) invalid data";
    case sendInvalidDestination:
        return "(ipc/send) invalid destination port";
    case sendInvalidHeader:
        return "(ipc/send) invalid header";
    default:
        return "unknown error code";
    }
}

} // namespace vorlix
