#include "Base/Text/StandardCollator.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>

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
    std::string key;
    appendSortKey(text, key);
    return key;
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
