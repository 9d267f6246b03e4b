#pragma once

// What a program of ours tells its watchdog (Base/Process/ChildGroupWatchdog.h), one message per
// packet on a Unix socket of the SOCK_SEQPACKET kind, which the watchdog reads as its standard
// input. Kept to plain C++ for the watchdog, which links nothing of ours.
#include <cstdint>

namespace vorlix::watchdog {

// The watchdog's end of the socket, in the watchdog: its standard input.
inline constexpr int channelDescriptor = 0;

struct Message {
    // > 0: watch the group this child leads (its pid is the group's id); its pidfd comes with
    // the message. < 0: the child of that pid was reaped; forget it.
    std::int32_t leader;
};

} // namespace vorlix::watchdog
