#pragma once

#include "Base/Core/UUID.h"

#include <cstddef>
#include <functional>

namespace vorlix {

// One client connection of the project server (AppServer::ConnectionID), apart from the server
// so that what keys its tables by connection need not see the server.
struct AppServerConnectionID {
    UUID rawValue;
    bool operator==(const AppServerConnectionID&) const = default;
};

} // namespace vorlix

template<>
struct std::hash<vorlix::AppServerConnectionID> {
    std::size_t operator()(const vorlix::AppServerConnectionID& id) const noexcept { return std::hash<vorlix::UUID> {}(id.rawValue); }
};
