#include "ProjectProtocol/Subscriptions/ProjectListSubscription.h"

#include "ProjectProtocol/ProtocolTestSupport.h"

#include <gtest/gtest.h>

namespace vorlix::projectListSubscriptionTests {
namespace {

using Traits = SubscriptionTraits<ProjectListSubscription>;
using Message = ProjectListSubscription::ServerMessage;
using K = DecodingError::Case;

Traits::State applied(Traits::State state, std::string_view json)
{
    SubscriptionContext<ProjectListSubscription> context;
    Traits::apply(test::decodeWire<Message>(json), state, context);
    EXPECT_TRUE(context.events.empty());
    return state;
}

AppServerProjectRecord named(std::string name)
{
    AppServerProjectRecord record;
    record.name = std::move(name);
    return record;
}

TEST(ProjectListSubscription, ApplyFoldsSnapshotsUpsertsAndDeletes)
{
    using Projects = ProjectListSubscription::Projects;
    struct Case {
        const char* name;
        Traits::State before;
        const char* message;
        Traits::State after;
    };
    const AgentProjectID a("a"), b("b");
    const Case cases[] = {
        { "upsert before any snapshot", {}, R"({"upsert":{"_0":"a","_1":{"name":"A"}}})", { Projects { { a, named("A") } }, false } },
        { "snapshot drops what it lacks", { Projects { { a, named("A") } }, false }, R"({"snapshot":{"_0":["b",{"name":"B"}]}})",
            { Projects { { b, named("B") } }, true } },
        { "empty snapshot", { Projects { { a, named("A") } }, true }, R"({"snapshot":{"_0":[]}})", { {}, true } },
        { "second upsert wins", { Projects { { a, named("A") } }, true }, R"({"upsert":{"_0":"a","_1":{"name":"A2"}}})",
            { Projects { { a, named("A2") } }, true } },
        { "delete", { Projects { { a, named("A") }, { b, named("B") } }, true }, R"({"delete":{"_0":"a"}})",
            { Projects { { b, named("B") } }, true } },
        { "delete of an unknown project", { Projects { { a, named("A") } }, false }, R"({"delete":{"_0":"zz"}})",
            { Projects { { a, named("A") } }, false } },
        { "repeated identifier keeps the later record", {}, R"({"snapshot":{"_0":["a",{"name":"1"},"a",{"name":"2"}]}})",
            { Projects { { a, named("2") } }, true } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(applied(c.before, c.message), c.after) << c.name;
}

TEST(ProjectListSubscription, MessagesInTheirJSONForm)
{
    EXPECT_EQ(test::encodeWire(Message(Message::Upsert { AgentProjectID("a"), named("A") })),
        R"({"upsert":{"_0":"a","_1":{"name":"A","isRemix":false,"conversations":[]}}})");
    EXPECT_EQ(test::encodeWire(Message(Message::Delete { AgentProjectID("a") })), R"({"delete":{"_0":"a"}})");
    EXPECT_EQ(test::encodeWire(Message(Message::Snapshot { { { AgentProjectID("a"), named("A") } } })),
        R"({"snapshot":{"_0":["a",{"name":"A","isRemix":false,"conversations":[]}]}})");
    EXPECT_EQ(test::encodeWire(ProjectListSubscription {}), "{}");
    EXPECT_EQ(test::decodeWire<ProjectListSubscription>(R"({"anything":1})"), ProjectListSubscription {});
    test::expectDecodingFailures<Message>({
        { "three elements", R"({"snapshot":{"_0":["a",{},"b"]}})", K::dataCorrupted, "snapshot._0" },
        { "two case keys", R"({"snapshot":{"_0":[]},"delete":{"_0":"a"}})", K::typeMismatch, "",
            "Invalid number of keys found, expected one." },
        { "no case key", R"({"other":{}})", K::typeMismatch, "", "Invalid number of keys found, expected one." },
        { "upsert without record", R"({"upsert":{"_0":"a"}})", K::keyNotFound, "upsert" },
        { "bad record", R"({"upsert":{"_0":"a","_1":{"name":5}}})", K::typeMismatch, "upsert._1.name" },
    });
}

} // namespace
} // namespace vorlix::projectListSubscriptionTests
