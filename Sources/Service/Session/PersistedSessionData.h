#pragma once

#include "Base/JSON/JSONCodec.h"
#include "Net/Environment/VorlixClientEnvironment.h"

#include <string>

namespace vorlix {

// The signed-in session as it outlives the process: which service deployment, and the token
// that authenticates every call to it.
//
// Stored form: {"environment":{"environment_type":"local","local_port":3000},"session_token":"…"}
// ("local_port" only for a local service). Sessions written with camelCase keys
// ("environmentType", "localPort", "sessionToken") are read as well, so none is lost.
struct PersistedSessionData {
    VorlixClientEnvironment environment = VorlixClientEnvironment::production;
    std::string sessionToken;

    bool operator==(const PersistedSessionData&) const = default;
};

template<>
struct JSONCodec<PersistedSessionData> {
    static JSON encode(const PersistedSessionData& session, const Encoding& e);
    static PersistedSessionData decode(const Decoding& d);
};

} // namespace vorlix
