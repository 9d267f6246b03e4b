#pragma once

#include "Base/JSON/JSONCoding.h"
#include "Service/Records/Identifiers.h"

#include <optional>
#include <string>

namespace vorlix {

// The signed-in person, as the service returns it at sign-in. Decoded only.
struct User {
    using ID = UserID;

    ID id;
    std::string email;
    // The user's custom instructions; empty is valid, a missing key is not.
    std::string instructions;
    // Some answers carry the application the account belongs to; it is read when sent and
    // never required, so answers without it keep working.
    std::optional<std::string> appID;

    static constexpr auto codingFields()
    {
        return std::tuple {
            jsonField("id", &User::id),
            jsonField("email", &User::email),
            jsonField("instructions", &User::instructions),
            jsonField("app_id", &User::appID),
        };
    }
};

template<>
struct JSONCodec<User> : JSONDecodeOnlyRecord<User> { };

VORLIX_JSON_DECODE_RECORD_EXTERN(User);

} // namespace vorlix
