#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace vorlix {

// The task's Mach port space, as far as the simulator frameworks use it: send rights named by
// numbers, each delivering the messages sent to it to whoever holds the receive right. A
// framework that looks a service up inserts the right; the caller sends and deallocates it.
// Safe from any thread.
class MachPorts {
public:
    using PortName = std::uint32_t;
    using ReturnCode = int;
    // What a receiver answers for a message it takes or refuses.
    using Receiver = std::function<ReturnCode(std::span<const std::byte> message)>;

    static constexpr ReturnCode success = 0;
    static constexpr ReturnCode sendInvalidData = 0x10000002;
    static constexpr ReturnCode sendInvalidDestination = 0x10000003;
    static constexpr ReturnCode sendInvalidHeader = 0x10000010;
    // The fixed header every message starts with: bits, size, remote, local, voucher, identifier.
    static constexpr std::size_t headerSize = 24;

    MachPorts() = delete;

    // A new name for a send right, never 0.
    static PortName insertSendRight(Receiver receiver);
    // The plain send: the header's remote port names the right, the header's size must be the
    // message's. Send only, no time-out, no reply.
    static ReturnCode send(std::span<const std::byte> message);
    // Drops the right; an unknown name is ignored.
    static void deallocate(PortName port);
    static bool holds(PortName port);
    // The system's text for a code ("(ipc/send) invalid destination port").
    static std::string errorString(ReturnCode code);
};

} // namespace vorlix
