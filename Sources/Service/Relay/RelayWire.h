#pragma once

#include "Base/Core/Data.h"
#include "Base/Core/Error.h"
#include "Base/JSON/JSONRecord.h"
#include "Net/Environment/VorlixClientEnvironment.h"
#include "Service/Records/RelayHostID.h"
#include "Service/Relay/RelayHostDeviceType.h"

#include <QUrl>

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vorlix {

// A relay client's identifier: a UUID text, lower case whichever way it arrives (decoding
// lower-cases; mux frames always give lower case), so one client has one identifier.
struct RelayClientID {
    std::string rawValue;
    auto operator<=>(const RelayClientID&) const = default;
};

template<>
struct JSONCodec<RelayClientID> {
    static constexpr std::string_view typeName = "RelayClientID";
    static JSON encode(const RelayClientID& id, const Encoding&) { return id.rawValue; }
    static RelayClientID decode(const Decoding& d);
};

// One registered host as the discovery socket reports it.
struct RelayHost {
    RelayHostID id;
    std::string name;
    std::optional<RelayHostDeviceType> deviceType;
    std::optional<std::int64_t> minProtocolVersion;
    std::optional<std::int64_t> maxProtocolVersion;

    bool operator==(const RelayHost&) const = default;
    static constexpr auto codingFields()
    {
        return std::tuple {
            jsonField("id", &RelayHost::id),
            jsonField("name", &RelayHost::name),
            jsonField("device_type", &RelayHost::deviceType),
            jsonField("min_protocol_version", &RelayHost::minProtocolVersion),
            jsonField("max_protocol_version", &RelayHost::maxProtocolVersion),
        };
    }
};

// A host's registration, and its update: absent fields are left out, never null.
struct RelayHostMetaMessage {
    std::string type = "host_meta";
    std::string name;
    std::optional<RelayHostDeviceType> deviceType;
    std::optional<std::int64_t> minProtocolVersion;
    std::optional<std::int64_t> maxProtocolVersion;

    static constexpr auto codingFields()
    {
        return std::tuple {
            jsonField("type", &RelayHostMetaMessage::type),
            jsonField("name", &RelayHostMetaMessage::name),
            jsonField("device_type", &RelayHostMetaMessage::deviceType),
            jsonField("min_protocol_version", &RelayHostMetaMessage::minProtocolVersion),
            jsonField("max_protocol_version", &RelayHostMetaMessage::maxProtocolVersion),
        };
    }
};

// What the service tells a relay host on "/relay/host".
struct RelayServerToHostMessage {
    struct Registered {
        RelayHostID hostId;
        bool operator==(const Registered&) const = default;
    };
    struct ClientConnected {
        RelayClientID clientId;
        bool operator==(const ClientConnected&) const = default;
    };
    struct ClientDisconnected {
        RelayClientID clientId;
        bool operator==(const ClientDisconnected&) const = default;
    };
    std::variant<Registered, ClientConnected, ClientDisconnected> value;
    bool operator==(const RelayServerToHostMessage&) const = default;
};

template<>
struct JSONCodec<RelayServerToHostMessage> {
    static constexpr std::string_view typeName = "RelayServerToHostMessage";
    static RelayServerToHostMessage decode(const Decoding& d);
};

// What the discovery socket "/relay/discover" reports.
struct RelayDiscoveryMessage {
    struct Snapshot {
        std::vector<RelayHost> hosts;
        bool operator==(const Snapshot&) const = default;
    };
    struct HostConnected {
        RelayHost host;
        bool operator==(const HostConnected&) const = default;
    };
    struct HostDisconnected {
        RelayHostID hostId;
        bool operator==(const HostDisconnected&) const = default;
    };
    struct HostUpdated {
        RelayHost host;
        bool operator==(const HostUpdated&) const = default;
    };
    std::variant<Snapshot, HostConnected, HostDisconnected, HostUpdated> value;
    bool operator==(const RelayDiscoveryMessage&) const = default;
};

template<>
struct JSONCodec<RelayDiscoveryMessage> {
    static constexpr std::string_view typeName = "RelayDiscoveryMessage";
    static RelayDiscoveryMessage decode(const Decoding& d);
};

// The failures of the relay connections.
class RelayError : public Error {
public:
    enum class Case { notConnected, disconnected, alreadyConnected, invalidClientId };
    explicit RelayError(Case errorCase) : m_case(errorCase) { }
    Case errorCase() const { return m_case; }
    std::string description() const override;
    bool operator==(const RelayError& other) const { return m_case == other.m_case; }

private:
    Case m_case;
};

// One client's frame on the host socket: 16 bytes of the client's UUID, a type byte (1 text,
// 2 binary) and the payload, with no length field.
struct MuxFrame {
    std::string clientId; // canonical lower-case UUID text
    bool isBinary = false;
    Data payload;
    bool operator==(const MuxFrame&) const = default;
};

// The relay's websocket URL on the service's API host: wss for production and staging (the
// bearer token travels on it), ws for a service on this machine.
QUrl relayURL(std::string_view path, const VorlixClientEnvironment& environment);

// The 17 header bytes for a client, or nothing when the identifier is not a UUID.
std::optional<Data> makeMuxHeader(std::string_view clientId, bool isBinary);

// Nothing for a message shorter than 17 bytes or with a type byte other than 1 or 2.
std::optional<MuxFrame> parseMuxFrame(const Data& message);

} // namespace vorlix

template<>
struct std::hash<vorlix::RelayClientID> {
    std::size_t operator()(const vorlix::RelayClientID& id) const noexcept { return std::hash<std::string>()(id.rawValue); }
};
