/*
 * Tests credit amounts and usage records without any network: formatting, saturating arithmetic,
 * the summary text, and decoding from JSON. Amounts are whole mills, 125 to a credit, and are
 * turned into credits only for display. Small builders make usages whose dates do not matter, and
 * the second half decodes usages from JSON text assembled out of members. The rules for
 * subscribers, whose lots come before free allowances, are checked on the built values.
 */
#include "Service/Endpoints/Credits.h"
#include "Service/Endpoints/MessageUsage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace vorlix;

namespace {

// Takes mills, not credits: allowance(125, 0) is one credit. The reset date is fixed, so two
// allowances with equal amounts compare equal.
FreeCredits allowance(std::int64_t total, std::int64_t used)
{
    return FreeCredits { Credits { total }, Credits { used }, Date { 0 } };
}

// Start and expiry are placeholders one second apart; the name matters only where usages are
// compared.
CreditLot lot(std::int64_t total, std::int64_t used, std::string name = "lot")
{
    return CreditLot { std::move(name), Credits { total }, Credits { used }, Date { 0 }, Date { 1 } };
}

MessageUsage freeUsage(FreeCredits daily, FreeCredits monthly)
{
    return MessageUsage { MessageUsage::Free { daily, monthly } };
}

// The false in the middle is the launch offer. Leaving out daily or monthly builds a subscriber
// without that allowance, which the fallback rules treat differently from an allowance of zero.
MessageUsage subscriberUsage(
    std::vector<CreditLot> lots, std::optional<FreeCredits> daily = std::nullopt, std::optional<FreeCredits> monthly = std::nullopt)
{
    return MessageUsage { SubscriberMessageUsage { std::move(lots), false, daily, monthly } };
}

} // namespace

TEST(EndpointsCredits, FormatsMillsAsCreditsRoundedToHundredths)
{
    // The value is mills / 125 rounded to two decimals, with trailing zeros dropped: 62 gives
    // 0.496 and so "0.5", 124 gives 0.992 and so "0.99", 126 gives 1.008 and so "1.01". The locale
    // decides the separators: 125062 mills are "1.000,5" in de_DE. The last two rows need 19
    // digits, more than a double holds, and the magnitude of the smallest value does not fit in
    // std::int64_t.
    const struct {
        std::int64_t mills;
        const char* locale;
        const char* text;
    } cases[] = {
        { 0, "en_US", "0" },
        { 1, "en_US", "0.01" },
        { 62, "en_US", "0.5" },
        { 124, "en_US", "0.99" },
        { 125, "en_US", "1" },
        { 126, "en_US", "1.01" },
        { 250, "en_US", "2" },
        { 1562, "en_US", "12.5" },
        { 125000, "en_US", "1,000" },
        { 1562, "de_DE", "12,5" },
        { 125000 + 62, "de_DE", "1.000,5" },
        { -62, "en_US", "-0.5" },
        // The largest amounts must neither overflow nor lose digits to floating point.
        { std::numeric_limits<std::int64_t>::max(), "en_US", "73,786,976,294,838,206.46" },
        { std::numeric_limits<std::int64_t>::min(), "en_US", "-73,786,976,294,838,206.46" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(Credits { c.mills }.formattedAmount(c.locale), c.text) << c.mills << " in " << c.locale;
}

TEST(EndpointsCredits, ArithmeticSaturatesInsteadOfWrapping)
{
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    constexpr auto min = std::numeric_limits<std::int64_t>::min();
    EXPECT_EQ((Credits { 250 } + Credits { 125 }).mills, 375);
    // Plain subtraction may go negative; only remainingAmount() stops at zero.
    EXPECT_EQ((Credits { 250 } - Credits { 300 }).mills, -50);
    EXPECT_EQ((Credits { max } + Credits { 1 }).mills, max);
    EXPECT_EQ((Credits { min } + Credits { -1 }).mills, min);
    EXPECT_EQ((Credits { min } - Credits { 1 }).mills, min);
    // The exact result is one more than max. Negating the right side first would already overflow,
    // so the clamp has to work without that step.
    EXPECT_EQ((Credits { 0 } - Credits { min }).mills, max);
    EXPECT_DOUBLE_EQ(Credits { 50 } / Credits { 200 }, 0.25);
    // Division yields a double ratio, so a zero divisor gives infinity and does not trap as an
    // integer division might.
    EXPECT_TRUE(std::isinf(Credits { 1 } / Credits::zero));
}

// Used may exceed total: 500 - 700 would be -200 but has to read as zero, for allowances and lots
// alike.
TEST(EndpointsCredits, RemainingAmountNeverGoesBelowZero)
{
    EXPECT_EQ(allowance(500, 700).remainingAmount(), Credits::zero);
    EXPECT_EQ(lot(500, 700).remainingAmount(), Credits::zero);
    EXPECT_EQ(lot(500, 100).remainingAmount(), Credits { 400 });
}

TEST(EndpointsCredits, SummarisesRemainingCredits)
{
    // A subscriber's lots are summed first: 2000 - 438 = 1562 mills, or 12.5 credits. Each lot
    // stops at zero before the sum, so { 500, 700 } and { 125, 0 } leave 125 and not -75. With the
    // lots used up, the smaller of the two allowances counts, 250 of 1000 and 250 giving 2
    // credits; if one allowance is missing the text is "0 credits left". The singular is for
    // exactly "1", so 0.99 and 0.4 take the plural.
    const struct {
        const char* name;
        MessageUsage usage;
        const char* text;
        bool monthlyLimiting;
    } cases[] = {
        { "subscriber with lot credit", subscriberUsage({ lot(2000, 438) }), "12.5 credits left", false },
        { "daily smaller", freeUsage(allowance(125, 0), allowance(1000, 0)), "1 free daily credit left", false },
        { "monthly smaller", freeUsage(allowance(1000, 0), allowance(50, 0)), "0.4 free monthly credits left", true },
        { "subscriber without lots or monthly", subscriberUsage({}, allowance(500, 0)), "0 credits left", false },
        { "daily 500 of 1500 left", freeUsage(allowance(1500, 1000), allowance(12500, 10000)), "4 free daily credits left", false },
        { "tie names daily but limits monthly", freeUsage(allowance(500, 0), allowance(500, 0)), "4 free daily credits left", true },
        { "singular monthly", freeUsage(allowance(1000, 0), allowance(125, 0)), "1 free monthly credit left", true },
        { "lots 100 and 25", subscriberUsage({ lot(100, 0), lot(25, 0) }), "1 credit left", false },
        { "lots 124 in total", subscriberUsage({ lot(100, 0), lot(24, 0) }), "0.99 credits left", false },
        { "overused lot adds nothing", subscriberUsage({ lot(500, 700), lot(125, 0) }), "1 credit left", false },
        { "used-up lots fall back to allowances", subscriberUsage({ lot(100, 100) }, allowance(1000, 0), allowance(250, 0)),
            "2 free monthly credits left", true },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.usage.remainingCreditsText("en_US"), c.text) << c.name;
        // Not simply the counterpart of the text: when both allowances have 500 left, the text
        // names the daily one while the monthly one counts as limiting.
        EXPECT_EQ(c.usage.isMonthlyLimiting(), c.monthlyLimiting) << c.name;
    }
}

// The pair needs three things at once: a subscriber, no credit left in the lots, and both
// allowances present. The lines below take away one of them at a time.
TEST(EndpointsCredits, OffersSubscriberFreeCreditsOnlyWhenLotsAreUsedUp)
{
    const auto daily = allowance(1000, 0);
    const auto monthly = allowance(250, 0);
    EXPECT_FALSE(freeUsage(daily, monthly).subscriberFreeCredits());
    EXPECT_FALSE(subscriberUsage({ lot(100, 0) }, daily, monthly).subscriberFreeCredits());
    // The monthly allowance is missing here, so there is no pair even though the lot is used up.
    EXPECT_FALSE(subscriberUsage({ lot(100, 100) }, daily).subscriberFreeCredits());
    const auto pair = subscriberUsage({ lot(100, 100) }, daily, monthly).subscriberFreeCredits();
    // Stops the test before the empty optional would be dereferenced.
    ASSERT_TRUE(pair);
    EXPECT_EQ(pair->first, daily);
    EXPECT_EQ(pair->second, monthly);
    // Having no lots at all counts the same as having used them up.
    EXPECT_TRUE(subscriberUsage({}, daily, monthly).subscriberFreeCredits());
}

TEST(EndpointsCredits, ComparesUsagesFieldByField)
{
    // The lots differ in name alone, which is enough to make the usages unequal.
    EXPECT_NE(subscriberUsage({ lot(100, 0, "a") }), subscriberUsage({ lot(100, 0, "b") }));
    EXPECT_EQ(subscriberUsage({ lot(100, 0, "a") }), subscriberUsage({ lot(100, 0, "a") }));
    // Equal allowances do not make a free usage equal to a subscriber's; the kind is part of the
    // value.
    EXPECT_NE(freeUsage(allowance(1, 0), allowance(1, 0)), subscriberUsage({}, allowance(1, 0), allowance(1, 0)));
    EXPECT_FALSE(freeUsage(allowance(1, 0), allowance(1, 0)).creditLots());
    EXPECT_FALSE(freeUsage(allowance(1, 0), allowance(1, 0)).launchOffer());
}

namespace {

constexpr const char* allowanceJSON = R"({"total_amount": 1500, "used_amount": 1000, "resets_at": "2025-01-02T00:00:00Z"})";

std::string usageJSON(const std::string& members)
{
    return "{" + members + "}";
}

// The strategy takes dates with and without fractional seconds, which the lot in the decoding test
// needs: it starts at "00:00:00.250Z" and expires at a whole second.
MessageUsage decodeUsage(const std::string& text)
{
    JSONDecoder decoder;
    decoder.dateDecodingStrategy = DateDecodingStrategy::iso8601WithOrWithoutFraction();
    return decoder.decode<MessageUsage>(text);
}

} // namespace

TEST(EndpointsCredits, DecodesCreditsOnlyFromBareIntegers)
{
    JSONDecoder decoder;
    EXPECT_EQ(decoder.decode<Credits>("250"), Credits { 250 });
    // A fraction, a number in quotes, an object and null are all refused; nothing is rounded or
    // converted.
    for (const char* text : { "12.5", "\"250\"", "{\"mills\": 250}", "null" })
        EXPECT_THROW(decoder.decode<Credits>(text), DecodingError) << text;
}

TEST(EndpointsCredits, DecodesUsageByItsType)
{
    const std::string daily = std::string("\"free_daily_credits\": ") + allowanceJSON;
    const std::string monthly = std::string("\"free_monthly_credits\": ") + allowanceJSON;
    const std::string lots = R"("subscriber_credit_lots": [{"name": "Pro", "total_amount": 1250, "used_amount": 125,
        "start_at": "2025-01-01T00:00:00.250Z", "expires_at": "2025-02-01T00:00:00Z"}])";

    // The lots are present here as well, but usage_type decides what is read, and "free" takes the
    // two allowances.
    const auto free = decodeUsage(usageJSON(R"("usage_type": "free", )" + daily + ", " + monthly + ", " + lots));
    // An ASSERT, because std::get below throws when the variant holds the other kind.
    ASSERT_EQ(free.usageType(), MessageUsage::UsageType::free);
    EXPECT_EQ(std::get<MessageUsage::Free>(free.storage).daily.remainingAmount(), Credits { 500 });
    EXPECT_EQ(std::get<MessageUsage::Free>(free.storage).daily.resetsAt,
        *Date::parseISO8601("2025-01-02T00:00:00Z", Date::FractionalSeconds::Without));

    // The daily allowance is null and the monthly one is missing; both must read as absent. A null
    // launch_offer reads as no offer.
    const auto subscriber
        = decodeUsage(usageJSON(R"("usage_type": "subscriber", "free_daily_credits": null, "launch_offer": null, )" + lots));
    const auto& payload = std::get<SubscriberMessageUsage>(subscriber.storage);
    ASSERT_EQ(payload.lots.size(), 1u);
    EXPECT_EQ(payload.lots[0].name, "Pro");
    EXPECT_EQ(payload.lots[0].remainingAmount(), Credits { 1125 });
    // From January 1 to February 1 are 31 days, less the quarter second by which the start is
    // later. Dropping the fraction would give a whole number of seconds.
    EXPECT_DOUBLE_EQ(payload.lots[0].expiresAt.timeIntervalSince(payload.lots[0].startAt), 31 * 86400 - 0.25);
    EXPECT_FALSE(payload.launchOffer);
    EXPECT_FALSE(payload.freeDaily);
    EXPECT_FALSE(payload.freeMonthly);

    // An empty lot list is valid, in contrast to a missing one, which the next test refuses.
    const auto offered
        = decodeUsage(usageJSON(R"("usage_type": "subscriber", "launch_offer": true, "subscriber_credit_lots": [], )" + monthly));
    EXPECT_TRUE(offered.launchOffer());
    EXPECT_TRUE(std::get<SubscriberMessageUsage>(offered.storage).freeMonthly);
}

TEST(EndpointsCredits, RefusesIncompleteOrUnknownUsage)
{
    const std::string daily = std::string("\"free_daily_credits\": ") + allowanceJSON;
    const std::string monthly = std::string("\"free_monthly_credits\": ") + allowanceJSON;
    // In order: free without the monthly allowance, subscriber without lots, an unknown type, a
    // known type in the wrong case, no type, a date with a space for the "T", and an amount of 1.5
    // mills. Apart from the fault each text is meant to show, the members are well formed, so a
    // row fails for that reason alone.
    const std::string cases[] = {
        usageJSON(R"("usage_type": "free", )" + daily),
        usageJSON(R"("usage_type": "subscriber", )" + daily + ", " + monthly),
        usageJSON(R"("usage_type": "trial", )" + daily + ", " + monthly),
        usageJSON(R"("usage_type": "Free", )" + daily + ", " + monthly),
        usageJSON(daily + ", " + monthly),
        usageJSON(
            R"("usage_type": "free", "free_daily_credits": {"total_amount": 1, "used_amount": 0, "resets_at": "2025-01-02 00:00:00Z"}, )"
            + monthly),
        usageJSON(
            R"("usage_type": "free", "free_daily_credits": {"total_amount": 1.5, "used_amount": 0, "resets_at": "2025-01-02T00:00:00Z"}, )"
            + monthly),
    };
    for (const auto& text : cases)
        EXPECT_THROW(decodeUsage(text), DecodingError) << text;
}
