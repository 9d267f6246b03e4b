#pragma once

#include <compare>
#include <optional>
#include <string>
#include <string_view>

namespace vorlix {

// A point in time: seconds since 2001-01-01 00:00:00 UTC, as the platform counts it.
struct Date {
    static constexpr double unixEpochOffset = 978307200.0; // 1970 → 2001

    double secondsSinceReferenceDate = 0;

    static Date fromUnix(double secondsSince1970) { return Date { secondsSince1970 - unixEpochOffset }; }
    double unixTime() const { return secondsSinceReferenceDate + unixEpochOffset; }

    Date addingTimeInterval(double seconds) const { return Date { secondsSinceReferenceDate + seconds }; }
    double timeIntervalSince(Date other) const { return secondsSinceReferenceDate - other.secondsSinceReferenceDate; }

    enum class FractionalSeconds { Without, With };

    // ISO 8601 "YYYY-MM-DDTHH:MM:SS[.fff]" followed by "Z", "+HH:MM" or "+HHMM"; read in UTC.
    // Without: fractional seconds are refused; With: they are required (the platform's two
    // formatter settings, which callers try one after the other).
    static std::optional<Date> parseISO8601(std::string_view text, FractionalSeconds fraction);
    // "2024-05-01T12:00:00Z", or with ".123" milliseconds.
    std::string iso8601(FractionalSeconds fraction = FractionalSeconds::Without) const;

    auto operator<=>(const Date&) const = default;
    bool operator==(const Date&) const = default;
};

} // namespace vorlix
