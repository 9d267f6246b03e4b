/*
 * Ranks simulators that could stand for a device model and drops repeats. A candidate's name and
 * identifier are lower-cased and scanned by hand for a tier and a list of numbers, and the name
 * alone for a screen size. These go into a key, and `rank` compares two keys field by field until
 * one differs. `rankedUnique` builds each key once before sorting, while `operator<` builds both
 * keys on every call.
 */
#include "Simulator/Models/DeviceModelCandidate.h"

#include "Base/Core/Hashing.h"
#include "Base/Text/Text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numeric>
#include <unordered_set>

namespace vorlix {

namespace {

// Only ASCII digits count, so the bytes of a multi-byte character are never taken for a number and
// the locale plays no part.
bool isModelDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Returns `from` itself when no digit stands there, which inchMatchEnd uses as its test for "no
// number".
std::size_t digitsEnd(std::string_view text, std::size_t from)
{
    while (from < text.size() && isModelDigit(text[from]))
        ++from;
    return from;
}

std::string modelText(const std::optional<std::string>& modelIdentifier, std::string_view name)
{
    std::string text = modelIdentifier.value_or("");
    // The space keeps digits at the end of the identifier from running into digits at the start of
    // the name.
    text += ' ';
    text += name;
    return lowercased(text);
}

bool contains(std::string_view text, std::string_view part)
{
    return text.find(part) != std::string_view::npos;
}

// The end of "DIGITS[SEP DIGITS]-inch" starting at `at` (the separated part tried first, as
// a greedy pattern would), or npos.
std::size_t inchMatchEnd(std::string_view text, std::size_t at, std::string_view separators, bool includeSuffix)
{
    constexpr std::string_view suffix = "-inch";
    const std::size_t whole = digitsEnd(text, at);
    if (whole == at)
        return std::string_view::npos;
    // A separator counts only with a digit behind it. In "12.9-inch" the whole part ends at 2 and
    // the fraction at 4, so the result is 4, or 9 with the suffix. In "13-inch" the dash is
    // followed by a letter, so the whole-number test below handles it even when '-' is a
    // separator.
    if (whole + 1 < text.size() && separators.find(text[whole]) != std::string_view::npos && isModelDigit(text[whole + 1])) {
        const std::size_t fraction = digitsEnd(text, whole + 1);
        if (text.substr(fraction).starts_with(suffix))
            return includeSuffix ? fraction + suffix.size() : fraction;
    }
    if (text.substr(whole).starts_with(suffix))
        return includeSuffix ? whole + suffix.size() : whole;
    return std::string_view::npos;
}

// What the ranking reads of a candidate, worked out once.
struct RankingKey {
    Device::Family family;
    SemanticVersion version;
    ModelTier tier;
    std::optional<DisplaySize> size;
    DeviceModelCandidate::ModelVersion modelVersion;
};

// The tier and the model numbers are read from identifier and name together, the screen size from
// the name only. A missing runtime version is replaced by a default-constructed one, so versions
// can be compared without a test for absence.
RankingKey rankingKey(const DeviceModelCandidate& c)
{
    return RankingKey {
        c.family,
        c.runtimeVersion.value_or(SemanticVersion {}),
        modelTier(c.modelIdentifier, c.name, c.family),
        DisplaySize::fromModelName(c.name),
        DeviceModelCandidate::ModelVersion::make(c.modelIdentifier, c.name, c.family),
    };
}

// Negative when lhs ranks first, positive when rhs does, 0 when neither does.
int rank(const DeviceModelCandidate& lhs, const RankingKey& l, const DeviceModelCandidate& rhs, const RankingKey& r)
{
    if (const auto order = compareFamilies(l.family, r.family); order != 0)
        return order < 0 ? -1 : 1;
    // Past iPhone, iPad and watch the families are tied, and nothing else separates them.
    if (l.family == Device::Family::any || l.family == Device::Family::unknown)
        return 0;
    if (l.version != r.version)
        return l.version > r.version ? -1 : 1;
    if (l.tier != r.tier)
        return l.tier > r.tier ? -1 : 1;
    // A candidate with a known size ranks ahead of one without. The absent cases are handled by
    // hand because std::optional's own order would put the empty one first.
    if (l.size != r.size) {
        if (!l.size)
            return 1;
        if (!r.size)
            return -1;
        return *l.size < *r.size ? -1 : 1;
    }
    if (l.modelVersion.components != r.modelVersion.components) {
        if (r.modelVersion < l.modelVersion)
            return -1;
        if (l.modelVersion < r.modelVersion)
            return 1;
        return 0;
    }
    if (lhs.isBooted != rhs.isBooted)
        return lhs.isBooted ? -1 : 1;
    if (const auto order = localizedNameCompare(lhs.name, rhs.name); order != 0)
        return order < 0 ? -1 : 1;
    if (const auto order = localizedNameCompare(lhs.runtimeIdentifier.value_or(""), rhs.runtimeIdentifier.value_or("")); order != 0)
        return order < 0 ? -1 : 1;
    return 0;
}

} // namespace

ModelTier modelTier(const std::optional<std::string>& modelIdentifier, std::string_view name, Device::Family family)
{
    const std::string text = modelText(modelIdentifier, name);
    // iPads are settled entirely in this branch, so the looser single-word tests further down
    // never see them.
    if (family == Device::Family::ipad) {
        if (contains(text, "ipad pro"))
            return ModelTier::pro;
        if (contains(text, "ipad air"))
            return ModelTier::air;
        if (contains(text, "ipad mini"))
            return ModelTier::mini;
        return ModelTier::standard;
    }
    // Must come before the test for "pro", which "iphone 15 pro max" also contains and which would
    // make it a plain pro.
    if (contains(text, "pro max"))
        return ModelTier::proMax;
    if (contains(text, "pro"))
        return ModelTier::pro;
    if (contains(text, "plus"))
        return ModelTier::plus;
    if (contains(text, "mini") || contains(text, "se"))
        return ModelTier::mini;
    return ModelTier::standard;
}

std::optional<DisplaySize> DisplaySize::fromModelName(std::string_view modelName)
{
    const std::string name = lowercased(modelName);
    // Tries each position from the left and takes the first match. "iPad Pro (12.9-inch)" matches
    // at 10 and ends at 14, giving "12.9" and so 129 tenths.
    for (std::size_t at = 0; at < name.size(); ++at) {
        const std::size_t end = inchMatchEnd(name, at, ".", false);
        if (end == std::string::npos)
            continue;
        const std::string number = name.substr(at, end - at);
        double inches = 0;
        const auto [stop, error] = std::from_chars(number.data(), number.data() + number.size(), inches);
        if (error != std::errc())
            return std::nullopt;
        // Rounds before the cast, because the cast cuts off the fraction and a product just under
        // a whole number would lose a tenth.
        return DisplaySize { static_cast<std::int64_t>(std::round(inches * 10)) };
    }
    return std::nullopt;
}

// Collects the numbers in reading order, the identifier's before the name's: "iPhone17,1" with
// "iPhone 16 Pro" gives [17, 1, 16].
DeviceModelCandidate::ModelVersion DeviceModelCandidate::ModelVersion::make(
    const std::optional<std::string>& modelIdentifier, std::string_view name, Device::Family family)
{
    std::string text = modelText(modelIdentifier, name);
    if (family == Device::Family::ipad) {
        // Screen sizes are no generation numbers.
        std::string kept;
        for (std::size_t at = 0; at < text.size();) {
            // A dash is accepted as the decimal separator here as well, so "12-9-inch" is removed
            // whole and leaves no stray 12 behind. "ipad16,5 ipad pro 13-inch (m4)" ends up as
            // [16, 5, 4].
            const std::size_t end = inchMatchEnd(text, at, ".-", true);
            if (end != std::string::npos) {
                // A space takes the place of the size so that digits on either side of it do not
                // merge into one number.
                kept += ' ';
                at = end;
            } else {
                kept += text[at++];
            }
        }
        text = std::move(kept);
    }
    ModelVersion version;
    for (std::size_t at = 0; at < text.size();) {
        if (!isModelDigit(text[at])) {
            ++at;
            continue;
        }
        const std::size_t end = digitsEnd(text, at);
        std::int64_t value = 0;
        const auto [stop, error] = std::from_chars(text.data() + at, text.data() + end, value);
        // A run of digits too large for 64 bits is left out, and the scan carries on behind it.
        if (error == std::errc())
            version.components.push_back(value);
        at = end;
    }
    return version;
}

bool DeviceModelCandidate::ModelVersion::operator<(const ModelVersion& other) const
{
    // Runs to the end of the longer list: [16] against [16, 2] differs at the second place, 0
    // against 2, so [16] is less.
    const std::size_t length = std::max(components.size(), other.components.size());
    for (std::size_t i = 0; i < length; ++i) {
        const std::int64_t l = i < components.size() ? components[i] : 0;
        const std::int64_t r = i < other.components.size() ? other.components[i] : 0;
        if (l != r)
            return l < r;
    }
    return false;
}

bool DeviceModelCandidate::operator<(const DeviceModelCandidate& other) const
{
    return rank(*this, rankingKey(*this), other, rankingKey(other)) < 0;
}

std::vector<DeviceModelCandidate> DeviceModelCandidate::rankedUnique(std::span<const DeviceModelCandidate> candidates)
{
    std::vector<RankingKey> keys;
    keys.reserve(candidates.size());
    for (const auto& candidate : candidates)
        keys.push_back(rankingKey(candidate));
    // Sorts positions instead of candidates, so that `candidates[i]` and `keys[i]` keep belonging
    // together.
    std::vector<std::size_t> order(candidates.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
        [&](std::size_t a, std::size_t b) { return rank(candidates[a], keys[a], candidates[b], keys[b]) < 0; });
    std::vector<DeviceModelCandidate> result;
    // The views point into the strings of `candidates`, which stay put during the loop. Views into
    // `result` would not do, since its elements move when it grows.
    std::unordered_set<std::string_view> seen;
    for (std::size_t index : order) {
        // The order is best first, so the entry kept for a key is its best ranked. Of two iPhones
        // sharing a model identifier, on runtimes 17.0 and 18.0, the one on 18.0 stays.
        if (seen.insert(candidates[index].deduplicationKey()).second)
            result.push_back(candidates[index]);
    }
    return result;
}

std::weak_ordering localizedNameCompare(std::string_view lhsText, std::string_view rhsText)
{
    const std::string lhs = lowercased(lhsText);
    const std::string rhs = lowercased(rhsText);
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < lhs.size() && j < rhs.size()) {
        if (isModelDigit(lhs[i]) && isModelDigit(rhs[j])) {
            const std::size_t iEnd = digitsEnd(lhs, i);
            const std::size_t jEnd = digitsEnd(rhs, j);
            std::size_t a = i;
            std::size_t b = j;
            // Skips leading zeros but keeps the last digit, so "0" remains a number and "007"
            // equals "7".
            while (a + 1 < iEnd && lhs[a] == '0')
                ++a;
            while (b + 1 < jEnd && rhs[b] == '0')
                ++b;
            // Without leading zeros the longer run is the larger number, so "iPhone 9" comes
            // before "iPhone 10". Runs of equal length compare as text, and no conversion can
            // overflow however long they are.
            if (iEnd - a != jEnd - b)
                return iEnd - a < jEnd - b ? std::weak_ordering::less : std::weak_ordering::greater;
            if (const int order = lhs.compare(a, iEnd - a, rhs, b, jEnd - b); order != 0)
                return order < 0 ? std::weak_ordering::less : std::weak_ordering::greater;
            i = iEnd;
            j = jEnd;
            continue;
        }
        // Compares as unsigned bytes, so that non-ASCII text sorts after ASCII whether or not
        // `char` is signed.
        if (lhs[i] != rhs[j])
            return static_cast<unsigned char>(lhs[i]) < static_cast<unsigned char>(rhs[j]) ? std::weak_ordering::less
                                                                                           : std::weak_ordering::greater;
        ++i;
        ++j;
    }
    // One text is used up, and the one with something left comes later: "iPhone 16" before "iPhone
    // 16 Pro".
    if (i < lhs.size())
        return std::weak_ordering::greater;
    if (j < rhs.size())
        return std::weak_ordering::less;
    return std::weak_ordering::equivalent;
}

} // namespace vorlix

std::size_t std::hash<vorlix::DeviceModelCandidate::ModelVersion>::operator()(
    const vorlix::DeviceModelCandidate::ModelVersion& version) const noexcept
{
    // Follows equality, not the ordering: [16] and [16, 0] are unequal, and starting from the
    // length helps to tell them apart.
    std::size_t seed = version.components.size();
    for (std::int64_t part : version.components)
        seed = vorlix::hashCombine(seed, std::hash<std::int64_t>()(part));
    return seed;
}

// Mixes in all six fields that equality compares. A field added to the candidate can be left out
// here without breaking lookups, but one that equality ignores must not be added.
std::size_t std::hash<vorlix::DeviceModelCandidate>::operator()(const vorlix::DeviceModelCandidate& c) const noexcept
{
    auto optionalText = [](const std::optional<std::string>& text) {
        // A present text is combined with 1, while an absent one contributes a plain 0.
        return text ? vorlix::hashCombine(1, std::hash<std::string>()(*text)) : 0;
    };
    std::size_t seed = std::hash<std::string>()(c.name);
    seed = vorlix::hashCombine(seed, std::hash<std::string_view>()(vorlix::rawValue(c.family)));
    seed = vorlix::hashCombine(seed, optionalText(c.modelIdentifier));
    seed = vorlix::hashCombine(seed, optionalText(c.runtimeIdentifier));
    seed = vorlix::hashCombine(seed, c.runtimeVersion ? vorlix::hashCombine(1, std::hash<vorlix::SemanticVersion>()(*c.runtimeVersion)) : 0);
    return vorlix::hashCombine(seed, c.isBooted ? 1 : 0);
}
