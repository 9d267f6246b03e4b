#include "Service/Endpoints/Credits.h"

#include <QLocale>

#include <unicode/numberformatter.h>
#include <unicode/unistr.h>

#include <fmt/format.h>

#include <limits>

namespace vorlix {

namespace {

// An overflow of a sum or difference can only go one way: past the end that the second
// operand pushes towards.
std::int64_t saturate(bool overflowed, std::int64_t value, bool upwards)
{
    if (!overflowed)
        return value;
    return upwards ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

// The exact decimal value of mills / 125. 1/125 = 0.008, so three fraction digits always
// suffice and the number needs no floating point on its way to the formatter.
std::string exactCreditDecimal(std::int64_t mills)
{
    const bool negative = mills < 0;
    // Work on the magnitude in unsigned arithmetic so that the minimum value stays defined.
    const std::uint64_t magnitude = negative ? std::uint64_t(0) - std::uint64_t(mills) : std::uint64_t(mills);
    const std::uint64_t whole = magnitude / std::uint64_t(Credits::millsPerCredit);
    const std::uint64_t thousandths = (magnitude % std::uint64_t(Credits::millsPerCredit)) * 8;
    return fmt::format("{}{}.{:03}", negative ? "-" : "", whole, thousandths);
}

std::string systemLocaleName()
{
    return QLocale().name().toStdString();
}

} // namespace

Credits Credits::operator+(Credits other) const
{
    std::int64_t sum = 0;
    const bool overflowed = __builtin_add_overflow(mills, other.mills, &sum);
    return Credits { saturate(overflowed, sum, other.mills > 0) };
}

Credits Credits::operator-(Credits other) const
{
    std::int64_t difference = 0;
    const bool overflowed = __builtin_sub_overflow(mills, other.mills, &difference);
    return Credits { saturate(overflowed, difference, other.mills < 0) };
}

std::string Credits::formattedAmount() const
{
    return formattedAmount(systemLocaleName());
}

std::string Credits::formattedAmount(const std::string& localeName) const
{
    using namespace icu::number;
    const std::string decimal = exactCreditDecimal(mills);
    UErrorCode status = U_ZERO_ERROR;
    const auto formatted = NumberFormatter::withLocale(icu::Locale(localeName.c_str()))
                               .precision(Precision::minMaxFraction(0, 2))
                               .roundingMode(UNUM_ROUND_HALFEVEN)
                               .formatDecimal(decimal.c_str(), status);
    icu::UnicodeString text = formatted.toString(status);
    if (U_FAILURE(status))
        return decimal; // never expected; the exact value beats an empty label
    std::string utf8;
    text.toUTF8String(utf8);
    return utf8;
}

} // namespace vorlix
