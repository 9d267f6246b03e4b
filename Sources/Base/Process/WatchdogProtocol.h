#pragma once

// What a program of ours tells its watchdog (Base/Process/ChildGroupWatchdog.h), one message per
// packet on a Unix socket of the SOCK_SEQPACKET kind, which the watchdog reads as its standard
// input. Kept to plain C++ for the watchdog, which links nothing of ours.
#include <cstdint>

namespace vorlix::watchdog {

// The watchdog's end of the socket, in the watchdog: its standard input.
inline constexpr int channelDescriptor = 0;

// Watch the group this child leads (its pid is the group's id); its pidfd comes with the
// message. Nothing is sent when the child is reaped: the watchdog sees that on the pidfd, and
// from then on leaves the group alone.
struct Message {
    std::int32_t leader;
};

} // namespace vorlix::watchdog
