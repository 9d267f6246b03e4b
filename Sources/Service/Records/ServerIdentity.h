#pragma once

#include "Base/JSON/JSONCoding.h"
#include "Service/Records/RelayHostID.h"

#include <string>
#include <variant>

namespace vorlix {

// A remote project server: found on the local network, or reached through the relay.
// JSON: {"bonjour": {"id": …}} or {"relay": {"id": …}}.
struct ServerIdentity {
    struct Bonjour {
        std::string id;
        bool operator==(const Bonjour&) const = default;
        static constexpr auto codingFields() { return std::tuple { jsonField("id", &Bonjour::id) }; }
    };
    struct Relay {
        RelayHostID id;
        bool operator==(const Relay&) const = default;
        static constexpr auto codingFields() { return std::tuple { jsonField("id", &Relay::id) }; }
    };

    using Value = std::variant<Bonjour, Relay>;
    Value value;

    ServerIdentity(Bonjour bonjour) : value(std::move(bonjour)) { }
    ServerIdentity(Relay relay) : value(std::move(relay)) { }
    explicit ServerIdentity(Value v) : value(std::move(v)) { }

    bool operator==(const ServerIdentity&) const = default;
};

template<>
struct JSONUnion<ServerIdentity::Value> {
    static constexpr std::string_view typeName = "ServerIdentity";
    static constexpr std::string_view discriminator = "";
    static constexpr JSONUnionCase cases[] = { { "bonjour" }, { "relay" } };
};

VORLIX_JSON_UNION_EXTERN(ServerIdentity::Value);

} // namespace vorlix

template<>
struct std::hash<vorlix::ServerIdentity> {
    std::size_t operator()(const vorlix::ServerIdentity& identity) const noexcept;
};
