/*
 * Checks the JSON of stored conversations, the default branch status and file entries, using the
 * plain JSONEncoder and JSONDecoder. One helper decodes a text and encodes it again, so a test can
 * compare texts and see key order and dropped optional fields; the other returns the error that a
 * bad text raises. The remaining tests cover identifier equality and the display name of a file
 * entry.
 */
#include "ProjectProtocol/Protocol/AppServerFileEntry.h"
#include "ProjectProtocol/Protocol/Conversation.h"
#include "ProjectProtocol/Protocol/DefaultBranchUpdateStatus.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace vorlix {
namespace {

// T has to be named at the call, since it does not appear in the parameters. A decoding error is
// not caught here, so it leaves the helper and fails the running test.
template<class T>
std::string reencoded(std::string_view text)
{
    return JSONEncoder().encode(JSONDecoder().decode<T>(text));
}

// Catches DecodingError alone; an exception of another type passes through and fails the test.
template<class T>
DecodingError decodingError(std::string_view text)
{
    try {
        (void)JSONDecoder().decode<T>(text);
    } catch (const DecodingError& error) {
        return error;
    }
    // ADD_FAILURE records the failure without leaving the function, so a value must still be
    // returned. That value is a dummy: a caller expecting dataCorrupted would match it, but the
    // test has already failed by then.
    ADD_FAILURE() << text << ": decoded";
    return DecodingError::dataCorrupted({});
}

TEST(Conversation, RequiredFieldsAloneEncodeToTheirFourKeys)
{
    const char* minimal = R"({"id":"s-1","name":"First","createdAt":10,"lastMessageAt":20.5})";
    const auto conversation = JSONDecoder().decode<Conversation>(std::string_view(minimal));
    // The wire key is "id", while the code reads the same value as claudeSessionID.
    EXPECT_EQ(conversation.claudeSessionID(), "s-1");
    EXPECT_FALSE(conversation.latestTurnUsage);
    EXPECT_FALSE(conversation.latestContextWindow);
    EXPECT_FALSE(conversation.model);
    EXPECT_FALSE(conversation.branch);
    EXPECT_EQ(JSONEncoder().encode(conversation), minimal);
    // Decoding leaves an absent model empty instead of filling in a default, as the exact
    // re-encoding above shows. The fallback to sonnet is up to the reader of the field.
    EXPECT_EQ(conversation.model.value_or(Conversation::legacyDefaultModel), AIModel::Family::sonnet);
}

TEST(Conversation, EveryFieldRoundTripsInItsOrder)
{
    const char* full
        = R"({"id":"s","name":"N","createdAt":1,"lastMessageAt":2,)"
          R"("latestTurnUsage":{"input_tokens":1,"output_tokens":2,"cache_creation_input_tokens":3,"cache_read_input_tokens":4},)"
          R"("latestContextWindow":200000,"model":"gpt5_4","branch":"feature\/x"})";
    EXPECT_EQ(reencoded<Conversation>(full), full);
    // Key order and nulls of the input do not matter.
    EXPECT_EQ(reencoded<Conversation>(R"({"branch":null,"lastMessageAt":2,"name":"N","model":null,"id":"s","createdAt":1})"),
        R"({"id":"s","name":"N","createdAt":1,"lastMessageAt":2})");
}

TEST(Conversation, RefusesWhatIsNotAConversation)
{
    struct Case {
        const char* name;
        const char* json;
        DecodingError::Case kind;
    };
    // A missing key and a null are told apart for required fields: no name gives keyNotFound,
    // while a null createdAt gives valueNotFound. For optional fields a null is simply absence.
    // The window of 1.5 is refused as a type mismatch and not rounded.
    const Case cases[] = {
        { "unknown model", R"({"id":"s","name":"N","createdAt":1,"lastMessageAt":2,"model":"gpt4"})", DecodingError::Case::dataCorrupted },
        { "id as object", R"({"id":{"claudeSessionID":"s"},"name":"N","createdAt":1,"lastMessageAt":2})",
            DecodingError::Case::typeMismatch },
        { "missing name", R"({"id":"s","createdAt":1,"lastMessageAt":2})", DecodingError::Case::keyNotFound },
        { "null date", R"({"id":"s","name":"N","createdAt":null,"lastMessageAt":2})", DecodingError::Case::valueNotFound },
        { "fractional window", R"({"id":"s","name":"N","createdAt":1,"lastMessageAt":2,"latestContextWindow":1.5})",
            DecodingError::Case::typeMismatch },
    };
    for (const Case& c : cases)
        EXPECT_EQ(decodingError<Conversation>(c.json).errorCase(), c.kind) << c.name;
}

TEST(Conversation, IdentifiersCompareAndHashByText)
{
    // The comparison is case-sensitive: of the three identifiers, "a" appears twice and "A" is
    // separate, which leaves two.
    std::unordered_set<Conversation::ID> ids { Conversation::ID("a"), Conversation::ID("A"), Conversation::ID("a") };
    EXPECT_EQ(ids.size(), 2u);
    EXPECT_EQ(Conversation::ID("x").rawValue(), "x");
    EXPECT_EQ(JSONEncoder().encode(Conversation::ID("x")), R"("x")");
}

TEST(DefaultBranchUpdateStatus, BothKeysAreRequiredAndAlwaysWritten)
{
    // The input has its keys the other way round, so the output shows the encoder's own order. The
    // false flag is still written.
    EXPECT_EQ(reencoded<DefaultBranchUpdateStatus>(R"({"hasNewCommits":false,"name":"main"})"), R"({"name":"main","hasNewCommits":false})");
    EXPECT_EQ(decodingError<DefaultBranchUpdateStatus>(R"({"name":"main"})").errorCase(), DecodingError::Case::keyNotFound);
    EXPECT_EQ(decodingError<DefaultBranchUpdateStatus>(R"({"hasNewCommits":true})").errorCase(), DecodingError::Case::keyNotFound);
    EXPECT_NE((DefaultBranchUpdateStatus { "main", true }), (DefaultBranchUpdateStatus { "main", false }));
}

TEST(AppServerFileEntry, OptionalFieldsAreLeftOutAndRoundTrip)
{
    const AppServerFileEntry bare { ProjectFilePath(std::string_view("a")), false };
    // The path "a" becomes its byte 97 and a terminating zero. Size and modification time are
    // unset and leave no key behind.
    EXPECT_EQ(JSONEncoder().encode(bare), R"({"path":{"_storage":{"nullTerminatedStorage":[97,0]}},"isDirectory":false})");
    const char* full = R"({"path":{"_storage":{"nullTerminatedStorage":[97,0]}},"isDirectory":true,"size":12,"modifiedAt":3.5})";
    EXPECT_EQ(reencoded<AppServerFileEntry>(full), full);
    EXPECT_EQ(decodingError<AppServerFileEntry>(R"({"path":{"_storage":{"nullTerminatedStorage":[97,0]}}})").errorCase(),
        DecodingError::Case::keyNotFound);
    // A number in quotes is not converted, so the size "1" is a type mismatch even though the
    // field is optional.
    EXPECT_EQ(decodingError<AppServerFileEntry>(R"({"path":{"_storage":{"nullTerminatedStorage":[97,0]}},"isDirectory":true,"size":"1"})")
                  .errorCase(),
        DecodingError::Case::typeMismatch);
}

TEST(AppServerFileEntry, NameIsTheLastComponentOrTheWholePath)
{
    // The part after the last slash is the name. The root's path gives an empty name, and "/" has
    // no component to take, so the whole path is returned.
    EXPECT_EQ((AppServerFileEntry { ProjectFilePath(std::string_view("Sources/App.swift")), false }.name()), "App.swift");
    EXPECT_EQ((AppServerFileEntry { ProjectFilePath::root(), true }.name()), "");
    EXPECT_EQ((AppServerFileEntry { ProjectFilePath(std::string_view("/")), true }.name()), "/");
    // The identity of an entry is its full path, so entries with the same name in different
    // folders stay distinct.
    EXPECT_EQ((AppServerFileEntry { ProjectFilePath(std::string_view("x/y")), true }.id()), ProjectFilePath(std::string_view("x/y")));
}

} // namespace
} // namespace vorlix
