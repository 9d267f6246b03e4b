/*
 * Finds the first place where a query occurs in a text by the locale's collation rules. The
 * constructor prepares the collator and both forms of the query once, and firstMatch reuses them
 * for each text, falling back to case-folded search when ICU cannot provide a collator or a
 * search. isFound relies on firstMatch, except for the empty query.
 */
#include "Base/Text/LocalizedSearch.h"

#include "Base/Text/CollationLocale.h"

#include <unicode/stsearch.h>
#include <unicode/tblcoll.h>
#include <unicode/unistr.h>

namespace vorlix {

namespace {

std::unique_ptr<icu::RuleBasedCollator> makeSearchCollator()
{
    std::unique_ptr<icu::Collator> collator = makeLocaleCollator();
    auto* rules = dynamic_cast<icu::RuleBasedCollator*>(collator.get());
    if (!rules)
        return nullptr;
    // Ownership moves only after the cast has succeeded; on the null return above, the first
    // pointer still frees the collator.
    collator.release();
    // Primary strength: base letters count, accents and case do not.
    rules->setStrength(icu::Collator::PRIMARY);
    return std::unique_ptr<icu::RuleBasedCollator>(rules);
}

} // namespace

struct LocalizedSearch::Handle {
    std::unique_ptr<icu::RuleBasedCollator> collator;
    icu::UnicodeString query;
    // Without a collator (ICU without data) the search falls back to case folding.
    icu::UnicodeString foldedQuery;
};

LocalizedSearch::LocalizedSearch(std::string_view query) : m_handle(std::make_unique<Handle>()), m_empty(query.empty())
{
    m_handle->collator = makeSearchCollator();
    m_handle->query = unicodeText(query);
    // foldCase changes the string in place, so a copy is folded.
    m_handle->foldedQuery = icu::UnicodeString(m_handle->query).foldCase();
}

// Defined here because destroying the unique_ptr needs the complete Handle.
LocalizedSearch::~LocalizedSearch() = default;

bool LocalizedSearch::isFound(std::string_view text) const
{
    if (m_empty)
        return true;
    return firstMatch(text).has_value();
}

std::optional<std::pair<int, int>> LocalizedSearch::firstMatch(std::string_view text) const
{
    if (m_empty)
        return std::nullopt;
    const icu::UnicodeString target = unicodeText(text);
    if (target.isEmpty())
        return std::nullopt;
    const auto folded = [&]() -> std::optional<std::pair<int, int>> {
        // Folding may change lengths; the range is then only as good as the folded text's.
        const std::int32_t at = icu::UnicodeString(target).foldCase().indexOf(m_handle->foldedQuery);
        if (at < 0)
            return std::nullopt;
        return std::pair { static_cast<int>(at), static_cast<int>(m_handle->foldedQuery.length()) };
    };
    if (!m_handle->collator)
        return folded();
    UErrorCode status = U_ZERO_ERROR;
    icu::StringSearch search(m_handle->query, target, m_handle->collator.get(), nullptr, status);
    if (U_FAILURE(status))
        return folded();
    const std::int32_t at = search.first(status);
    if (U_FAILURE(status) || at == USEARCH_DONE)
        return std::nullopt;
    // The matched length can differ from the query's: "strasse" has 7 units but matches the 6 of
    // "Straße".
    return std::pair { static_cast<int>(at), static_cast<int>(search.getMatchedLength()) };
}

} // namespace vorlix
