#include "Service/Endpoints/PathSegment.h"

#include <gtest/gtest.h>

using namespace vorlix;

TEST(EndpointsPathSegment, EncodesEverythingButUnreservedCharacters)
{
    const struct {
        std::string identifier;
        const char* segment;
    } cases[] = {
        { "A1b2-C3_d.e~f", "A1b2-C3_d.e~f" },
        { "a/b", "a%2Fb" },
        { "../etc", "..%2Fetc" },
        { "a?x=1#f", "a%3Fx%3D1%23f" },
        { "50%", "50%25" },
        { "a b+c", "a%20b%2Bc" },
        { "é", "%C3%A9" },
        { std::string("a\0b", 3), "a%00b" },
        { "...", "..." },
    };
    for (const auto& c : cases) {
        const auto segment = pathSegment(c.identifier);
        ASSERT_TRUE(segment) << c.identifier;
        EXPECT_EQ(*segment, c.segment);
    }
}

TEST(EndpointsPathSegment, RefusesIdentifiersThatWouldNameAnotherResource)
{
    for (const char* identifier : { "", ".", ".." })
        EXPECT_FALSE(pathSegment(identifier)) << '"' << identifier << '"';
}
