#include "Service/Records/Identifiers.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace vorlix {
namespace {

template<class T>
T decoded(const char* text)
{
    return JSONDecoder().decode<T>(std::string_view(text));
}

TEST(RecordsIdentifiers, TextIsKeptExactlyBothWays)
{
    const char* texts[] = { R"("AbC")", R"("")", R"("  spaced ")", R"("ümlaut/€")" };
    for (const char* text : texts) {
        EXPECT_EQ(JSONEncoder().encode(decoded<ClassicProjectID>(text)), JSONEncoder().encode(JSON::parse(text))) << text;
        EXPECT_EQ(JSONEncoder().encode(decoded<AgentProjectID>(text)), JSONEncoder().encode(JSON::parse(text))) << text;
        EXPECT_EQ(JSONEncoder().encode(decoded<MessageID>(text)), JSONEncoder().encode(JSON::parse(text))) << text;
    }
    EXPECT_NE(decoded<ClassicProjectID>(R"("AbC")"), ClassicProjectID("abc"));
    EXPECT_EQ(decoded<DeployAppID>(R"("A1")").string, "A1");
    EXPECT_EQ(decoded<UserID>(R"("u")").base, "u");
    EXPECT_EQ(GitHubImportID("g").rawValue(), "g");
}

TEST(RecordsIdentifiers, OnlyStringsAreIdentifiers)
{
    for (const char* text : { "12", "null", "{}", "[\"a\"]", "true" }) {
        EXPECT_THROW(decoded<CommitID>(text), DecodingError) << text;
        EXPECT_THROW(decoded<LoginRequestID>(text), DecodingError) << text;
        EXPECT_THROW(decoded<MessageID>(text), DecodingError) << text;
    }
}

TEST(RecordsIdentifiers, MessageIdentifiersMadeHereAreLowerCase)
{
    const MessageID fresh;
    EXPECT_EQ(fresh.base.size(), 36u);
    EXPECT_EQ(fresh.base.find_first_of("ABCDEF"), std::string::npos);
    EXPECT_NE(MessageID(), MessageID());
    EXPECT_EQ(MessageID("ABC-1").base, "abc-1");
    EXPECT_EQ(MessageID("ÄB").base, "äb");
    EXPECT_EQ(decoded<MessageID>(R"("ABC-1")").base, "ABC-1");
    EXPECT_NE(decoded<MessageID>(R"("ABC-1")"), MessageID("ABC-1"));
}

TEST(RecordsIdentifiers, HashFollowsTheText)
{
    std::unordered_set<AgentProjectID> ids { AgentProjectID("a"), AgentProjectID("A"), AgentProjectID("a") };
    EXPECT_EQ(ids.size(), 2u);
    std::unordered_set<MessageID> messages { MessageID("x"), MessageID("X") };
    EXPECT_EQ(messages.size(), 1u);
}

} // namespace
} // namespace vorlix
