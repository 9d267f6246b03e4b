#include "Base/Text/StandardCollator.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace vorlix {

struct StandardCollator::Handle {
    std::unique_ptr<icu::Collator> collator;
};

namespace {

icu::UnicodeString unicode(std::string_view text)
{
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
}

std::unique_ptr<icu::Collator> makeCollator()
{
    // The C and POSIX locales ask for no language; their collation is byte order, which puts
    // every capital before every small letter. The root rules are the language-neutral ones.
    const icu::Locale& current = icu::Locale::getDefault();
    const bool posix = std::string_view(current.getVariant()) == "POSIX" || std::string_view(current.getName()) == "c";
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(posix ? icu::Locale::getRoot() : current, status));
    if (U_FAILURE(status) || !collator) {
        status = U_ZERO_ERROR;
        collator.reset(icu::Collator::createInstance(icu::Locale::getRoot(), status));
    }
    if (!collator)
        return nullptr;
    // Secondary strength: letters and accents count, case does not.
    collator->setStrength(icu::Collator::SECONDARY);
    status = U_ZERO_ERROR;
    collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
    return collator;
}

} // namespace

StandardCollator::StandardCollator() : m_handle(std::make_unique<Handle>(Handle { makeCollator() })) { }

StandardCollator::~StandardCollator() = default;

std::weak_ordering StandardCollator::compare(std::string_view lhs, std::string_view rhs) const
{
    if (!m_handle->collator)
        return lhs <=> rhs;
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult result = m_handle->collator->compare(unicode(lhs), unicode(rhs), status);
    if (result == UCOL_LESS)
        return std::weak_ordering::less;
    if (result == UCOL_GREATER)
        return std::weak_ordering::greater;
    return std::weak_ordering::equivalent;
}

std::string StandardCollator::sortKey(std::string_view text) const
{
    if (!m_handle->collator)
        return std::string(text);
    const icu::UnicodeString source = unicode(text);
    std::vector<std::uint8_t> key(64);
    std::int32_t length = m_handle->collator->getSortKey(source, key.data(), static_cast<std::int32_t>(key.size()));
    if (length > static_cast<std::int32_t>(key.size())) {
        key.resize(static_cast<std::size_t>(length));
        length = m_handle->collator->getSortKey(source, key.data(), length);
    }
    // The key ends in a zero byte, which plain comparison does not need.
    if (length > 0)
        --length;
    return std::string(reinterpret_cast<const char*>(key.data()), static_cast<std::size_t>(std::max(length, 0)));
}

} // namespace vorlix
