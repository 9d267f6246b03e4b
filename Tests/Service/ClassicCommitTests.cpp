/*
 * Reads a Commit from service JSON and checks its enum texts and display names. A single fixture
 * object goes through the service response decoder, and tests that need other input alter a fresh
 * copy, so a changed result points to the altered key. Absent links, the set nature of the changes
 * and refused input are tested apart from the plain read. The enum table needs no JSON and calls
 * the conversions directly.
 */
#include "Service/Classic/Commit.h"
#include "Service/Records/ServiceCoders.h"

#include <gtest/gtest.h>

using namespace vorlix;

namespace {

// A DecodingError passes straight through to the caller, which the refusal test relies on.
Commit decodeCommit(const JSON& object)
{
    return makeServiceResponseDecoder().decodeFromJSON<Commit>(object);
}

// Parsed anew on each call, so a test can edit its result without affecting another. The unknown
// key extra must not disturb decoding.
JSON commitObject()
{
    return JSON::parse(R"({"id":"C2","kind":"user_edit","project_id":"P1","previous_commit_id":"C1",
        "message_client_id":"M1","project_snapshot_id":"S1","created_at":"2024-05-01T12:00:00Z",
        "updated_at":"2024-05-01T12:00:01.500Z","changes":["accent_color","code"],
        "starts_new_conversation":true,"extra":[1]})");
}

} // namespace

TEST(Commit, DecodesEveryField)
{
    const Commit commit = decodeCommit(commitObject());
    EXPECT_EQ(commit.id.base, "C2");
    EXPECT_EQ(commit.kind, Commit::Kind::userEdit);
    EXPECT_EQ(commit.projectID.base, "P1");
    EXPECT_EQ(commit.previousCommitID->base, "C1");
    EXPECT_EQ(commit.messageID->base, "M1");
    EXPECT_EQ(commit.projectSnapshotID->base, "S1");
    // From 12:00:00 to 12:00:01.500 is 1.5 seconds, so times with and without a fraction must both
    // be read and the fraction kept.
    EXPECT_EQ(commit.updatedAt.timeIntervalSince(commit.createdAt), 1.5);
    EXPECT_EQ(commit.changes, (std::set<Commit::ChangedProperty> { Commit::ChangedProperty::accentColor, Commit::ChangedProperty::code }));
    EXPECT_TRUE(commit.startsNewConversation);
}

TEST(Commit, OptionalLinksMayBeMissingOrNull)
{
    // The first pass removes the three links, the second sets them to null; both must decode to
    // empty optionals.
    for (bool asNull : { false, true }) {
        JSON object = commitObject();
        for (const char* key : { "previous_commit_id", "message_client_id", "project_snapshot_id" }) {
            if (asNull)
                object[key] = nullptr;
            else
                object.erase(key);
        }
        const Commit commit = decodeCommit(object);
        EXPECT_FALSE(commit.previousCommitID);
        EXPECT_FALSE(commit.messageID);
        EXPECT_FALSE(commit.projectSnapshotID);
    }
}

TEST(Commit, ChangesAreASet)
{
    JSON object = commitObject();
    object["changes"] = JSON::array();
    EXPECT_TRUE(decodeCommit(object).changes.empty());
    // Equal texts collapse into one member, so a duplicate is not an error.
    object["changes"] = { "code", "code" };
    EXPECT_EQ(decodeCommit(object).changes.size(), 1u);

    JSON reordered = commitObject();
    // The fixture lists accent_color first; comparing sets makes the order irrelevant.
    reordered["changes"] = { "code", "accent_color" };
    EXPECT_EQ(decodeCommit(reordered), decodeCommit(commitObject()));
    // The changes still match here, so the inequality comes from the flag alone.
    reordered["starts_new_conversation"] = false;
    EXPECT_NE(decodeCommit(reordered), decodeCommit(commitObject()));
}

TEST(Commit, RefusesUnknownTextsAndMissingRequiredKeys)
{
    using Kind = DecodingError::Case;
    // "name" is the display name of projectName, whose text is project_name, and "userEdit" is the
    // enumerator's spelling, not its text. Matching is case-sensitive, and neither the string
    // "true" nor the number 1 is converted to the expected type.
    const std::tuple<const char*, JSON, Kind> cases[] = {
        { "changes", JSON { "name" }, Kind::dataCorrupted },
        { "changes", JSON { "Code" }, Kind::dataCorrupted },
        { "changes", nullptr, Kind::valueNotFound },
        { "kind", "userEdit", Kind::dataCorrupted },
        { "starts_new_conversation", "true", Kind::typeMismatch },
        { "project_id", 1, Kind::typeMismatch },
    };
    for (const auto& [key, value, kind] : cases) {
        SCOPED_TRACE(std::string(key) + " = " + value.dump());
        JSON object = commitObject();
        object[key] = value;
        try {
            decodeCommit(object);
            // Reached when nothing was thrown; it records the failure and lets the remaining rows
            // run.
            ADD_FAILURE() << "decoded";
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.errorCase(), kind);
        }
    }
    // These seven keys are required, unlike the three links. The error's type is checked here, not
    // its case.
    for (const char* key : { "id", "kind", "project_id", "created_at", "updated_at", "changes", "starts_new_conversation" }) {
        SCOPED_TRACE(key);
        JSON object = commitObject();
        object.erase(key);
        EXPECT_THROW(decodeCommit(object), DecodingError);
    }
}

TEST(Commit, ChangedPropertiesHaveTheirTextsAndDisplayNames)
{
    using P = Commit::ChangedProperty;
    // Raw text and display name can differ, as with min_os_version and "minimum OS version", so
    // each row pins both and the way back from the text.
    const std::tuple<P, const char*, const char*> cases[] = {
        { P::code, "code", "code" },
        { P::projectName, "project_name", "name" },
        { P::iconSymbol, "icon_symbol", "icon" },
        { P::accentColor, "accent_color", "accent color" },
        { P::foregroundColor, "foreground_color", "icon foreground color" },
        { P::backgroundColor, "background_color", "icon background color" },
        { P::version, "version", "app version" },
        { P::instructions, "instructions", "instructions" },
        { P::minOSVersion, "min_os_version", "minimum OS version" },
        { P::capabilities, "capabilities", "capabilities" },
    };
    for (const auto& [property, raw, display] : cases) {
        EXPECT_EQ(rawValue(property), raw);
        EXPECT_EQ(fromRawValue<P>(raw), property);
        EXPECT_EQ(Commit::displayName(property), display);
    }
    EXPECT_FALSE(fromRawValue<Commit::Kind>("userEdit"));
    EXPECT_EQ(fromRawValue<Commit::Kind>("user_edit"), Commit::Kind::userEdit);
}
