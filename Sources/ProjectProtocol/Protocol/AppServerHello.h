#pragma once

#include "Base/JSON/JSONCoding.h"
#include "Service/Environment/AppInfo.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace vorlix {

// The one protocol version this system speaks, as client, as server and in what hosts advertise.
inline constexpr std::int64_t currentProtocolVersion = 28;
inline constexpr std::int64_t minimumSupportedProtocolVersion = currentProtocolVersion;
inline constexpr std::int64_t maximumSupportedProtocolVersion = currentProtocolVersion;

enum class AppServerDeviceType { mac, iPhone, iPad };

constexpr auto rawTexts(AppServerDeviceType)
{
    return std::to_array<RawText<AppServerDeviceType>>({
        { AppServerDeviceType::mac, "mac" },
        { AppServerDeviceType::iPhone, "iPhone" },
        { AppServerDeviceType::iPad, "iPad" },
    });
}

// Where a connection comes from: this application's own windows, or another application.
struct AppServerConnectionSource {
    struct Local {
        bool operator==(const Local&) const = default;
        static constexpr auto codingFields() { return std::tuple {}; }
    };
    struct Remote {
        AppInfo appInfo;
        bool operator==(const Remote&) const = default;
    };

    using Value = std::variant<Local, Remote>;
    Value value;

    AppServerConnectionSource(Value source) : value(std::move(source)) { }
    AppServerConnectionSource(Local source) : value(source) { }
    AppServerConnectionSource(Remote source) : value(std::move(source)) { }

    bool operator==(const AppServerConnectionSource&) const = default;
};

template<>
struct JSONCodec<AppServerConnectionSource::Remote> {
    static JSON encode(const AppServerConnectionSource::Remote& remote, const Encoding& e) { return e.encode(remote.appInfo); }
    static AppServerConnectionSource::Remote decode(const Decoding& d) { return { d.decode<AppInfo>() }; }
};

template<>
struct JSONUnion<AppServerConnectionSource::Value> {
    static constexpr std::string_view typeName = "AppServerConnectionSource";
    static constexpr std::string_view discriminator = "";
    static constexpr JSONUnionCase cases[] = { { "local" }, { "remote", JSONUnionCase::Unlabelled } };
};

VORLIX_JSON_UNION_EXTERN(AppServerConnectionSource::Value);

// The first frame of a remote client.
struct AppServerHello {
    std::int64_t protocolVersion = currentProtocolVersion;
    AppServerDeviceType deviceType = AppServerDeviceType::mac;
    std::string deviceName;
    AppServerConnectionSource connectionSource = AppServerConnectionSource::Local {};

    bool operator==(const AppServerHello&) const = default;

    // The name this machine greets and answers with: its host name, or "Mac" without one.
    static std::string thisDeviceName();

    static constexpr auto codingFields()
    {
        return std::tuple {
            jsonField("protocolVersion", &AppServerHello::protocolVersion),
            jsonField("deviceType", &AppServerHello::deviceType),
            jsonField("deviceName", &AppServerHello::deviceName),
            jsonField("connectionSource", &AppServerHello::connectionSource),
        };
    }
};

// The server's answer to a hello.
struct AppServerHelloResponse {
    std::int64_t protocolVersion = currentProtocolVersion;
    AppServerDeviceType deviceType = AppServerDeviceType::mac;
    std::string deviceName;
    bool rejected = false;
    std::optional<std::string> rejectionReason {};

    bool operator==(const AppServerHelloResponse&) const = default;

    static constexpr auto codingFields()
    {
        return std::tuple {
            jsonField("protocolVersion", &AppServerHelloResponse::protocolVersion),
            jsonField("deviceType", &AppServerHelloResponse::deviceType),
            jsonField("deviceName", &AppServerHelloResponse::deviceName),
            jsonField("rejected", &AppServerHelloResponse::rejected),
            jsonField("rejectionReason", &AppServerHelloResponse::rejectionReason),
        };
    }
};

VORLIX_JSON_RECORD_EXTERN(AppServerHello);
VORLIX_JSON_RECORD_EXTERN(AppServerHelloResponse);

} // namespace vorlix
