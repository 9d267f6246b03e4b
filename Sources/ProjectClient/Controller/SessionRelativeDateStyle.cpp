/*
 * Finds how far a date lies from `anchor` by asking an ICU calendar for the difference in whole
 * units, years first and minutes last, and gives the first count that isn't zero to ICU's relative
 * formatter. The ICU objects are made anew in each call, and an ICU failure at any step gives an
 * empty string.
 */
#include "ProjectClient/Controller/SessionRelativeDateStyle.h"

#include <unicode/calendar.h>
#include <unicode/locid.h>
#include <unicode/reldatefmt.h>
#include <unicode/unistr.h>

#include <memory>

namespace vorlix {

std::string SessionRelativeDateStyle::format(Date date) const
{
    struct Field {
        UCalendarDateFields field;
        URelativeDateTimeUnit unit;
    };
    static constexpr Field fields[] = {
        { UCAL_YEAR, UDAT_REL_UNIT_YEAR },
        { UCAL_MONTH, UDAT_REL_UNIT_MONTH },
        { UCAL_WEEK_OF_YEAR, UDAT_REL_UNIT_WEEK },
        { UCAL_DAY_OF_MONTH, UDAT_REL_UNIT_DAY },
        { UCAL_HOUR_OF_DAY, UDAT_REL_UNIT_HOUR },
        { UCAL_MINUTE, UDAT_REL_UNIT_MINUTE },
    };
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale = icu::Locale::getDefault();
    std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(locale, status));
    icu::RelativeDateTimeFormatter formatter(locale, nullptr, UDAT_STYLE_LONG, UDISPCTX_CAPITALIZATION_NONE, status);
    if (U_FAILURE(status) || !calendar)
        return {};
    // ICU dates count milliseconds, Unix time counts seconds: 90 s becomes 90000.
    const UDate target = date.unixTime() * 1000.0;
    calendar->setTime(anchor.unixTime() * 1000.0, status);
    // Each difference moves the calendar on by whole units, so the first unit that differs is
    // the largest that separates the dates.
    double offset = 0;
    // Stays in use when no field differs: dates 40 seconds apart are worded as 0 minutes.
    URelativeDateTimeUnit unit = UDAT_REL_UNIT_MINUTE;
    for (const auto& [field, fieldUnit] : fields) {
        const int32_t difference = calendar->fieldDifference(target, field, status);
        if (U_FAILURE(status))
            return {};
        // From 10:00 to 12:30 the hour step gives 2 and ends the search, so the half hour is
        // dropped.
        if (difference != 0) {
            offset = difference;
            unit = fieldUnit;
            break;
        }
    }
    icu::UnicodeString text;
    formatter.format(offset, unit, text, status);
    if (U_FAILURE(status))
        return {};
    std::string result;
    text.toUTF8String(result);
    return result;
}

} // namespace vorlix
