/*
 * Checks the parsing of JSON text by JSONDecoder::parse and parseJSONText, mostly by comparing the
 * result with what nlohmann's own parser builds from the same text. The tests cover repeated keys,
 * the nesting limit, the kinds of value and malformed input. The second argument of parseJSONText
 * is the greatest depth it accepts, and refused text surfaces as a DecodingError.
 */
#include "Base/JSON/JSONCoding.h"
#include "Base/JSON/JSONParser.h"

#include <gtest/gtest.h>

namespace vorlix {
namespace {

// Pastes extra in unchanged before the closing member, so it must be empty or end with a comma.
// For example, manyMembers(2) gives {"m0":0,"m1":1,"last":true}.
std::string manyMembers(int count, const std::string& extra = {})
{
    std::string text = "{";
    for (int i = 0; i < count; ++i)
        text += "\"m" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    return text + extra + "\"last\":true}";
}

TEST(JSONParser, RepeatedKeysKeepTheirFirstPlaceAndLastValue)
{
    struct Case {
        const char* name;
        std::string text;
        std::string expected; // compact, in document order
    };
    const Case cases[] = {
        { "twice", R"({"a":1,"b":2,"a":3})", R"({"a":3,"b":2})" },
        { "three times", R"({"a":1,"a":2,"b":0,"a":3})", R"({"a":3,"b":0})" },
        { "object replaced by a scalar", R"({"a":{"x":[1]},"b":2,"a":null})", R"({"a":null,"b":2})" },
        { "nested", R"([{"x":1,"x":{"y":1,"y":2}}])", R"([{"x":{"y":2}}])" },
        { "equal keys in sibling objects are no repeat", R"([{"a":1},{"a":2}])", R"([{"a":1},{"a":2}])" },
        { "an object too large to compare pairwise", manyMembers(40, R"("m7":"x","m0":"y","m7":"z",)"),
            [] {
                // Starts from the text without repeats and assigns over members already there, so
                // m0 and m7 keep their early places. The input gives m7 first "x" and then "z",
                // hence "z" here.
                JSON expected = JSON::parse(manyMembers(40));
                expected["m0"] = "y";
                expected["m7"] = "z";
                return expected.dump();
            }() },
    };
    for (const auto& c : cases) {
        const JSON parsed = JSONDecoder::parse(c.text);
        EXPECT_EQ(parsed.dump(), c.expected) << c.name;
        // The same tree nlohmann's own parse builds, which is what stored documents were read with.
        EXPECT_EQ(parsed.dump(), JSON::parse(c.text).dump()) << c.name;
        EXPECT_EQ(parseJSONText<nlohmann::json>(c.text, 10), nlohmann::json::parse(c.text)) << c.name;
    }

    // A record reads the value that won.
    struct Named {
        std::string name;
        static constexpr auto codingFields() { return std::tuple { jsonField("name", &Named::name) }; }
    };
    EXPECT_EQ(JSONDecoder().decode<Named>(std::string_view(R"({"name":"first","name":"second"})")).name, "second");
}

TEST(JSONParser, DepthLimitCountsOpenContainers)
{
    // nested(3) gives [[[]]], so the argument equals the number of containers open at the deepest
    // point.
    const auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    // nestedObjects(2) gives {"a":{"a":1}}. The innermost 1 is no container, so a depth of 8 must
    // still fit a limit of 8.
    const auto nestedObjects = [](int depth) {
        std::string text;
        for (int i = 0; i < depth; ++i)
            text += "{\"a\":";
        return text + "1" + std::string(depth, '}');
    };
    // The two lambdas have different types; wrapping both in std::function gives the initializer
    // list a single element type.
    for (const auto& make : { std::function<std::string(int)>(nested), std::function<std::string(int)>(nestedObjects) }) {
        EXPECT_NO_THROW(parseJSONText<JSON>(make(8), 8));
        EXPECT_NO_THROW(parseJSONText<nlohmann::json>(make(8), 8));
        // The first depth is slightly over the limit of 8. The second is so deep that a parser
        // recursing through all of it would risk exhausting the stack, so the limit has to act on
        // the way down.
        for (const int depth : { 10, 100'000 }) {
            try {
                (void)parseJSONText<nlohmann::json>(make(depth), 8);
                ADD_FAILURE() << depth;
            } catch (const DecodingError& error) {
                EXPECT_EQ(error.errorCase(), DecodingError::Case::dataCorrupted);
                EXPECT_EQ(error.debugDescription(), "The given data was not valid JSON. Too many nested arrays or dictionaries.");
            }
        }
    }
}

TEST(JSONParser, ReadsEveryKindOfValueLikeNlohmann)
{
    // 18446744073709551615 is the largest unsigned 64-bit value and does not fit a signed one. The
    // text also holds empty containers and an empty key.
    const std::string text = R"({"s":"a\u00e9\n","i":-3,"u":18446744073709551615,"d":1.5e3,"t":true,"f":false,)"
                             R"("n":null,"a":[[],{},[1,"x",{"k":[null]}]],"o":{"z":0,"a":{}}, "":"empty key"})";
    EXPECT_EQ(JSONDecoder::parse(text), JSON::parse(text));
    EXPECT_EQ(parseJSONText<nlohmann::json>(text, 512), nlohmann::json::parse(text));
    // A document may be a bare scalar, and whitespace around or inside a value is ignored.
    for (const char* scalar : { "1", "\"s\"", "null", "  [ ]  ", "-0.0" })
        EXPECT_EQ(JSONDecoder::parse(scalar), JSON::parse(scalar)) << scalar;
    // Besides broken syntax, this includes text with no value at all, and a second value after a
    // complete one.
    for (const char* bad : { "", " ", "{} {}", "[1,]", "{\"a\"}", "{\"a\":1,}", "nul", "[1" })
        EXPECT_THROW(JSONDecoder::parse(bad), DecodingError) << bad;
}

// The build compiles nlohmann's string literals once, out of line: they must still link and parse.
TEST(JSONParser, NlohmannStringLiteralsStillWork)
{
    using namespace nlohmann::literals;
    EXPECT_EQ(R"({"a":[1,2]})"_json, nlohmann::json::parse(R"({"a":[1,2]})"));
    // The pointer /a/1 selects index 1 of the array under a, counted from zero, which is 2.
    EXPECT_EQ((R"({"a":[1,2]})"_json).at("/a/1"_json_pointer), 2);
}

} // namespace
} // namespace vorlix
