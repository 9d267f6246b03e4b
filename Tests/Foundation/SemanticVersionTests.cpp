/*
 * Checks a three-part version number through its whole life: parsing, ordering, formatting,
 * raising a part and JSON coding. Parsing is strict and either returns nothing, throws or ends the
 * process, depending on the entry point, while formatting and parsing again share the same style
 * types. Missing parts become zero while parsing, so equality, hashing and ordering work on three
 * numbers and not on the text.
 */
#include "Base/JSON/JSONCoding.h"
#include "Foundation/Versions/SemanticVersion.h"

#include <gtest/gtest.h>

#include <limits>
#include <unordered_set>

namespace vorlix {
namespace {

using Style = SemanticVersion::Style;

TEST(SemanticVersion, ParsesUpToThreeSignedDecimalComponents)
{
    struct Case {
        std::string_view text;
        std::optional<SemanticVersion> expected;
    };
    // Every part may carry one sign and leading zeros, and must fit in a signed 64-bit integer:
    // the largest and smallest values pass, one above the largest is refused. Spaces, empty parts,
    // a fourth part and trailing text make the whole parse fail; nothing is read partially.
    const Case cases[] = {
        { "1", SemanticVersion { 1, 0, 0 } },
        { "1.2", SemanticVersion { 1, 2, 0 } },
        { "1.2.3", SemanticVersion { 1, 2, 3 } },
        { "01.002.3", SemanticVersion { 1, 2, 3 } },
        { "-1.2", SemanticVersion { -1, 2, 0 } },
        { "+1.2", SemanticVersion { 1, 2, 0 } },
        { "9223372036854775807.0.-9223372036854775808",
            SemanticVersion { std::numeric_limits<std::int64_t>::max(), 0, std::numeric_limits<std::int64_t>::min() } },
        { "9223372036854775808", std::nullopt },
        { "", std::nullopt },
        { ".1", std::nullopt },
        { "1.", std::nullopt },
        { "1..2", std::nullopt },
        { "1.2.3.4", std::nullopt },
        { " 1.2", std::nullopt },
        { "1.2 ", std::nullopt },
        { "1.x", std::nullopt },
        { "1.0-beta", std::nullopt },
        { "v1.0", std::nullopt },
        { "+", std::nullopt },
        { "1.+-2", std::nullopt },
        { "1.0x10", std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(SemanticVersion::parse(c.text), c.expected) << c.text;
}

TEST(SemanticVersion, ReportsTheFixedMessageForTextThatIsNotAVersion)
{
    // The unary plus turns each lambda into a plain function pointer. Without it the two would
    // have different types and could not share one braced list.
    for (auto parse : { +[](std::string_view t) { return SemanticVersion::parseChecked(t); },
             +[](std::string_view t) { return SemanticVersion::ParseStrategy().parse(t); } }) {
        try {
            parse("1.0-beta");
            FAIL();
        } catch (const SemanticVersion::ParseError& error) {
            EXPECT_EQ(error.errorCase(), SemanticVersion::ParseError::Case::invalidFormat);
            EXPECT_EQ(error.text(), "1.0-beta");
            EXPECT_EQ(error.displayDescription(),
                "Versions can only contain numbers, optionally with periods between them (\u201c1.0\u201d, \u201c1.2.3\u201d, etc.)");
        }
        EXPECT_EQ(parse("2.1"), (SemanticVersion { 2, 1, 0 }));
    }
    EXPECT_EQ(SemanticVersion::fromLiteral("26.0"), (SemanticVersion { 26, 0, 0 }));
    // A bad literal ends the process, so this runs as a death test in a child process. The message
    // is matched as a regular expression.
    EXPECT_DEATH(SemanticVersion::fromLiteral("26.x"), "Invalid semantic version string literal: 26.x");
}

TEST(SemanticVersion, OrdersByComponentsAndTreatsMissingOnesAsZero)
{
    // Dereferences without a check, so it may only be given texts that parse.
    const auto v = [](std::string_view text) { return *SemanticVersion::parse(text); };
    EXPECT_EQ(v("1.0"), v("1.0.0"));
    EXPECT_EQ(std::hash<SemanticVersion>()(v("1.0")), std::hash<SemanticVersion>()(v("1.0.0")));
    // Parts compare as numbers: 10 is above 9, although "1.10" sorts before "1.9" as text.
    EXPECT_GT(v("1.10"), v("1.9"));
    EXPECT_GT(v("2"), v("1.99.99"));
    EXPECT_LT(v("1.2.3"), v("1.2.4"));
    std::unordered_set<SemanticVersion> set { v("1"), v("1.0.0"), v("1.0.1") };
    EXPECT_EQ(set.size(), 2u);
}

TEST(SemanticVersion, FormatsInThreeStyles)
{
    struct Case {
        SemanticVersion version;
        std::string_view standard, minimal, full;
    };
    // Standard drops only a zero patch, minimal drops zeros from the end, and full writes all
    // three. In 3.0.1 the middle zero stays in each style because a nonzero patch follows it.
    const Case cases[] = {
        { { 1, 0, 0 }, "1.0", "1", "1.0.0" },
        { { 2, 3, 0 }, "2.3", "2.3", "2.3.0" },
        { { 2, 3, 4 }, "2.3.4", "2.3.4", "2.3.4" },
        { { 3, 0, 1 }, "3.0.1", "3.0.1", "3.0.1" },
        { { -1, 0, 0 }, "-1.0", "-1", "-1.0.0" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.version.formatted(Style::standard), c.standard);
        EXPECT_EQ(c.version.description(), c.standard);
        EXPECT_EQ(c.version.formatted(Style::minimal), c.minimal);
        // Setting a locale returns a style that still writes the same digits and periods.
        EXPECT_EQ(c.version.formatted(SemanticVersion::FormatStyle { Style::full }.locale(0)), c.full);
    }
    EXPECT_EQ(SemanticVersion::FormatStyle { Style::minimal }.parseStrategy().parse("3"), (SemanticVersion { 3, 0, 0 }));
}

TEST(SemanticVersion, RaisesOneComponentAndResetsTheLowerOnes)
{
    const SemanticVersion version { 1, 2, 3 };
    EXPECT_EQ(version.nextMajor(), (SemanticVersion { 2, 0, 0 }));
    EXPECT_EQ(version.nextMinor(), (SemanticVersion { 1, 3, 0 }));
    EXPECT_EQ(version.nextPatch(), (SemanticVersion { 1, 2, 4 }));
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    // At the largest value the major part stays put instead of overflowing, yet the lower parts
    // are still reset.
    EXPECT_EQ((SemanticVersion { max, 5, 5 }).nextMajor(), (SemanticVersion { max, 0, 0 }));
}

TEST(SemanticVersion, CodesItsJSONForms)
{
    EXPECT_EQ(JSONEncoder().encode(SemanticVersion { 1, 2, 3 }), R"({"major":1,"minor":2,"patch":3})");
    EXPECT_EQ(JSONDecoder().decode<SemanticVersion>(R"({"patch":3,"minor":2,"major":1})"), (SemanticVersion { 1, 2, 3 }));
    // A missing part is an error here, unlike in text, where "1.2" reads as 1.2.0. Fractions and
    // numbers in quotes are refused too.
    for (std::string_view json :
        { R"({"major":1,"minor":2})", R"({"major":1,"minor":2,"patch":3.5})", R"({"major":"1","minor":2,"patch":3})" })
        EXPECT_THROW(JSONDecoder().decode<SemanticVersion>(json), DecodingError) << json;

    // The style is coded as an object with one key, the name of the case, holding an empty object.
    EXPECT_EQ(JSONEncoder().encode(SemanticVersion::FormatStyle { Style::full }), R"({"style":{"full":{}}})");
    for (auto style : { Style::standard, Style::minimal, Style::full }) {
        const SemanticVersion::FormatStyle formatStyle { style };
        EXPECT_EQ(JSONDecoder().decode<SemanticVersion::FormatStyle>(JSONEncoder().encode(formatStyle)), formatStyle);
    }
    // Unknown keys are ignored both inside the case's object and beside it, so "other" does not
    // count towards the one key allowed.
    EXPECT_EQ(JSONDecoder().decode<SemanticVersion::FormatStyle>(R"({"style":{"minimal":{"x":1},"other":2}})").style, Style::minimal);
    for (std::string_view json : { R"({"style":{"full":{},"minimal":{}}})", R"({"style":{}})" }) {
        try {
            JSONDecoder().decode<SemanticVersion::FormatStyle>(json);
            FAIL() << json;
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.errorCase(), DecodingError::Case::typeMismatch);
            EXPECT_EQ(error.debugDescription(), "Invalid number of keys found, expected one.");
        }
    }
    EXPECT_THROW(JSONDecoder().decode<SemanticVersion::FormatStyle>(R"({"style":{"full":true}})"), DecodingError);

    // A parse strategy holds nothing to store, so decoding accepts even an array.
    EXPECT_EQ(JSONEncoder().encode(SemanticVersion::ParseStrategy()), "{}");
    EXPECT_EQ(JSONDecoder().decode<SemanticVersion::ParseStrategy>("[1]"), SemanticVersion::ParseStrategy());
}

} // namespace
} // namespace vorlix
