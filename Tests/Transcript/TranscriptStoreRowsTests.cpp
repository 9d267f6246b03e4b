/*
 * Checks that a store written from the first rebuilt row on ends up the same as the builder's full
 * result. The builder turns a history into rows and says where its last rebuild began; the store
 * takes the rows from there and keeps the ones before. The update has to come before replaceRows,
 * since that start row belongs to the last update.
 */
#include "Transcript/Model/MakeTranscriptItems.h"
#include "Transcript/Model/TranscriptItemStore.h"
#include "TranscriptTestSupport.h"

#include <gtest/gtest.h>

namespace vorlix {
namespace {

using namespace vorlix::test;

// A running entry leaves endTurn false. Calling again with the same id and another answer gives
// the same rows with new text.
std::shared_ptr<const HistoryEntry> entry(const std::string& id, const std::string& answer, bool running = false)
{
    const std::vector<JSON> messages {
        { { "id", "u" + id }, { "blocks", { textBlock("Question " + id) } } },
        { { "id", "a" + id }, { "role", "assistant" }, { "endTurn", !running }, { "blocks", { textBlock(answer) } } },
    };
    return std::make_shared<const HistoryEntry>(agentEntry(transcriptMessages(messages)));
}

TEST(TranscriptStoreRows, WritingOnlyTheRebuiltRowsLeavesTheStoreAsAWholeWriteWould)
{
    const TranscriptProjectContext agent(ProjectSource::agent);
    const TranscriptProjectContext classic(ProjectSource::classic);
    TranscriptBuilder::Entries history { entry("1", "one"), entry("2", "two"), entry("3", "thr", true) };
    struct Step {
        std::string name;
        std::function<void()> change;
        TranscriptProjectContext context;
        bool isAgentActive;
    };
    // The steps run in order on one history: after "older turns" it holds 0 to 4, and "turn
    // dropped" removes 4.
    const std::vector<Step> steps {
        { "first", [] { }, agent, true },
        { "streamed", [&] { history.back() = entry("3", "three", true); }, agent, true },
        { "settled", [&] { history.back() = entry("3", "three"); }, agent, false },
        { "new turn", [&] { history.push_back(entry("4", "four", true)); }, agent, true },
        { "older turns", [&] { history.insert(history.begin(), entry("0", "zero")); }, agent, true },
        { "turn dropped", [&] { history.pop_back(); }, agent, false },
        { "other project context", [] { }, classic, false },
        { "empty", [&] { history.clear(); }, classic, false },
    };
    TranscriptBuilder builder;
    TranscriptItemStore store;
    int idChanges = 0;
    const auto subscription = store.transcriptItemIDs().observe([&](const auto&) { ++idChanges; });
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        const auto& result = builder.update(history, step.context, step.isAgentActive, std::nullopt, std::nullopt);
        const int before = idChanges;
        // Copied before the write, since the store's own list is about to change.
        const auto oldIDs = store.transcriptItemIDs().value();
        store.replaceRows(result, builder.firstRowBuiltLastUpdate());
        EXPECT_EQ(store.transcriptItemIDs().value(), result.ids);
        EXPECT_EQ(store.transcriptItems().value(), result.items);
        // Streaming new text into turn 3 keeps the identifiers and gives 0, while pushing turn 4
        // gives 1.
        EXPECT_EQ(idChanges - before, oldIDs == result.ids ? 0 : 1);
    }
}

TEST(TranscriptStoreRows, AStreamedUpdateIsBuiltFromTheNewestTurnOn)
{
    const TranscriptProjectContext agent(ProjectSource::agent);
    TranscriptBuilder::Entries history { entry("1", "one"), entry("2", "two"), entry("3", "thr", true) };
    TranscriptBuilder builder;
    builder.update(history, agent, true, std::nullopt, std::nullopt);
    EXPECT_EQ(builder.firstRowBuiltLastUpdate(), 0u);
    history.back() = entry("3", "three", true);
    const auto& result = builder.update(history, agent, true, std::nullopt, std::nullopt);
    // The answer alone changed, but rebuilding starts at the turn's first row, its question u3.
    EXPECT_EQ(result.ids.at(builder.firstRowBuiltLastUpdate()), TranscriptItemID::contentBlock(MessageID::verbatim("u3"), 0));
}

} // namespace
} // namespace vorlix
