#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vorlix {

// A client's verdict on a discovered host, from the protocol versions the host advertises.
struct ProtocolCompatibility {
    enum class Status { compatible, hostTooOld, hostTooNew, unknown };

    Status status = Status::unknown;
    // "Protocol version 28" or "Protocol versions 27–29"; none when unknown.
    std::optional<std::string> versionLabel {};

    static ProtocolCompatibility check(std::optional<std::int64_t> minProtocolVersion, std::optional<std::int64_t> maxProtocolVersion);

    // What to tell the user about a host that cannot be reached, or nothing.
    std::optional<std::string> message(std::string_view hostName, std::string_view appName) const;
    std::optional<std::string> title() const;
    bool allowsConnection() const { return status == Status::compatible || status == Status::unknown; }

    bool operator==(const ProtocolCompatibility&) const = default;
};

} // namespace vorlix
