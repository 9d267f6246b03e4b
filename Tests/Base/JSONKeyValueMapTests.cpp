/*
 * Checks how a map whose key encodes as an object goes through JSONEncoder and JSONDecoder: as one
 * flat array of key, value, key, value. The first test covers writing and reading back, for
 * ordered and hashed maps. The second covers repeated keys, and which error kind and coding path
 * malformed input reports.
 */
#include "Base/JSON/JSONCoding.h"

#include <gtest/gtest.h>

#include <map>
#include <unordered_map>

namespace vorlix {
namespace {

// A key with no text form of its own as an object key.
struct Tag {
    std::string name;
    bool operator==(const Tag&) const = default;
    // std::map orders its keys with this, which also fixes the order in which the pairs are
    // written.
    auto operator<=>(const Tag&) const = default;
    static constexpr auto codingFields() { return std::tuple { jsonField("name", &Tag::name) }; }
};

// Hashes the one field that operator== compares, so equal tags get equal hashes, as
// std::unordered_map requires.
struct TagHash {
    std::size_t operator()(const Tag& tag) const { return std::hash<std::string>()(tag.name); }
};

TEST(JSONKeyValueMap, WrittenAsAnArrayAlternatingKeyAndValue)
{
    const std::map<Tag, int> map { { Tag { "a" }, 1 }, { Tag { "b" }, 2 } };
    EXPECT_EQ(JSONEncoder().encode(map), R"([{"name":"a"},1,{"name":"b"},2])");
    EXPECT_EQ(JSONEncoder().encode(std::map<Tag, int> {}), std::string("[]"));
    const auto decodedMap = JSONDecoder().decode<std::map<Tag, int>>(std::string_view(R"([{"name":"a"},1,{"name":"b"},2])"));
    EXPECT_EQ(decodedMap, map);
    const auto unordered = JSONDecoder().decode<std::unordered_map<Tag, int, TagHash>>(std::string_view(R"([{"name":"a"},1])"));
    EXPECT_EQ(unordered.at(Tag { "a" }), 1);
    // Maps keyed by text keep their object form.
    EXPECT_EQ(JSONEncoder().encode(std::map<std::string, int> { { "a", 1 } }), std::string(R"({"a":1})"));
}

TEST(JSONKeyValueMap, LaterValueWinsAndOddLengthFails)
{
    const auto map = JSONDecoder().decode<std::map<Tag, int>>(std::string_view(R"([{"name":"a"},1,{"name":"a"},2])"));
    ASSERT_EQ(map.size(), 1u);
    EXPECT_EQ(map.at(Tag { "a" }), 2);
    struct Case {
        const char* json;
        DecodingError::Case kind;
        const char* path;
    };
    // Paths index the flat array, not the pairs: the bad value "x" of the first pair is at [1].
    // Faults of the array as a whole, such as three elements leaving the key b without a value,
    // have an empty path.
    const Case cases[] = {
        { R"([{"name":"a"},1,{"name":"b"}])", DecodingError::Case::dataCorrupted, "" },
        { R"({"a":1})", DecodingError::Case::typeMismatch, "" },
        { R"([{"name":"a"},"x"])", DecodingError::Case::typeMismatch, "[1]" },
        { R"([{},1])", DecodingError::Case::keyNotFound, "[0]" },
    };
    for (const Case& c : cases) {
        try {
            (void)JSONDecoder().decode<std::map<Tag, int>>(std::string_view(c.json));
            // Reached only when decoding did not throw, which would otherwise pass unnoticed.
            ADD_FAILURE() << c.json;
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.errorCase(), c.kind) << c.json;
            EXPECT_EQ(codingPathText(error.codingPath()), c.path) << c.json;
        }
    }
}

} // namespace
} // namespace vorlix
