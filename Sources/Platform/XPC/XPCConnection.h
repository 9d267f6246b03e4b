#pragma once

#include "Platform/ObjectRuntime/RtValue.h"

#include <functional>

namespace vorlix {

// The system's XPC library, as far as the simulator's accessibility requests use it: a
// connection is an object of the runtime whose peer answers each message it is sent. Safe from
// any thread; a peer runs on the sender's.
class XPCConnection {
public:
    // What the peer answers a message; nil when it has nothing to say.
    using Peer = std::function<RtValue(const RtValue& message)>;

    XPCConnection() = delete;

    // A connection object (class "OS_xpc_connection") to that peer.
    static RtObject make(Peer peer);
    // The synchronous send with reply: blocks until the peer answers. Nil when the object is no
    // connection or its peer answered nothing, as an interrupted connection answers no reply.
    static RtValue sendMessageWithReplySync(const RtValue& connection, const RtValue& message);
};

} // namespace vorlix
