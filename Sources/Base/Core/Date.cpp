/*
 * Parses ISO 8601 text into a Date and prints a Date back as UTC text. Parsing reads the fields
 * strictly from left to right through a small cursor, checks their ranges, then turns the calendar
 * date into a day count and takes off the zone offset. Printing goes the other way, from
 * milliseconds to seconds to days to a calendar date. Both calendar conversions count from 1970,
 * while Date counts from 2001, so each direction shifts by unixEpochOffset.
 */
#include "Base/Core/Date.h"

#include <charconv>
#include <cmath>
#include <cstdint>

#include <fmt/format.h>

namespace vorlix {

namespace {

// Days since 1970-01-01 of a proleptic Gregorian civil date (H. Hinnant's algorithm).
std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day)
{
    // Years are counted from March, so January and February belong to the year before and a leap
    // day falls at the year's end, where it shifts no other month.
    year -= month <= 2;
    // Eras are 400 years or 146097 days long. Division truncates toward zero, so negative years
    // are lowered first to round down, which keeps yearOfEra within 0 to 399.
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto yearOfEra = static_cast<unsigned>(year - era * 400);
    // For 1 May 2024 the month index from March is 2, so this is (153 * 2 + 2) / 5 + 1 - 1 = 61,
    // the 31 + 30 days of March and April.
    const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // Continuing 1 May 2024: era 5 and dayOfEra 8827 give 730485 + 8827 - 719468 = 19844 days.
    return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

struct CivilDate {
    std::int64_t year;
    unsigned month;
    unsigned day;
};

// The inverse of daysFromCivil, with the same March-based years and eras; it accepts days before
// 1970.
CivilDate civilFromDays(std::int64_t days)
{
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
    // Takes out the leap days before dividing by 365: dayOfEra 8827 gives (8827 - 6) / 365 = 24.
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned mp = (5 * dayOfYear + 2) / 153;
    const unsigned day = dayOfYear - (153 * mp + 2) / 5 + 1;
    const unsigned month = mp < 10 ? mp + 3 : mp - 9;
    // January and February were counted in the year before, so they get one year back.
    return { static_cast<std::int64_t>(yearOfEra) + era * 400 + (month <= 2), month, day };
}

bool isLeapYear(std::int64_t year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

unsigned daysInMonth(std::int64_t year, unsigned month)
{
    static constexpr unsigned kDays[] = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
    // Needs a month from 1 to 12, since it indexes the table directly.
    return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

class Reader {
public:
    explicit Reader(std::string_view text) : m_text(text) { }

    bool atEnd() const { return m_position == m_text.size(); }
    // The '\0' at the end matches no digit or separator, so truncated text fails without a bounds
    // check at each caller. Never pass '\0' to expect(), which would then step past the end.
    char peek() const { return atEnd() ? '\0' : m_text[m_position]; }

    bool expect(char c)
    {
        if (peek() != c)
            return false;
        ++m_position;
        return true;
    }

    // Exactly `count` ASCII digits.
    std::optional<int> digits(int count)
    {
        // A failure does not rewind digits already read, so the caller must give up.
        int value = 0;
        for (int i = 0; i < count; ++i) {
            const char c = peek();
            if (c < '0' || c > '9')
                return std::nullopt;
            value = value * 10 + (c - '0');
            ++m_position;
        }
        return value;
    }

    // One or more digits as a fraction of a second.
    std::optional<double> fraction()
    {
        std::string number = "0.";
        while (peek() >= '0' && peek() <= '9') {
            number.push_back(peek());
            ++m_position;
        }
        if (number.size() == 2)
            return std::nullopt;
        // from_chars ignores the locale, so '.' is the decimal point everywhere.
        double value = 0;
        std::from_chars(number.data(), number.data() + number.size(), value);
        return value;
    }

private:
    std::string_view m_text;
    std::size_t m_position = 0;
};

} // namespace

std::optional<Date> Date::parseISO8601(std::string_view text, FractionalSeconds fraction)
{
    Reader reader(text);
    const auto year = reader.digits(4);
    if (!year || !reader.expect('-'))
        return std::nullopt;
    const auto month = reader.digits(2);
    if (!month || !reader.expect('-'))
        return std::nullopt;
    const auto day = reader.digits(2);
    if (!day || !reader.expect('T'))
        return std::nullopt;
    const auto hour = reader.digits(2);
    if (!hour || !reader.expect(':'))
        return std::nullopt;
    const auto minute = reader.digits(2);
    if (!minute || !reader.expect(':'))
        return std::nullopt;
    const auto second = reader.digits(2);
    if (!second)
        return std::nullopt;

    double fractionValue = 0;
    if (reader.expect('.')) {
        if (fraction == FractionalSeconds::Without)
            return std::nullopt;
        const auto value = reader.fraction();
        if (!value)
            return std::nullopt;
        fractionValue = *value;
    } else if (fraction == FractionalSeconds::With) {
        return std::nullopt;
    }

    // The month is tested before daysInMonth() uses it as an index. 2023-02-29 is refused here,
    // and so is a leap second written as :60.
    if (*month < 1 || *month > 12 || *day < 1 || static_cast<unsigned>(*day) > daysInMonth(*year, *month) || *hour > 23 || *minute > 59
        || *second > 59)
        return std::nullopt;

    int offsetSeconds = 0;
    if (!reader.expect('Z')) {
        // Kept before expect() consumes it, because the offset needs the sign later.
        const char sign = reader.peek();
        if (!reader.expect('+') && !reader.expect('-'))
            return std::nullopt;
        const auto offsetHours = reader.digits(2);
        if (!offsetHours)
            return std::nullopt;
        // The result is ignored on purpose: the colon is optional, so "+0200" and "+02:00" both
        // pass.
        reader.expect(':');
        const auto offsetMinutes = reader.digits(2);
        if (!offsetMinutes || *offsetHours > 23 || *offsetMinutes > 59)
            return std::nullopt;
        offsetSeconds = (*offsetHours * 3600 + *offsetMinutes * 60) * (sign == '-' ? -1 : 1);
    }
    if (!reader.atEnd())
        return std::nullopt;

    const std::int64_t days = daysFromCivil(*year, *month, *day);
    // The offset is subtracted to reach UTC: 12:00:00+02:00 has offsetSeconds 7200 and becomes
    // 10:00:00Z.
    const std::int64_t unixSeconds = days * 86400 + *hour * 3600 + *minute * 60 + *second - offsetSeconds;
    const auto sinceReference = static_cast<double>(unixSeconds - static_cast<std::int64_t>(unixEpochOffset));
    return Date { sinceReference + fractionValue };
}

std::string Date::iso8601(FractionalSeconds fraction) const
{
    // Whole milliseconds first, so a value a hair below a second boundary (binary fractions)
    // prints as the boundary rather than as ".999" of the previous second.
    const auto totalMilliseconds = static_cast<std::int64_t>(std::llround(unixTime() * 1000.0));
    std::int64_t seconds = totalMilliseconds / 1000;
    std::int64_t milliseconds = totalMilliseconds % 1000;
    // Division truncates toward zero, so times before 1970 need a borrow here and again for the
    // days: -1 ms becomes second -1 with 999 ms, then day -1 with second 86399, printed as
    // 1969-12-31T23:59:59.999Z.
    if (milliseconds < 0) {
        milliseconds += 1000;
        seconds -= 1;
    }
    std::int64_t days = seconds / 86400;
    std::int64_t secondOfDay = seconds % 86400;
    if (secondOfDay < 0) {
        secondOfDay += 86400;
        days -= 1;
    }
    const CivilDate civil = civilFromDays(days);
    std::string text = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", civil.year, civil.month, civil.day, secondOfDay / 3600,
        secondOfDay / 60 % 60, secondOfDay % 60);
    // Without a fraction the milliseconds are dropped, not rounded: 12:00:00.900 prints as
    // 12:00:00Z.
    if (fraction == FractionalSeconds::With)
        text += fmt::format(".{:03}", milliseconds);
    text += 'Z';
    return text;
}

} // namespace vorlix
