#pragma once

#include "Base/Core/Date.h"
#include "Service/Endpoints/Credits.h"

#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace vorlix {

// One free allowance (daily or monthly).
struct FreeCredits {
    Credits totalAmount;
    Credits usedAmount;
    Date resetsAt;

    // Never negative: an allowance used beyond its total has nothing left.
    Credits remainingAmount() const;

    bool operator==(const FreeCredits&) const = default;

    static constexpr auto codingFields()
    {
        return std::tuple {
            jsonField("total_amount", &FreeCredits::totalAmount),
            jsonField("used_amount", &FreeCredits::usedAmount),
            jsonField("resets_at", &FreeCredits::resetsAt),
        };
    }
};

// A lot of purchased or granted credits with its validity window.
struct CreditLot {
    std::string name;
    Credits totalAmount;
    Credits usedAmount;
    Date startAt;
    Date expiresAt;

    Credits remainingAmount() const;

    bool operator==(const CreditLot&) const = default;

    static constexpr auto codingFields()
    {
        return std::tuple {
            jsonField("name", &CreditLot::name),
            jsonField("total_amount", &CreditLot::totalAmount),
            jsonField("used_amount", &CreditLot::usedAmount),
            jsonField("start_at", &CreditLot::startAt),
            jsonField("expires_at", &CreditLot::expiresAt),
        };
    }
};

struct SubscriberMessageUsage {
    std::vector<CreditLot> lots; // in the service's order
    bool launchOffer = false;
    std::optional<FreeCredits> freeDaily;
    std::optional<FreeCredits> freeMonthly;

    bool operator==(const SubscriberMessageUsage&) const = default;
};

// The account's credit position as the service reports it.
struct MessageUsage {
    enum class UsageType { free, subscriber };

    struct Free {
        FreeCredits daily;
        FreeCredits monthly;
        bool operator==(const Free&) const = default;
    };

    std::variant<Free, SubscriberMessageUsage> storage;

    UsageType usageType() const { return storage.index() == 0 ? UsageType::free : UsageType::subscriber; }

    // A subscriber's lots; none for free usage.
    std::optional<std::vector<CreditLot>> creditLots() const;
    bool launchOffer() const;
    // Whether the monthly allowance is the one that runs out first (a tie counts as monthly).
    bool isMonthlyLimiting() const;
    // The free allowances of a subscriber whose lots are used up.
    std::optional<std::pair<FreeCredits, FreeCredits>> subscriberFreeCredits() const;
    // "12.5 credits left", "1 free daily credit left", in the user's locale.
    std::string remainingCreditsText() const;
    std::string remainingCreditsText(const std::string& localeName) const;

    bool operator==(const MessageUsage&) const = default;
};

constexpr auto rawTexts(MessageUsage::UsageType)
{
    return std::to_array<RawText<MessageUsage::UsageType>>(
        { { MessageUsage::UsageType::free, "free" }, { MessageUsage::UsageType::subscriber, "subscriber" } });
}

// One flat object whose "usage_type" decides which of the other keys are read. Only decoded:
// the service is the only one that writes it.
template<>
struct JSONCodec<MessageUsage> {
    static constexpr std::string_view typeName = "MessageUsage";
    static MessageUsage decode(const Decoding& d);
};

} // namespace vorlix
