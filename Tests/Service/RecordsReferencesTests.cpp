/*
 * Checks how four record types map to JSON. Each test decodes literal texts, compares the results
 * with built values and encodes values back; malformed inputs go as a table to the shared failure
 * helper, which also compares the coding path. Project references are bare strings told apart by a
 * prefix, server identities and project sources are objects told apart by their key, and platforms
 * are exact names. The tests share no state, so they can run in any order.
 */
#include "Service/Records/Platform.h"
#include "Service/Records/ProjectReference.h"
#include "Service/Records/ProjectSource.h"
#include "Service/Records/ServerIdentity.h"
#include "RecordsTestsSupport.h"

#include <unordered_set>

namespace vorlix {
namespace {

using namespace vorlix::test;
using K = DecodingError::Case;

ProjectReference reference(const char* json)
{
    return JSONDecoder().decode<ProjectReference>(std::string_view(json));
}

// A leading "local:" alone marks an agent project, and it is matched with case. One prefix is
// stripped, so "local:local:x" yields the identifier "local:x". Empty identifiers are accepted for
// both kinds.
TEST(RecordsReferences, ProjectReferenceTextForm)
{
    struct Case {
        const char* json;
        ProjectReference expected;
    };
    const Case cases[] = {
        { R"("local:abc")", AgentProjectID("abc") },
        { R"("abc")", ClassicProjectID("abc") },
        { R"("Local:abc")", ClassicProjectID("Local:abc") },
        { R"("local:")", AgentProjectID("") },
        { R"("local:local:x")", AgentProjectID("local:x") },
        { R"("")", ClassicProjectID("") },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(reference(c.json), c.expected) << c.json;
        // Encoding must give back the very same text, so a row in this table has to be written
        // exactly as the encoder writes it.
        EXPECT_EQ(JSONEncoder().encode(c.expected), c.json);
    }
    // The text cannot tell a classic identifier that starts with the prefix from an agent one.
    EXPECT_EQ(
        reference(JSONEncoder().encode(ProjectReference(ClassicProjectID("local:x"))).c_str()), ProjectReference(AgentProjectID("x")));
    // A remote reference has no text form. Encoding it throws, so the server part is not silently
    // lost.
    EXPECT_THROW(JSONEncoder().encode(ProjectReference(ProjectReference::Remote { AgentProjectID("a"), ServerIdentity::Bonjour { "b" } })),
        EncodingError);
    expectDecodingFailures<ProjectReference>({ { "number", "5", K::typeMismatch, "", nullptr } });
}

TEST(RecordsReferences, ProjectReferenceCasesAndIdentity)
{
    const ProjectReference classic = ClassicProjectID("x");
    const ProjectReference agent = AgentProjectID("x");
    const ProjectReference viaBonjour = ProjectReference::Remote { AgentProjectID("x"), ServerIdentity::Bonjour { "s" } };
    const ProjectReference viaRelay = ProjectReference::Remote { AgentProjectID("x"), ServerIdentity::Relay { RelayHostID { "s" } } };
    // Both hold the text "x", so the kind of project has to take part in the comparison. The same
    // goes for the two servers below, which share the identifier "s".
    EXPECT_NE(classic, agent);
    EXPECT_NE(viaBonjour, viaRelay);
    EXPECT_FALSE(classic.isAgentProject());
    EXPECT_TRUE(viaRelay.isAgentProject());
    EXPECT_EQ(classic.classicProjectID(), ClassicProjectID("x"));
    EXPECT_EQ(agent.localAgentProjectID(), AgentProjectID("x"));
    // A remote project does not count as local, though agentProjectID() still yields its
    // identifier.
    EXPECT_EQ(viaRelay.localAgentProjectID(), std::nullopt);
    EXPECT_EQ(viaRelay.agentProjectID(), AgentProjectID("x"));
    EXPECT_EQ(classic.agentProjectID(), std::nullopt);
    EXPECT_EQ(viaBonjour.serverIdentity(), ServerIdentity(ServerIdentity::Bonjour { "s" }));
    EXPECT_EQ(agent.serverIdentity(), std::nullopt);
    // Five values go in and the last equals agent, so four remain. This needs a hash that agrees
    // with equality.
    const std::unordered_set<ProjectReference> all { classic, agent, viaBonjour, viaRelay, AgentProjectID("x") };
    EXPECT_EQ(all.size(), 4u);
    EXPECT_EQ(viaRelay.debugDescription(), "remote(x, relay(s))");
}

TEST(RecordsReferences, ServerIdentityIsAOneKeyObject)
{
    const JSONDecoder decoder;
    EXPECT_EQ(
        decoder.decode<ServerIdentity>(std::string_view(R"({"bonjour":{"id":"b"}})")), ServerIdentity(ServerIdentity::Bonjour { "b" }));
    // Unknown keys are left out of the count: "other" beside "relay" still makes one key, while
    // "other" alone makes none and fails below.
    EXPECT_EQ(decoder.decode<ServerIdentity>(std::string_view(R"({"relay":{"id":"r"},"other":1})")),
        ServerIdentity(ServerIdentity::Relay { RelayHostID { "r" } }));
    EXPECT_EQ(JSONEncoder().encode(ServerIdentity(ServerIdentity::Relay { RelayHostID { "r" } })), R"({"relay":{"id":"r"}})");
    // The path shows how far decoding got: empty for a wrong key count, the enclosing case for a
    // missing id, and the id itself for a wrong type.
    expectDecodingFailures<ServerIdentity>({
        { "both cases", R"({"bonjour":{"id":"b"},"relay":{"id":"r"}})", K::typeMismatch, "",
            "Invalid number of keys found, expected one." },
        { "no case", R"({"other":{}})", K::typeMismatch, "", "Invalid number of keys found, expected one." },
        { "id missing", R"({"bonjour":{}})", K::keyNotFound, "bonjour", nullptr },
        { "id not text", R"({"relay":{"id":1}})", K::typeMismatch, "relay.id", nullptr },
    });
}

TEST(RecordsReferences, ProjectSourceAndPlatform)
{
    struct Case {
        const char* json;
        ProjectSource expected;
    };
    // "network" wins when both keys are present, and its value is not looked at: 5 serves as well
    // as an empty object.
    for (const Case& c : { Case { R"({"network":{}})", ProjectSource::classic }, Case { R"({"local":{}})", ProjectSource::agent },
             Case { R"({"local":{},"network":5})", ProjectSource::classic } })
        EXPECT_EQ(JSONDecoder().decode<ProjectSource>(std::string_view(c.json)), c.expected) << c.json;
    EXPECT_EQ(JSONEncoder().encode(ProjectSource::agent), R"({"local":{}})");
    EXPECT_EQ(JSONEncoder().encode(ProjectSource::classic), R"({"network":{}})");
    expectDecodingFailures<ProjectSource>({
        { "unrelated key", R"({"remote":{}})", K::dataCorrupted, "", "Unknown ProjectSource case" },
        { "empty", "{}", K::dataCorrupted, "", "Unknown ProjectSource case" },
    });

    EXPECT_EQ(JSONDecoder().decode<Platform>(std::string_view(R"("visionOS")")), Platform::visionOS);
    EXPECT_EQ(JSONEncoder().encode(Platform::iOS), R"("iOS")");
    // Platform names are matched with case, so one wrong capital is corrupt data, not a type
    // mismatch.
    expectDecodingFailures<Platform>({ { "capital V", R"("VisionOS")", K::dataCorrupted, "", nullptr } });
}

} // namespace
} // namespace vorlix
