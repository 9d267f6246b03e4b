#pragma once

#include "Base/JSON/JSONRawText.h"

#include <array>

namespace vorlix {

// The state of one live socket to the service (the project streams and the relay sockets).
// The streams' websocket client uses only the first three cases.
enum class ServerConnectionState { disconnected, connecting, connected, reconnecting };

constexpr auto rawTexts(ServerConnectionState)
{
    return std::to_array<RawText<ServerConnectionState>>({
        { ServerConnectionState::disconnected, "disconnected" },
        { ServerConnectionState::connecting, "connecting" },
        { ServerConnectionState::connected, "connected" },
        { ServerConnectionState::reconnecting, "reconnecting" },
    });
}

} // namespace vorlix
