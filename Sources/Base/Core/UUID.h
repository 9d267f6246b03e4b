#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vorlix {

class UUID {
public:
    using Bytes = std::array<std::uint8_t, 16>;

    UUID() = default; // all zero
    explicit UUID(const Bytes& bytes) : m_bytes(bytes) { }

    // Version 4 from the secure random source; throws when that source fails.
    static UUID random();
    // Accepts the 8-4-4-4-12 form in either letter case.
    static std::optional<UUID> fromString(std::string_view text);

    // The platform's uuidString: upper case.
    std::string uuidString() const;
    // The form the application makes its own identifiers from.
    std::string lowercased() const;

    const Bytes& bytes() const { return m_bytes; }

    auto operator<=>(const UUID&) const = default;
    bool operator==(const UUID&) const = default;

private:
    Bytes m_bytes {};
};

} // namespace vorlix

template<>
struct std::hash<vorlix::UUID> {
    std::size_t operator()(const vorlix::UUID& id) const noexcept;
};
