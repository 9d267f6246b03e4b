#pragma once

#include "Base/JSON/JSONCodec.h"

#include <QUrl>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>

namespace vorlix {

// Which deployment of the online service the client talks to: production, staging, or a copy
// running on this machine at a port. Every service address is derived from it. The root
// client exposes it as VorlixClient::Environment.
class VorlixClientEnvironment {
public:
    static const VorlixClientEnvironment production;
    static const VorlixClientEnvironment staging;
    // The local service at port 3000.
    static const VorlixClientEnvironment local;

    // A local service at another port (the application itself only ever uses `local`; other
    // ports come from stored sessions and from tests).
    static constexpr VorlixClientEnvironment makeLocal(std::int64_t port) { return VorlixClientEnvironment(Local { port }); }

    // Root of every request path: the deployment's https API base, or http://localhost:<port>.
    // A stored port outside 0…65535 gives an invalid URL, whose requests then fail to send.
    QUrl apiBaseURL() const;
    // The web site, for browser sign-in; a local service's pages are at its API's own address.
    QUrl webBaseURL() const;
    // The web host name on which browser callbacks arrive; absent for a local service.
    std::optional<std::string> webHost() const;
    QUrl authCallbackURL() const;
    // "production", "staging" or "local".
    std::string name() const;
    // "Production", "Staging" or "Local (port N)".
    std::string description() const;

    bool isLocal() const { return std::holds_alternative<Local>(m_storage); }
    // The port of a local service.
    std::optional<std::int64_t> localPort() const;

    bool operator==(const VorlixClientEnvironment&) const = default;

    // Consistent with ==: the case, and the port of a local service. The server picker keys
    // its entries by environment.
    std::size_t hash() const noexcept;

private:
    friend struct JSONCodec<VorlixClientEnvironment>;

    struct Production {
        bool operator==(const Production&) const = default;
    };
    struct Staging {
        bool operator==(const Staging&) const = default;
    };
    struct Local {
        std::int64_t port;
        bool operator==(const Local&) const = default;
    };
    using Storage = std::variant<Production, Staging, Local>;

    explicit constexpr VorlixClientEnvironment(Storage storage) : m_storage(storage) { }

    Storage m_storage;
};

inline constexpr VorlixClientEnvironment VorlixClientEnvironment::production { Production {} };
inline constexpr VorlixClientEnvironment VorlixClientEnvironment::staging { Staging {} };
inline constexpr VorlixClientEnvironment VorlixClientEnvironment::local { Local { 3000 } };

// {"environmentType": "production" | "staging" | "local"}, plus "localPort" (an integer) for a
// local service; both required for a local value, "localPort" ignored for the others. Stored
// sessions carry this form, so it must keep reading what earlier versions wrote.
template<>
struct JSONCodec<VorlixClientEnvironment> {
    static JSON encode(const VorlixClientEnvironment& environment, const Encoding& e);
    static VorlixClientEnvironment decode(const Decoding& d);
};

} // namespace vorlix

template<>
struct std::hash<vorlix::VorlixClientEnvironment> {
    std::size_t operator()(const vorlix::VorlixClientEnvironment& environment) const noexcept { return environment.hash(); }
};
