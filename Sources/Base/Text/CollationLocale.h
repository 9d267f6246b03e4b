#pragma once

// Inside Base only: its users link ICU through Base.

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <cstdint>
#include <memory>
#include <string_view>

namespace vorlix {

// A collator of the user's locale, or of the language-neutral root rules for the C and POSIX
// locales (which ask for no language, and whose byte order puts every capital before every
// small letter) and when the locale has none. Strength and attributes are the caller's.
inline std::unique_ptr<icu::Collator> makeLocaleCollator()
{
    const icu::Locale& current = icu::Locale::getDefault();
    const bool posix = std::string_view(current.getVariant()) == "POSIX" || std::string_view(current.getName()) == "c";
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(posix ? icu::Locale::getRoot() : current, status));
    if (U_FAILURE(status) || !collator) {
        status = U_ZERO_ERROR;
        collator.reset(icu::Collator::createInstance(icu::Locale::getRoot(), status));
    }
    return collator;
}

// UTF-8 text as ICU's string.
inline icu::UnicodeString unicodeText(std::string_view text)
{
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
}

} // namespace vorlix
