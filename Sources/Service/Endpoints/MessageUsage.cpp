/*
 * Decodes the account's credit usage and derives from it what is left, which allowance is the
 * tighter one and the text that says so. Usage is either free, with a daily and a monthly
 * allowance, or subscriber, with credit lots and perhaps both allowances. Subscriber lots come
 * first: the free allowances count only once no lot has anything left. All remainders go through
 * one helper that never drops below zero.
 */
#include "Service/Endpoints/MessageUsage.h"

#include <QLocale>

namespace vorlix {

namespace {

// Use beyond the total counts as nothing left: a total of 10 with 12 used gives 0, not -2.
Credits remaining(Credits total, Credits used)
{
    const Credits left = total - used;
    return left < Credits::zero ? Credits::zero : left;
}

// Each lot is cut off at zero before adding, so an overdrawn lot does not eat into another. Lots
// of 5 with 8 used and 10 with 4 used give 0 + 6 = 6, not 3.
Credits lotRemainderTotal(const SubscriberMessageUsage& usage)
{
    Credits total = Credits::zero;
    for (const CreditLot& lot : usage.lots)
        total = total + lot.remainingAmount();
    return total;
}

// The daily and monthly allowance, when both are known.
std::optional<std::pair<FreeCredits, FreeCredits>> allowances(const MessageUsage& usage)
{
    if (const auto* free = std::get_if<MessageUsage::Free>(&usage.storage))
        return std::pair { free->daily, free->monthly };
    // The free case has returned, so the subscriber alternative is expected; std::get throws if
    // the variant holds anything else.
    const auto& subscriber = std::get<SubscriberMessageUsage>(usage.storage);
    if (!subscriber.freeDaily || !subscriber.freeMonthly)
        return std::nullopt;
    return std::pair { *subscriber.freeDaily, *subscriber.freeMonthly };
}

} // namespace

Credits FreeCredits::remainingAmount() const
{
    return remaining(totalAmount, usedAmount);
}

Credits CreditLot::remainingAmount() const
{
    return remaining(totalAmount, usedAmount);
}

std::optional<std::vector<CreditLot>> MessageUsage::creditLots() const
{
    if (const auto* subscriber = std::get_if<SubscriberMessageUsage>(&storage))
        return subscriber->lots;
    return std::nullopt;
}

bool MessageUsage::launchOffer() const
{
    const auto* subscriber = std::get_if<SubscriberMessageUsage>(&storage);
    return subscriber && subscriber->launchOffer;
}

bool MessageUsage::isMonthlyLimiting() const
{
    const auto both = allowances(*this);
    if (!both)
        return false;
    // A tie counts as monthly: with 3 left in both the result is true. When the allowances are
    // unknown it is false.
    return both->second.remainingAmount() <= both->first.remainingAmount();
}

std::optional<std::pair<FreeCredits, FreeCredits>> MessageUsage::subscriberFreeCredits() const
{
    const auto* subscriber = std::get_if<SubscriberMessageUsage>(&storage);
    // One lot with credit left is enough to hide the free allowances, even when both are known.
    if (!subscriber || lotRemainderTotal(*subscriber) > Credits::zero)
        return std::nullopt;
    return allowances(*this);
}

MessageUsage JSONCodec<MessageUsage>::decode(const Decoding& d)
{
    d.expectObject();
    switch (d.decode<MessageUsage::UsageType>("usage_type")) {
    case MessageUsage::UsageType::free:
        return MessageUsage { MessageUsage::Free {
            d.decode<FreeCredits>("free_daily_credits"),
            d.decode<FreeCredits>("free_monthly_credits"),
        } };
    case MessageUsage::UsageType::subscriber:
        return MessageUsage { SubscriberMessageUsage {
            d.decode<std::vector<CreditLot>>("subscriber_credit_lots"),
            d.decodeIfPresent<bool>("launch_offer").value_or(false),
            d.decodeIfPresent<FreeCredits>("free_daily_credits"),
            d.decodeIfPresent<FreeCredits>("free_monthly_credits"),
        } };
    }
    d.throwDataCorrupted("Unknown usage type");
}

std::string MessageUsage::remainingCreditsText() const
{
    // A default-constructed QLocale is the application's default locale.
    return remainingCreditsText(QLocale().name().toStdString());
}

std::string MessageUsage::remainingCreditsText(const std::string& localeName) const
{
    // Stays zero without a qualifier when a subscriber has no lot credit left and an allowance is
    // missing.
    Credits amount = Credits::zero;
    std::string qualifier;
    const auto* subscriber = std::get_if<SubscriberMessageUsage>(&storage);
    if (subscriber && lotRemainderTotal(*subscriber) > Credits::zero) {
        amount = lotRemainderTotal(*subscriber);
    } else if (const auto both = allowances(*this)) {
        const Credits daily = both->first.remainingAmount();
        const Credits monthly = both->second.remainingAmount();
        // The smaller allowance is shown, and a tie reads as daily. With 5 daily and 2 monthly
        // credits left, the amount is 2 and the qualifier "free monthly ".
        const bool monthlyIsSmaller = monthly < daily;
        amount = monthlyIsSmaller ? monthly : daily;
        qualifier = monthlyIsSmaller ? "free monthly " : "free daily ";
    }
    const std::string formatted = amount.formattedAmount(localeName);
    // Compares the formatted text, not the amount, so the noun agrees with the number the user
    // sees.
    const char* noun = formatted == "1" ? "credit left" : "credits left";
    return formatted + " " + qualifier + noun;
}

} // namespace vorlix
