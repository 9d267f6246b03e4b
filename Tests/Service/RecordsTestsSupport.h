#pragma once

#include "Base/JSON/JSONCoding.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace vorlix::test {

// The fixture laid out as the encoder writes it (compact, in its own key order).
inline std::string compactJSON(std::string_view text)
{
    return writeJSON(JSON::parse(text));
}

// Decodes the fixture and encodes the result again.
template<class T>
std::string reencoded(std::string_view text, const JSONDecoder& decoder = {}, const JSONEncoder& encoder = {})
{
    return encoder.encode(decoder.decode<T>(text));
}

// Writes points in time as ISO 8601 text, so service fixtures read back as they were.
inline JSONEncoder isoEncoder()
{
    JSONEncoder encoder;
    encoder.dateEncodingStrategy = DateEncodingStrategy::iso8601();
    return encoder;
}

struct DecodingFailure {
    const char* name;
    const char* input;
    DecodingError::Case kind;
    const char* path;
    const char* debugDescription = nullptr; // not checked when absent
};

template<class T>
void expectDecodingFailures(std::initializer_list<DecodingFailure> cases, const JSONDecoder& decoder = {})
{
    for (const auto& c : cases) {
        try {
            (void)decoder.decode<T>(std::string_view(c.input));
            ADD_FAILURE() << c.name << ": decoded";
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.errorCase(), c.kind) << c.name << ": " << error.description();
            EXPECT_EQ(codingPathText(error.codingPath()), c.path) << c.name;
            if (c.debugDescription) {
                EXPECT_EQ(error.debugDescription(), c.debugDescription) << c.name;
            }
        }
    }
}

} // namespace vorlix::test
