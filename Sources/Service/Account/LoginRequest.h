#pragma once

#include "Base/JSON/JSONCoding.h"
#include "Service/Records/Identifiers.h"

#include <string>

namespace vorlix {

// A pending sign-in request that a signed-in user could approve. Decoded only.
struct LoginRequest {
    using ID = LoginRequestID;

    ID id;
    std::string displayName;
    Date expiresAt;

    static constexpr auto codingFields()
    {
        return std::tuple {
            jsonField("id", &LoginRequest::id),
            jsonField("display_name", &LoginRequest::displayName),
            jsonField("expires_at", &LoginRequest::expiresAt),
        };
    }
};

template<>
struct JSONCodec<LoginRequest> : JSONDecodeOnlyRecord<LoginRequest> { };

} // namespace vorlix
