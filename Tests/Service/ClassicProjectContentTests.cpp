/*
 * Decodes project snapshots and whole project contents from service JSON, checking values, order
 * and the errors of damaged input. Small builders supply messages and commits, which are joined
 * with a constant project into one content object. Tests change copies or newly built objects, so
 * the shared constants keep their values. For damaged content the coding path is compared too,
 * which ties the error to the nested part that caused it.
 */
#include "Service/Classic/ProjectContent.h"
#include "Service/Classic/ProjectSnapshot.h"
#include "Service/Records/ServiceCoders.h"

#include <gtest/gtest.h>

using namespace vorlix;

namespace vorlix::classicProjectContentTests {

namespace {

// The record type can't be deduced from the argument, so callers must name it, as in
// decodeServiceJSON<ProjectSnapshot>(snapshot).
template<class T>
T decodeServiceJSON(const JSON& object)
{
    return makeServiceResponseDecoder().decodeFromJSON<T>(object);
}

const JSON snapshot = JSON::parse(R"({"id":"S2","project_id":"P1","previous_snapshot_id":"S1",
    "created_at":"2024-05-01T12:00:00Z","updated_at":"2024-05-01T12:00:00.5Z","extra":{}})");

const JSON project = JSON::parse(R"({"id":"P1","name":"Demo","kind":"app","icon_symbol":"star.fill",
    "accent_color":"blue","foreground_color":"white","background_color":"blue","version":"1.0",
    "instructions":"","min_os_version":"17.0","capabilities":{},
    "created_at":"2024-05-01T12:00:00Z","updated_at":"2024-05-01T12:00:00Z"})");

// Holds exactly one text block, so a test can reach it as content_blocks[0].
JSON message(const std::string& id)
{
    return { { "client_id", id }, { "project_id", "P1" }, { "content_blocks", JSON::array({ { { "type", "text" }, { "text", "hi" } } }) },
        { "role", "user" } };
}

// The empty changes array is valid input; a test overwrites it to provoke an error inside the
// list.
JSON commit(const std::string& id)
{
    return { { "id", id }, { "kind", "message" }, { "project_id", "P1" }, { "created_at", "2024-05-01T12:00:00Z" },
        { "updated_at", "2024-05-01T12:00:00Z" }, { "changes", JSON::array() }, { "starts_new_conversation", false } };
}

// Identifiers run downwards, M2 before M1 and C9 before C3, so sorting by identifier would be
// noticed. The key ignored must have no effect on decoding.
JSON content()
{
    return { { "messages", { message("M2"), message("M1") } }, { "commits", { commit("C9"), commit("C3") } }, { "project", project },
        { "ignored", true } };
}

} // namespace

TEST(ProjectSnapshot, ReadsItsLinksAndTimes)
{
    const auto read = decodeServiceJSON<ProjectSnapshot>(snapshot);
    EXPECT_EQ(read.id.base, "S2");
    EXPECT_EQ(read.projectID.base, "P1");
    EXPECT_EQ(read.previousSnapshotID->base, "S1");
    // The times differ by the ".5" fraction, which must survive as half a second.
    EXPECT_EQ(read.updatedAt.timeIntervalSince(read.createdAt), 0.5);

    // A removed key and an explicit null must both leave the link empty.
    for (bool asNull : { false, true }) {
        JSON object = snapshot;
        if (asNull)
            object["previous_snapshot_id"] = nullptr;
        else
            object.erase("previous_snapshot_id");
        EXPECT_FALSE(decodeServiceJSON<ProjectSnapshot>(object).previousSnapshotID);
    }

    JSON withoutProject = snapshot;
    withoutProject.erase("project_id");
    EXPECT_THROW(decodeServiceJSON<ProjectSnapshot>(withoutProject), DecodingError);
    // An identifier has to be plain text; an object in its place is refused.
    JSON objectID = snapshot;
    objectID["id"] = JSON::object();
    EXPECT_THROW(decodeServiceJSON<ProjectSnapshot>(objectID), DecodingError);
}

TEST(ProjectContent, KeepsTheServiceOrder)
{
    const auto read = decodeServiceJSON<ProjectContent>(content());
    // Stops the test on a wrong size, since the lines below index into the vector.
    ASSERT_EQ(read.messages.size(), 2u);
    EXPECT_EQ(read.messages[0].id.base, "M2");
    EXPECT_EQ(read.messages[1].id.base, "M1");
    ASSERT_EQ(read.commits.size(), 2u);
    EXPECT_EQ(read.commits[0].id.base, "C9");
    EXPECT_EQ(read.commits[1].id.base, "C3");
    EXPECT_EQ(read.project.id.base, "P1");

    // Empty lists are valid, whereas a content without the commits key is refused in the next
    // test.
    JSON empty = content();
    empty["messages"] = JSON::array();
    empty["commits"] = JSON::array();
    const auto emptyRead = decodeServiceJSON<ProjectContent>(empty);
    EXPECT_TRUE(emptyRead.messages.empty());
    EXPECT_TRUE(emptyRead.commits.empty());
}

TEST(ProjectContent, OneBadPartFailsTheWholeContentWithThatPartsError)
{
    // Pairs one edit of a good content object with the error case and the coding path it must
    // produce.
    struct Case {
        const char* name;
        std::function<void(JSON&)> spoil;
        DecodingError::Case kind;
        std::string path;
    };
    // A missing key is reported at the object that lacks it: the root gives an empty path, and a
    // project without capabilities gives "project". A wrong value is reported at its own place, so
    // a bad type in the first block of the second message gives
    // messages[1].content_blocks[0].type. Indexes count from zero, and keys appear in their JSON
    // spelling.
    const Case cases[] = {
        { "no commits", [](JSON& c) { c.erase("commits"); }, DecodingError::Case::keyNotFound, "" },
        { "messages as object", [](JSON& c) { c["messages"] = JSON::object(); }, DecodingError::Case::typeMismatch, "messages" },
        { "unknown block", [](JSON& c) { c["messages"][1]["content_blocks"][0]["type"] = "video"; }, DecodingError::Case::dataCorrupted,
            "messages[1].content_blocks[0].type" },
        { "bad change", [](JSON& c) { c["commits"][0]["changes"] = { "name" }; }, DecodingError::Case::dataCorrupted,
            "commits[0].changes[0]" },
        { "bad project", [](JSON& c) { c["project"].erase("capabilities"); }, DecodingError::Case::keyNotFound, "project" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Built again for each row, so one edit can't add to another.
        JSON object = content();
        c.spoil(object);
        try {
            decodeServiceJSON<ProjectContent>(object);
            ADD_FAILURE() << "decoded";
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.errorCase(), c.kind);
            EXPECT_EQ(codingPathText(error.codingPath()), c.path);
        }
    }
}

} // namespace vorlix::classicProjectContentTests
