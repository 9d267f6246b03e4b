/*
 * Fixes the exact text that writeJSON produces for a value and a set of formatting flags. A table
 * of cases covers layout, key order, escaping, UTF-8 and numbers. The other tests check that
 * numbers without a JSON form raise EncodingError, and that written text parses back to an equal
 * value.
 */
#include "Base/JSON/JSONCodec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vorlix {
namespace {

struct WriterCase {
    const char* name;
    JSON value;
    JSONOutputFormatting formatting;
    const char* expected;
};

TEST(JSONWriter, LaysOutValuesLikeThePlatformEncoder)
{
    // The keys stand in the order b, a, c and z, a, so the unsorted and sorted rows give different
    // text at both levels.
    const JSON nested = JSON::parse(R"({"b":[1,{"z":null,"a":true}],"a":{},"c":[]})");
    const WriterCase cases[] = {
        { "compact keeps stored order", nested, JSONOutputFormatting::none, R"({"b":[1,{"z":null,"a":true}],"a":{},"c":[]})" },
        { "sorted keys at every level", nested, JSONOutputFormatting::sortedKeys, R"({"a":{},"b":[1,{"a":true,"z":null}],"c":[]})" },
        { "pretty printed", nested, JSONOutputFormatting::prettyPrinted | JSONOutputFormatting::sortedKeys,
            "{\n  \"a\" : {},\n  \"b\" : [\n    1,\n    {\n      \"a\" : true,\n      \"z\" : null\n    }\n  ],\n  \"c\" : []\n}" },
        { "slashes escaped by default", JSON("a/b"), JSONOutputFormatting::none, R"("a\/b")" },
        { "slashes kept when asked", JSON("https://x.dev/a"), JSONOutputFormatting::withoutEscapingSlashes, R"("https://x.dev/a")" },
        { "escapes and control characters", JSON("q\"b\\\n\t\r\b\f\x01\x1f\x7f"), JSONOutputFormatting::none,
            R"("q\"b\\\n\t\r\b\f\u0001\u001f)"
            "\x7f\"" },
        { "non-ASCII stays UTF-8", JSON("h\xC3\xA9llo \xF0\x9F\x98\x80"), JSONOutputFormatting::none, "\"h\xC3\xA9llo \xF0\x9F\x98\x80\"" },
        { "broken UTF-8 becomes U+FFFD", JSON(std::string("a\xC3(\xF0\x9F", 5)), JSONOutputFormatting::none,
            "\"a\xEF\xBF\xBD(\xEF\xBF\xBD\xEF\xBF\xBD\"" },
        { "integral double without fraction", JSON(7.0), JSONOutputFormatting::none, "7" },
        { "negative double", JSON(-0.5), JSONOutputFormatting::none, "-0.5" },
        { "shortest double", JSON(0.1), JSONOutputFormatting::none, "0.1" },
        { "large integers exact", JSON(std::numeric_limits<std::int64_t>::min()), JSONOutputFormatting::none, "-9223372036854775808" },
        { "unsigned integers exact", JSON(std::numeric_limits<std::uint64_t>::max()), JSONOutputFormatting::none, "18446744073709551615" },
        { "sorting compares bytes", JSON::parse(R"({"b":1,"B":2,"\u00e9":3,"a":4})"), JSONOutputFormatting::sortedKeys,
            "{\"B\":2,\"a\":4,\"b\":1,\"\xC3\xA9\":3}" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(writeJSON(c.value, c.formatting), c.expected) << c.name;
}

TEST(JSONWriter, RefusesNumbersJSONCannotHold)
{
    // JSON has no literal for NaN or infinity. The number sits inside an object, so the refusal
    // must also work for members, not just for a top-level value.
    for (double number : { std::nan(""), std::numeric_limits<double>::infinity() }) {
        JSON value = JSON::object();
        value["n"] = number;
        EXPECT_THROW(writeJSON(value), EncodingError);
    }
}

TEST(JSONWriter, OutputParsesBackToTheSameValue)
{
    // Parsed values are compared, not texts, since escaped slashes and added whitespace change the
    // text but not its meaning.
    const JSON value = JSON::parse(R"({"s":"a/\"\u0001é","n":[1.5,-2,3e100],"o":{"k":[{}]}})");
    for (auto formatting : { JSONOutputFormatting::none, JSONOutputFormatting::prettyPrinted })
        EXPECT_EQ(JSON::parse(writeJSON(value, formatting)), value);
}

} // namespace
} // namespace vorlix
