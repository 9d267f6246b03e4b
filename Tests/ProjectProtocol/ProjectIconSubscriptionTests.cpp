#include "ProjectProtocol/Subscriptions/ProjectIconSubscription.h"

#include "ProjectProtocol/ProtocolTestSupport.h"

#include <gtest/gtest.h>

namespace vorlix::projectIconSubscriptionTests {
namespace {

using Traits = SubscriptionTraits<ProjectIconSubscription>;
using Message = ProjectIconSubscription::ServerMessage;
using State = ProjectIconSubscription::State;
using MediaType = ProjectIconSubscription::MediaType;
using K = DecodingError::Case;

Message metadata(std::optional<MediaType> type, std::int64_t size)
{
    return Message::Metadata { type, size };
}

Message chunk(std::size_t size, bool last, std::uint8_t fill = 7)
{
    return Message::Chunk { Data(size, fill), last };
}

State applyAll(const std::vector<Message>& messages, State state = Traits::initialState())
{
    SubscriptionContext<ProjectIconSubscription> context;
    for (const Message& message : messages)
        Traits::apply(message, state, context);
    return state;
}

// "loaded <type> <bytes>", "loading <chunks>", "loading (no metadata)" or "no icon".
std::string described(const State& state)
{
    if (const auto* icon = state.icon())
        return "loaded " + std::string(rawValue(icon->mediaType)) + " " + std::to_string(icon->data.size());
    if (const auto* loading = std::get_if<State::Loading>(&state.value))
        return loading->mediaType ? "loading " + std::to_string(loading->chunks.size()) : "loading (no metadata)";
    return "no icon";
}

TEST(ProjectIconSubscription, ApplyCollectsChunksBetweenMetadata)
{
    struct Case {
        const char* name;
        std::vector<Message> messages;
        const char* result;
    };
    const Case cases[] = {
        { "two chunks", { metadata(MediaType::png, 100000), chunk(65536, false), chunk(34464, true) }, "loaded image/png 100000" },
        { "flagged chunk right after metadata", { metadata(MediaType::png, 100000), chunk(10, true) }, "loaded image/png 10" },
        { "no media type", { metadata({}, 10), chunk(10, true) }, "no icon" },
        { "size 0", { metadata(MediaType::jpeg, 0), chunk(10, true) }, "no icon" },
        { "chunk before metadata", { chunk(10, true) }, "loading (no metadata)" },
        { "metadata mid-collection starts again",
            { metadata(MediaType::png, 100), chunk(60, false), metadata(MediaType::heic, 100), chunk(5, true) }, "loaded image/heic 5" },
        { "metadata after loaded", { metadata(MediaType::png, 10), chunk(10, true), metadata(MediaType::png, 20) }, "loading 0" },
        { "chunk after loaded is ignored", { metadata(MediaType::png, 10), chunk(10, true), chunk(5, true) }, "loaded image/png 10" },
        { "still collecting", { metadata(MediaType::iconComposer, 100), chunk(50, false) }, "loading 1" },
        // A peer's chunks are collected no further than the size it announced, and that size
        // has a cap; such an icon counts as none, until the next metadata.
        { "bytes past the announced size", { metadata(MediaType::png, 100), chunk(60, false), chunk(60, false), chunk(1, true) },
            "no icon" },
        { "announced size past the cap", { metadata(MediaType::png, ProjectIconSubscription::maximumIconSize + 1), chunk(10, true) },
            "no icon" },
        { "size at the cap is taken", { metadata(MediaType::png, ProjectIconSubscription::maximumIconSize), chunk(10, true) },
            "loaded image/png 10" },
        { "next metadata after a refused icon",
            { metadata(MediaType::png, 1), chunk(2, true), metadata(MediaType::png, 2), chunk(2, true) }, "loaded image/png 2" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(described(applyAll(c.messages)), c.result) << c.name;
}

TEST(ProjectIconSubscription, JoinsChunksInArrivalOrder)
{
    const State state = applyAll({ metadata(MediaType::png, 3), chunk(1, false, 1), chunk(1, false, 2), chunk(1, true, 3) });
    EXPECT_EQ(state.icon()->data, (Data { 1, 2, 3 }));
    EXPECT_FALSE(state.isLoading());
    EXPECT_TRUE(Traits::initialState().isLoading());
}

TEST(ProjectIconSubscription, MessagesInTheirJSONForm)
{
    EXPECT_EQ(test::encodeWire(metadata(MediaType::png, 5)), R"({"metadata":{"mediaType":"image\/png","totalSize":5}})");
    EXPECT_EQ(test::encodeWire(metadata({}, 0)), R"({"metadata":{"totalSize":0}})");
    EXPECT_EQ(test::encodeWire(chunk(2, true, 1)), R"({"chunk":{"data":"AQE=","isLast":true}})");
    EXPECT_EQ(test::encodeWire(ProjectIconSubscription { AgentProjectID("p"), true }), R"({"projectID":"p","preferCompressed":true})");
    EXPECT_EQ(ProjectIconSubscription::mediaType(AppIcon::MediaType::iconComposer), MediaType::iconComposer);
    EXPECT_TRUE(ProjectIconSubscription::isIconComposer(MediaType::iconComposer));
    test::expectDecodingFailures<Message>({
        { "GIF", R"({"metadata":{"mediaType":"image\/gif","totalSize":5}})", K::dataCorrupted, "metadata.mediaType" },
        { "chunk without flag", R"({"chunk":{"data":""}})", K::keyNotFound, "chunk" },
        { "two case keys", R"({"metadata":{"totalSize":0},"chunk":{"data":"","isLast":true}})", K::typeMismatch, "",
            "Invalid number of keys found, expected one." },
    });
    test::expectDecodingFailures<ProjectIconSubscription>({ { "no preferCompressed", R"({"projectID":"p"})", K::keyNotFound, "" } });
}

} // namespace
} // namespace vorlix::projectIconSubscriptionTests
