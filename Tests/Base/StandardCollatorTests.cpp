#include "Base/Text/StandardCollator.h"

#include <gtest/gtest.h>

#include <unicode/locid.h>

#include <string>
#include <vector>

namespace vorlix::standardCollatorTests {
namespace {

// Puts ICU's default locale back when a test has changed it.
struct DefaultLocale {
    icu::Locale saved = icu::Locale::getDefault();
    explicit DefaultLocale(const char* name)
    {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale(name), status);
    }
    ~DefaultLocale()
    {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(saved, status);
    }
};

int sign(int value)
{
    return (value > 0) - (value < 0);
}

int sign(std::weak_ordering ordering)
{
    return ordering < 0 ? -1 : ordering > 0 ? 1 : 0;
}

// Digits, case, punctuation, spaces, leading zeros, numbers against letters and symbols, and
// prefixes of one another.
const std::vector<std::string> names {
    "",
    " ",
    "a",
    "A",
    "b",
    "B",
    "z",
    "Z",
    "ab",
    "aB",
    "a b",
    "a  b",
    "a-b",
    "a_b",
    "a.b",
    "a,b",
    "a'b",
    "a\"b",
    "a(b)",
    "a[b]",
    "a{b}",
    "a!",
    "a?",
    "a#",
    "a$",
    "a%",
    "a&",
    "a*",
    "a+",
    "a/",
    "a\\",
    "a:",
    "a;",
    "a<",
    "a=",
    "a>",
    "a@",
    "a^",
    "a`",
    "a|",
    "a~",
    "0",
    "00",
    "007",
    "7",
    "8",
    "9",
    "10",
    "010",
    "99",
    "100",
    "1000000",
    "12345678901234567890",
    "12345678901234567891",
    "Project 2",
    "project 10",
    "Project 02",
    "Project 2a",
    "Project 2 a",
    "Project2",
    "Project-2",
    "Project",
    "project",
    "Weather 1",
    "Weather 199",
    "weather 20",
    "Aa",
    "aa",
    "aA",
    "Ch",
    "ch",
    "cz",
    "ci",
    "y",
    "i",
    "j",
    "ij",
    "ll",
    "lz",
    "-1",
    "1-",
    "a1b",
    "a01b",
    "a10b",
    "a1.5",
    "a1,5",
    "~",
    "|",
    "_",
    "x9y",
    "x10y",
    "X 9 Y",
};

std::string fullKey(const StandardCollator& collator, std::string_view text)
{
    std::string key;
    collator.appendSortKey(text, key);
    return key;
}

void expectASCIIKeysOrderAsICU(const char* locale, bool expectAll)
{
    const DefaultLocale using_(locale);
    const StandardCollator collator;
    // Every pair of names given plain keys must compare as ICU has them.
    std::vector<std::pair<std::string, std::string>> keyed;
    for (const auto& name : names) {
        std::string key;
        if (collator.appendASCIISortKey(name, key))
            keyed.emplace_back(name, key);
    }
    if (expectAll) {
        EXPECT_EQ(keyed.size(), names.size()) << locale;
    }
    for (const auto& [lhs, lhsKey] : keyed)
        for (const auto& [rhs, rhsKey] : keyed) {
            EXPECT_EQ(sign(lhsKey.compare(rhsKey)), sign(collator.compare(lhs, rhs))) << locale << ": \"" << lhs << "\" \"" << rhs << "\"";
            EXPECT_EQ(sign(lhsKey.compare(rhsKey)), sign(fullKey(collator, lhs).compare(fullKey(collator, rhs))))
                << locale << ": \"" << lhs << "\" \"" << rhs << "\"";
        }
}

TEST(StandardCollator, ASCIIKeysOrderExactlyAsICUsWhereTheLocaleAllowsThem)
{
    // English and the root rules take them all. Lithuanian puts "y" among the "i"s: the names
    // with a "y" may fall back, the others must follow its order. The rest may refuse, but
    // must not disagree.
    expectASCIIKeysOrderAsICU("en_US", true);
    expectASCIIKeysOrderAsICU("und", true);
    for (const char* locale : { "lt", "th", "es@collation=traditional", "hu", "cy", "sv", "et", "de@collation=phonebook" })
        expectASCIIKeysOrderAsICU(locale, false);
}

TEST(StandardCollator, ASCIIKeysAreRefusedWhereICUWouldDifferAndAddNothing)
{
    {
        // Danish "aa" is one letter after "z": no plain keys at all.
        const DefaultLocale danish("da");
        const StandardCollator collator;
        std::string keys;
        EXPECT_FALSE(collator.appendASCIISortKey("plain", keys));
        EXPECT_TRUE(keys.empty());
    }
    const DefaultLocale english("en_US");
    const StandardCollator collator;
    for (const std::string& text : { std::string("Caf\xc3\xa9"), std::string("tab\there"), std::string("bell\a"), std::string(1, '\0'),
             std::string("x") + std::string(255, '1'), std::string("\x7f") }) {
        std::string keys = "kept";
        EXPECT_FALSE(collator.appendASCIISortKey(text, keys)) << text;
        EXPECT_EQ(keys, "kept");
    }
    std::string keys;
    EXPECT_TRUE(collator.appendASCIISortKey("x" + std::string(254, '1'), keys));
}

} // namespace
} // namespace vorlix::standardCollatorTests
