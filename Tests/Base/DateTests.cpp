/*
 * Checks that ISO 8601 text and points in time convert into each other, with the caller stating
 * whether a fraction of a second is expected. Parsing is held against Unix times, formatting
 * against exact UTC text, and one test sends a formatted date back through the parser. The last
 * test ties the wall clock and Unix time to the reference date that dates count from.
 */
#include "Base/Async/Clock.h"
#include "Base/Core/Date.h"

#include <gtest/gtest.h>

using namespace vorlix;
using Fraction = Date::FractionalSeconds;

TEST(Date, ParsesTheAcceptedISO8601Forms)
{
    struct Case {
        std::string_view text;
        Fraction fraction;
        double unixTime;
    };
    // Offsets are subtracted to reach UTC: 14:30 at +02:30 and 09:00 at -03:00 are both 12:00Z,
    // hence the shared 1714564800. The time before 1970 must come out negative, here -1.
    const Case cases[] = {
        { "2001-01-01T00:00:00Z", Fraction::Without, 978307200 },
        { "1970-01-01T00:00:00Z", Fraction::Without, 0 },
        { "2024-05-01T12:00:00Z", Fraction::Without, 1714564800 },
        { "2024-05-01T14:30:00+02:30", Fraction::Without, 1714564800 },
        { "2024-05-01T14:30:00+0230", Fraction::Without, 1714564800 },
        { "2024-05-01T09:00:00-03:00", Fraction::Without, 1714564800 },
        { "2024-05-01T12:00:00+00:00", Fraction::Without, 1714564800 },
        { "2024-02-29T00:00:00Z", Fraction::Without, 1709164800 },
        { "1969-12-31T23:59:59Z", Fraction::Without, -1 },
        { "2024-05-01T12:00:00.250Z", Fraction::With, 1714564800.25 },
        { "2024-05-01T12:00:00.5Z", Fraction::With, 1714564800.5 },
        { "2024-05-01T12:00:00.123456+01:00", Fraction::With, 1714561200.123456 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        const auto date = Date::parseISO8601(c.text, c.fraction);
        ASSERT_TRUE(date.has_value());
        // Near 1.7e9 neighbouring doubles lie about 2.4e-7 apart, so 1e-6 allows a few rounding
        // steps and still tells microseconds apart.
        EXPECT_NEAR(date->unixTime(), c.unixTime, 1e-6);
    }
}

TEST(Date, RefusesMalformedOrWrongFractionForm)
{
    struct Case {
        std::string_view text;
        Fraction fraction;
    };
    // The fraction setting is a demand, not a permission: With refuses a whole second just as
    // Without refuses ".250". Day limits depend on month and year, and neither hour 24 nor second
    // 60 is taken.
    const Case cases[] = {
        { "2024-05-01T12:00:00.250Z", Fraction::Without },
        { "2024-05-01T12:00:00Z", Fraction::With },
        { "2024-05-01T12:00:00.Z", Fraction::With },
        { "2024-05-01T12:00:00", Fraction::Without }, // no zone
        { "2024-05-01 12:00:00Z", Fraction::Without }, // space for T
        { "2024-05-01T12:00Z", Fraction::Without }, // no seconds
        { "2024-13-01T12:00:00Z", Fraction::Without },
        { "2023-02-29T12:00:00Z", Fraction::Without }, // not a leap year
        { "2024-04-31T12:00:00Z", Fraction::Without },
        { "2024-05-01T24:00:00Z", Fraction::Without },
        { "2024-05-01T12:60:00Z", Fraction::Without },
        { "2024-05-01T12:00:60Z", Fraction::Without },
        { "2024-05-01T12:00:00+2", Fraction::Without },
        { "2024-05-01T12:00:00+02:", Fraction::Without },
        { "2024-05-01T12:00:00+02:60", Fraction::Without },
        { "2024-05-01T12:00:00Zjunk", Fraction::Without },
        { "24-05-01T12:00:00Z", Fraction::Without },
        { "", Fraction::Without },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        EXPECT_FALSE(Date::parseISO8601(c.text, c.fraction).has_value());
    }
}

TEST(Date, FormatsInUTCWithOptionalMilliseconds)
{
    struct Case {
        double unixTime;
        std::string_view without;
        std::string_view with;
    };
    // The time is rounded to milliseconds before it is cut to seconds: 1709164799.9996 carries
    // over into the next day in both forms. Times before 1970 round down, so -0.5 is half a second
    // into 23:59:59 and not into 00:00:00.
    const Case cases[] = {
        { 978307200, "2001-01-01T00:00:00Z", "2001-01-01T00:00:00.000Z" },
        { 1714564800.25, "2024-05-01T12:00:00Z", "2024-05-01T12:00:00.250Z" },
        { 1709164799.9996, "2024-02-29T00:00:00Z", "2024-02-29T00:00:00.000Z" },
        { -0.5, "1969-12-31T23:59:59Z", "1969-12-31T23:59:59.500Z" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.without));
        const Date date = Date::fromUnix(c.unixTime);
        EXPECT_EQ(date.iso8601(), c.without);
        EXPECT_EQ(date.iso8601(Fraction::With), c.with);
    }
}

TEST(Date, FormattedTextParsesBackToTheSameMillisecond)
{
    const Date date = Date::fromUnix(1714564800.123);
    const auto parsed = Date::parseISO8601(date.iso8601(Fraction::With), Fraction::With);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_NEAR(parsed->timeIntervalSince(date), 0, 1e-6);
    EXPECT_EQ(parsed->iso8601(Fraction::With), "2024-05-01T12:00:00.123Z");
}

TEST(Date, TheWallClockCountsFromTheReferenceDate)
{
    // 2020-01-01 lies well after the reference date and before any plausible clock.
    EXPECT_GT(Clock::system().wallNow().secondsSinceReferenceDate, 599616000.0);
    // Unix second 978307200 is 2001-01-01T00:00:00Z, the zero point of secondsSinceReferenceDate.
    EXPECT_DOUBLE_EQ(Date::fromUnix(978307200).secondsSinceReferenceDate, 0);
}
