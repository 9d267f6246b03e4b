#pragma once

#include <optional>

namespace vorlix {

// Who is at the other end of an accepted TCP connection on this machine. A Unix socket tells
// its peer's user itself; a loopback TCP connection does not, but the peer's socket is on this
// machine too, and the kernel says whose it is: first through its socket diagnostics, else
// through /proc/net/tcp(6). None when neither can say (the peer already gone, a peer that is
// not on this machine, a system that offers neither).
namespace LoopbackPeer {

std::optional<unsigned> userID(int connectedSocket);

} // namespace LoopbackPeer

} // namespace vorlix
