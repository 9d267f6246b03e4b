#pragma once

#include "Base/JSON/JSONCoding.h"

#include <string>

namespace vorlix {

// An App Store Connect account the user linked for distributing apps. Decoded only.
struct AppStoreAccount {
    std::string id;
    std::string username;
    std::string firstName;
    std::string lastName;

    static constexpr auto codingFields()
    {
        return std::tuple {
            jsonField("id", &AppStoreAccount::id),
            jsonField("username", &AppStoreAccount::username),
            jsonField("first_name", &AppStoreAccount::firstName),
            jsonField("last_name", &AppStoreAccount::lastName),
        };
    }
};

template<>
struct JSONCodec<AppStoreAccount> : JSONDecodeOnlyRecord<AppStoreAccount> { };

} // namespace vorlix
