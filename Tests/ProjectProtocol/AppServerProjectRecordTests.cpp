/*
 * Checks a project record in its two JSON forms: the compact wire form with numeric dates and the
 * sorted, indented registry form with ISO dates. One sample record feeds both, and its expected
 * texts are written out in full. The remaining tests cover defaults for absent keys and the errors
 * that make a whole record fail.
 */
#include "ProjectProtocol/Protocol/AppServerProjectRecord.h"

#include "ProjectProtocol/ProtocolTestSupport.h"

#include <gtest/gtest.h>

namespace vorlix {
namespace {

using test::decodeWire;
using test::encodeWire;
using K = DecodingError::Case;

// Fills optional fields too, so that both forms have something to write. The tests change their
// own copies.
AppServerProjectRecord sampleRecord()
{
    AppServerProjectRecord record;
    record.name = "Weather";
    record.createdAt = Date::fromUnix(1714564800); // 2024-05-01T12:00:00Z
    record.accentColor = "#FF0000";
    record.supportedPlatforms = SupportedPlatforms(true, true, false, false);
    // Set on purpose although neither expected text contains it: this shows that encoding leaves
    // the icon out.
    record.iconData = Data { 1, 2, 3 };
    record.conversationID = Conversation::ID("c1");
    record.conversations = { Conversation { Conversation::ID("c1"), "Start", Date::fromUnix(1714564800), Date::fromUnix(1714564801) } };
    record.githubImport = GitHubImport { GitHubImport::ID("g1"), "o/weather", 7, std::nullopt };
    return record;
}

TEST(AppServerProjectRecord, WireFormHasNumericDatesAndNoIcon)
{
    // Wire dates count seconds from the start of 2001, which is 978307200 in Unix time: 1714564800
    // - 978307200 = 736257600. Keys keep a fixed order here, and the slash in the slug is escaped.
    const std::string wire = R"({"name":"Weather","createdAt":736257600,"accentColor":"#FF0000","isRemix":false,)"
                             R"("supportedPlatforms":{"iPhone":true,"iPad":true,"macOS":false,"watchOS":false},"conversationID":"c1",)"
                             R"("conversations":[{"id":"c1","name":"Start","createdAt":736257600,"lastMessageAt":736257601}],)"
                             R"("githubImport":{"id":"g1","repo_slug":"o\/weather","installation_id":7}})";
    EXPECT_EQ(encodeWire(sampleRecord()), wire);
    // The icon never reached the text, so the decoded record equals the sample only after its icon
    // is removed.
    auto expected = sampleRecord();
    expected.iconData.reset();
    EXPECT_EQ(decodeWire<AppServerProjectRecord>(wire), expected);
}

TEST(AppServerProjectRecord, RegistryFormIsSortedPrettyWithWholeSecondISODates)
{
    auto record = sampleRecord();
    record.createdAt = record.createdAt->addingTimeInterval(0.4); // the registry keeps whole seconds
    const std::string registry = projectRegistryEncoder().encode(record);
    // Keys are sorted at every level, so "iPad" comes before "iPhone", the reverse of the wire
    // form. The layout, including the spaces around colons, is compared exactly.
    EXPECT_EQ(registry, R"({
  "accentColor" : "#FF0000",
  "conversationID" : "c1",
  "conversations" : [
    {
      "createdAt" : "2024-05-01T12:00:00Z",
      "id" : "c1",
      "lastMessageAt" : "2024-05-01T12:00:01Z",
      "name" : "Start"
    }
  ],
  "createdAt" : "2024-05-01T12:00:00Z",
  "githubImport" : {
    "id" : "g1",
    "installation_id" : 7,
    "repo_slug" : "o\/weather"
  },
  "isRemix" : false,
  "name" : "Weather",
  "supportedPlatforms" : {
    "iPad" : true,
    "iPhone" : true,
    "macOS" : false,
    "watchOS" : false
  }
})");
    const auto read = projectRegistryDecoder().decode<AppServerProjectRecord>(registry);
    // The added 0.4 seconds are gone after the round trip, leaving the sample's original time.
    EXPECT_EQ(read.createdAt, Date::fromUnix(1714564800));
    EXPECT_EQ(read.conversations, sampleRecord().conversations);
    // Each side reads only its own date form.
    EXPECT_THROW((void)decodeWire<AppServerProjectRecord>(registry), DecodingError);
    EXPECT_THROW((void)projectRegistryDecoder().decode<AppServerProjectRecord>(encodeWire(sampleRecord())), DecodingError);
}

TEST(AppServerProjectRecord, MissingOrNullKeysTakeTheirDefaults)
{
    // An explicit null must act like a missing key, so both texts share the same expectations.
    for (const char* text : { "{}", R"({"name":null,"isRemix":null,"conversations":null,"createdAt":null,"unknown":1})" }) {
        const auto record = decodeWire<AppServerProjectRecord>(text);
        EXPECT_EQ(record.name, "Project") << text;
        EXPECT_FALSE(record.isRemix);
        EXPECT_TRUE(record.conversations.empty());
        EXPECT_FALSE(record.createdAt);
        EXPECT_FALSE(record.iconData);
        // The three defaulted fields are written out even when the input lacked them, while empty
        // optional fields get no key.
        EXPECT_EQ(encodeWire(record), R"({"name":"Project","isRemix":false,"conversations":[]})");
    }
}

TEST(AppServerProjectRecord, WrongTypesAndBrokenNestedValuesFailTheRecord)
{
    // One bad nested value fails the whole record, and the path leads to it, with an index for
    // array elements. In the last row the number under "iconData" passes unnoticed and the error
    // comes from "name".
    test::expectDecodingFailures<AppServerProjectRecord>({
        { "name as number", R"({"name":5})", K::typeMismatch, "name" },
        { "not an object", R"([])", K::typeMismatch, "" },
        { "conversation without createdAt", R"({"conversations":[{"id":"c","name":"n","lastMessageAt":1}]})", K::keyNotFound,
            "conversations[0]" },
        { "import without repo slug", R"({"githubImport":{"id":"g","installation_id":1}})", K::keyNotFound, "githubImport" },
        { "isRemix as text", R"({"isRemix":"yes"})", K::typeMismatch, "isRemix" },
        { "icon key is not read", R"({"iconData":5,"name":7})", K::typeMismatch, "name" },
    });
    // An icon given as text is skipped as well, so a record read from the wire has none.
    EXPECT_FALSE(decodeWire<AppServerProjectRecord>(R"({"iconData":"AQID"})").iconData);
}

} // namespace
} // namespace vorlix
