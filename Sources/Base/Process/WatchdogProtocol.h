#pragma once

// What a program of ours tells its watchdog (Base/Process/ChildGroupWatchdog.h): one message per
// packet on a Unix socket of the SOCK_SEQPACKET kind, the watchdog's standard input. The
// watchdog does not wake for each message (a wake-up at every start of a child would cost the
// program more than the message): it takes them when the program rings the doorbell, an eventfd
// that is the watchdog's standard output, because the socket is full, and when the program's
// end of the socket closes. Kept to plain C++ for the watchdog, which links nothing of ours.
#include <cstdint>

namespace vorlix::watchdog {

inline constexpr int channelDescriptor = 0;
inline constexpr int doorbellDescriptor = 1;

// Watch the group this child leads (its pid is the group's id); its pidfd comes with the
// message. Nothing is sent when the child is reaped: the watchdog sees that on the pidfd, and
// from then on leaves the group alone.
struct Message {
    std::int32_t leader;
};

} // namespace vorlix::watchdog
