#include "Base/Text/StandardCollator.h"

#include "Base/Text/CollationLocale.h"

#include <unicode/coleitr.h>
#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/tblcoll.h>
#include <unicode/uniset.h>
#include <unicode/unistr.h>
#include <unicode/usetiter.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace vorlix {

struct StandardCollator::Handle {
    std::unique_ptr<icu::Collator> collator;
    // Each printable ASCII character's place in the collator's primary order, 1 and up; 0 where
    // the character, or the locale, does not allow the plain ASCII keys. Digits take the place
    // of '0': a run of them is one number.
    std::array<std::uint8_t, 128> asciiRanks {};
};

namespace {

std::unique_ptr<icu::Collator> makeStandardCollator()
{
    std::unique_ptr<icu::Collator> collator = makeLocaleCollator();
    if (!collator)
        return nullptr;
    // Secondary strength: letters and accents count, case does not.
    collator->setStrength(icu::Collator::SECONDARY);
    UErrorCode status = U_ZERO_ERROR;
    collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
    return collator;
}

// Printable ASCII text's collation is a character-by-character comparison of primary weights
// when every character maps to one collation element of its own with the common secondary
// weight: no contraction among them, no expansion, none ignorable. Then, at secondary strength,
// the ranks of single characters, ordered by the collator itself, give its order of whole
// names. Locales that break any of this (contractions such as Danish "aa", shifted spaces, a
// case level) get no ranks and keep the full keys.
std::array<std::uint8_t, 128> asciiRanks(const icu::Collator& collator)
{
    std::array<std::uint8_t, 128> ranks {};
    const auto* rules = dynamic_cast<const icu::RuleBasedCollator*>(&collator);
    UErrorCode status = U_ZERO_ERROR;
    if (!rules || collator.getAttribute(UCOL_ALTERNATE_HANDLING, status) != UCOL_NON_IGNORABLE
        || collator.getAttribute(UCOL_CASE_LEVEL, status) != UCOL_OFF || collator.getAttribute(UCOL_NUMERIC_COLLATION, status) != UCOL_ON
        || collator.getAttribute(UCOL_STRENGTH, status) != UCOL_SECONDARY || U_FAILURE(status))
        return ranks;
    icu::UnicodeSet contractions;
    ucol_getContractionsAndExpansions(collator.toUCollator(), contractions.toUSet(), nullptr, true, &status);
    if (U_FAILURE(status))
        return ranks;
    for (icu::UnicodeSetIterator it(contractions); it.next();) {
        const icu::UnicodeString& text = it.getString();
        bool ascii = true;
        for (std::int32_t i = 0; i < text.length() && ascii; ++i)
            ascii = text.charAt(i) >= 0x20 && text.charAt(i) < 0x7f;
        if (ascii)
            return ranks;
    }
    // The characters that map to one element with a primary weight and the secondary weight
    // numbers have.
    const auto element = [&](char c) -> std::optional<std::int32_t> {
        std::unique_ptr<icu::CollationElementIterator> elements(
            rules->createCollationElementIterator(icu::UnicodeString(static_cast<UChar>(c))));
        if (!elements)
            return std::nullopt;
        UErrorCode read = U_ZERO_ERROR;
        const std::int32_t first = elements->next(read);
        const std::int32_t second = elements->next(read);
        if (U_FAILURE(read) || first == icu::CollationElementIterator::NULLORDER || second != icu::CollationElementIterator::NULLORDER
            || icu::CollationElementIterator::isIgnorable(first) || icu::CollationElementIterator::primaryOrder(first) == 0)
            return std::nullopt;
        return first;
    };
    const auto zero = element('0');
    if (!zero)
        return ranks;
    const std::int32_t commonSecondary = icu::CollationElementIterator::secondaryOrder(*zero);
    std::vector<char> single;
    for (char c = 0x20; c < 0x7f; ++c) {
        if (c > '0' && c <= '9')
            continue;
        const auto one = element(c);
        if (one && icu::CollationElementIterator::secondaryOrder(*one) == commonSecondary)
            single.push_back(c);
    }
    const auto compare = [&](char a, char b) {
        UErrorCode order = U_ZERO_ERROR;
        return collator.compare(icu::UnicodeString(static_cast<UChar>(a)), icu::UnicodeString(static_cast<UChar>(b)), order);
    };
    std::stable_sort(single.begin(), single.end(), [&](char a, char b) { return compare(a, b) == UCOL_LESS; });
    std::uint8_t rank = 0;
    for (std::size_t i = 0; i < single.size(); ++i) {
        if (i == 0 || compare(single[i - 1], single[i]) != UCOL_EQUAL)
            ++rank;
        ranks[static_cast<unsigned char>(single[i])] = rank;
    }
    // Numbers sort where '0' does only if no other character shares its weight.
    const std::uint8_t digits = ranks['0'];
    if (digits == 0 || std::count(ranks.begin(), ranks.end(), digits) != 1)
        return {};
    for (char c = '1'; c <= '9'; ++c)
        ranks[static_cast<unsigned char>(c)] = digits;
    return ranks;
}

// Longer runs of digits ICU splits into several numbers; those names keep the full keys.
constexpr std::size_t longestNumber = 254;

} // namespace

StandardCollator::StandardCollator() : m_handle(std::make_unique<Handle>(Handle { makeStandardCollator(), {} }))
{
    if (m_handle->collator)
        m_handle->asciiRanks = asciiRanks(*m_handle->collator);
}

bool StandardCollator::appendASCIISortKey(std::string_view text, std::string& keys) const
{
    const auto& ranks = m_handle->asciiRanks;
    const std::size_t start = keys.size();
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const std::uint8_t rank = c < 0x80 ? ranks[c] : 0;
        if (rank == 0) {
            keys.resize(start);
            return false;
        }
        keys.push_back(static_cast<char>(rank));
        if (c < '0' || c > '9') {
            ++i;
            continue;
        }
        // A number: its count of digits past the leading zeros, then those digits, so that
        // values compare as numbers and "007" equals "7", as the collator has them.
        std::size_t end = i;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9')
            ++end;
        if (end - i > longestNumber) {
            keys.resize(start);
            return false;
        }
        std::size_t significant = i;
        while (significant + 1 < end && text[significant] == '0')
            ++significant;
        keys.push_back(static_cast<char>(end - significant));
        keys.append(text.substr(significant, end - significant));
        i = end;
    }
    return true;
}

StandardCollator::~StandardCollator() = default;

std::weak_ordering StandardCollator::compare(std::string_view lhs, std::string_view rhs) const
{
    if (!m_handle->collator)
        return lhs <=> rhs;
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult result = m_handle->collator->compare(unicodeText(lhs), unicodeText(rhs), status);
    if (result == UCOL_LESS)
        return std::weak_ordering::less;
    if (result == UCOL_GREATER)
        return std::weak_ordering::greater;
    return std::weak_ordering::equivalent;
}

void StandardCollator::appendSortKey(std::string_view text, std::string& keys) const
{
    if (!m_handle->collator) {
        keys.append(text);
        return;
    }
    // Short names, the usual case, are converted on the stack.
    UChar stack[128];
    std::vector<UChar> heap;
    UChar* units = stack;
    std::int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(stack, 128, &length, text.data(), static_cast<std::int32_t>(text.size()), 0xfffd, nullptr, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR || length > 128) {
        heap.resize(static_cast<std::size_t>(length));
        status = U_ZERO_ERROR;
        u_strFromUTF8WithSub(heap.data(), length, &length, text.data(), static_cast<std::int32_t>(text.size()), 0xfffd, nullptr, &status);
        units = heap.data();
    }
    if (U_FAILURE(status)) {
        keys.append(text);
        return;
    }
    const std::size_t start = keys.size();
    std::size_t room = std::max<std::size_t>(64, static_cast<std::size_t>(length) * 4);
    keys.resize(start + room);
    auto* into = reinterpret_cast<std::uint8_t*>(keys.data() + start);
    std::int32_t needed = m_handle->collator->getSortKey(units, length, into, static_cast<std::int32_t>(room));
    if (needed > static_cast<std::int32_t>(room)) {
        room = static_cast<std::size_t>(needed);
        keys.resize(start + room);
        into = reinterpret_cast<std::uint8_t*>(keys.data() + start);
        needed = m_handle->collator->getSortKey(units, length, into, needed);
    }
    // The key ends in a zero byte, which plain comparison does not need.
    keys.resize(start + static_cast<std::size_t>(std::max(needed - 1, 0)));
}

} // namespace vorlix
