#pragma once

#include "Base/JSON/JSONCoding.h"

#include <compare>
#include <cstdint>
#include <string>

namespace vorlix {

// An amount of message credits, counted in mills: 125 mills make one credit.
struct Credits {
    static constexpr std::int64_t millsPerCredit = 125;
    static const Credits zero;

    std::int64_t mills = 0;

    // Saturating: amounts come from the service, and a wrapped sum would show a wildly wrong
    // balance where a clamped one stays merely large.
    Credits operator+(Credits other) const;
    Credits operator-(Credits other) const;
    // A progress fraction (used over total); a zero divisor gives infinity or NaN.
    double operator/(Credits other) const { return double(mills) / double(other.mills); }

    auto operator<=>(const Credits&) const = default;
    bool operator==(const Credits&) const = default;

    // The credit count in the user's locale, at most two fraction digits, trailing zeros
    // dropped: 62 mills read "0.5", 125000 mills "1,000" (en_US).
    std::string formattedAmount() const;
    // The same in a named locale ("en_US", "de_DE"), for callers that already hold one.
    std::string formattedAmount(const std::string& localeName) const;
};

inline constexpr Credits Credits::zero {};

// A bare JSON integer of mills; a fraction, a string or an object fails.
template<>
struct JSONCodec<Credits> {
    static constexpr std::string_view typeName = "Credits";
    static JSON encode(Credits value, const Encoding&) { return value.mills; }
    static Credits decode(const Decoding& d) { return Credits { d.decode<std::int64_t>() }; }
};

} // namespace vorlix
