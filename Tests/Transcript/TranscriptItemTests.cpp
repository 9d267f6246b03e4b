/*
 * Checks the identifiers of transcript items, the type-erased wrapper around them, the rules by
 * which tool items merge, and the store that publishes items to observers. An item gives its
 * identifier and is wrapped in a box, and the box decides whether it may be compared or merged
 * with another before the item's own operators are asked. The store tests then put such wrapped
 * items in and count what observers hear. The counters in CountingItem are static, so a test has
 * to reset them before it reads them.
 */
#include "Transcript/Model/BasicTranscriptItems.h"
#include "Transcript/Model/ConversationItems.h"
#include "Transcript/Model/ToolItems.h"
#include "Transcript/Model/TranscriptItemStore.h"
#include "TranscriptTestSupport.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace vorlix {
namespace {

using ID = TranscriptItemID;
using Component = TranscriptItemID::MessageComponent;

TEST(TranscriptItemIdentifiers, EveryCaseAndComponentIsDistinct)
{
    // The message and the commit share the text "m1", so interrupted(message) and userEdit(commit)
    // can be told apart by their case alone, not by their text.
    const MessageID message = MessageID::verbatim("m1");
    const CommitID commit("m1");
    const std::vector<ID> ids {
        ID::placeholder(),
        ID::interrupted(message),
        ID::permissionPrompt(),
        ID::ascSetupPrompt(),
        ID::newConversation(commit),
        ID::messageComponent(message, Component::contentBlockContent(0)),
        ID::messageComponent(message, Component::contentBlockContent(1)),
        ID::messageComponent(message, Component::rollbackControl()),
        ID::messageComponent(message, Component::responseFooter()),
        ID::messageComponent(MessageID::verbatim("m2"), Component::contentBlockContent(0)),
        ID::userEdit(commit),
        ID::reflectionLimitReached(message),
        ID::hasMoreHistory(),
    };
    // The 13 identifiers give 169 ordered pairs, of which the 13 on the diagonal must be equal.
    // Going both ways also catches a comparison that isn't symmetric.
    for (std::size_t i = 0; i < ids.size(); ++i) {
        for (std::size_t j = 0; j < ids.size(); ++j)
            EXPECT_EQ(ids[i] == ids[j], i == j) << ids[i].description() << " and " << ids[j].description();
    }
    // Equal values hash alike, and the cases spread.
    EXPECT_EQ(hashValue(ID::contentBlock(message, 3)), hashValue(ID::messageComponent(MessageID::verbatim("m1"), Component::contentBlockContent(3))));
    const std::unordered_set<ID> set(ids.begin(), ids.end());
    EXPECT_EQ(set.size(), ids.size());
}

TEST(TranscriptItemIdentifiers, EachKindAnswersItsOwnIdentifier)
{
    const MessageID m = MessageID::verbatim("m1");
    const Commit commit = test::transcriptCommit("c1", Commit::Kind::userEdit);
    EXPECT_EQ(AnyTranscriptItem(UserTextItem { m, 2, false, "hi", false }).id(), ID::contentBlock(m, 2));
    EXPECT_EQ(AnyTranscriptItem(AggregateReadToolItem { m, 4 }).id(), ID::contentBlock(m, 4));
    EXPECT_EQ(AnyTranscriptItem(ReflectionLimitItem { m, false }).id(), ID::reflectionLimitReached(m));
    EXPECT_EQ(AnyTranscriptItem(NewConversationItem { commit.id, false }).id(), ID::newConversation(commit.id));
    EXPECT_EQ(AnyTranscriptItem(UserEditItem { commit, false, false }).id(), ID::userEdit(commit.id));
    // The expected identifier takes no argument, so neither "r" nor "Bash" shows in it.
    EXPECT_EQ(AnyTranscriptItem(PermissionPromptItem { "r", "Bash", {} }).id(), ID::permissionPrompt());
    EXPECT_EQ(AnyTranscriptItem(ASCSetupPromptItem { "r" }).id(), ID::ascSetupPrompt());
    // A footer holds both a commit and a message identifier; the message is the one that names the
    // row.
    EXPECT_EQ(AnyTranscriptItem(ResponseFooterTranscriptItem { commit.id, m, false, {} }).id(), ID::messageComponent(m, Component::responseFooter()));
    EXPECT_EQ(AnyTranscriptItem(InterruptedItem { m }).id(), ID::interrupted(m));
}

// Message and index are fixed, so all edits made here share the identifier contentBlock(m1, 0) and
// differ by the tool use's id and the result alone.
EditToolItem edit(const std::string& id, std::optional<ToolResult> result = std::nullopt)
{
    return { MessageID::verbatim("m1"), 0, EditToolUse(id, std::nullopt, std::nullopt, "a.swift"), std::move(result), false, false };
}

TEST(AnyTranscriptItem, ErasingAgainSharesTheBoxAndDescribesOnce)
{
    const AnyTranscriptItem item(UserTextItem { MessageID::verbatim("m1"), 0, false, "hi", false });
    const AnyTranscriptItem again(item);
    EXPECT_EQ(again.box(), item.box());
    EXPECT_EQ(again.description(), "AnyTranscriptItem(" + item.box()->description() + ")");
    // The search starts at position 1 to skip the leading name; a second match would mean a
    // wrapper inside a wrapper.
    EXPECT_EQ(again.description().find("AnyTranscriptItem(", 1), std::string::npos);

    // make yields a value for an item whose box can aggregate, and nothing for one such as the
    // user text below.
    const auto aggregatable = AnyAggregatableTranscriptItem::make(AnyTranscriptItem(edit("t1")));
    ASSERT_TRUE(aggregatable);
    EXPECT_TRUE(aggregatable->description().starts_with("AnyTranscriptItem(EditToolItem"));
    EXPECT_EQ(aggregatable->erased().box(), aggregatable->box());
    EXPECT_FALSE(AnyAggregatableTranscriptItem::make(item));
}

TEST(AnyTranscriptItem, EqualityIsThatOfOneKindThroughOneKindOfBox)
{
    const MessageID m = MessageID::verbatim("m1");
    const AnyTranscriptItem text(UserTextItem { m, 0, false, "hi", false });
    EXPECT_EQ(text, AnyTranscriptItem(UserTextItem { m, 0, false, "hi", false }));
    EXPECT_NE(text, AnyTranscriptItem(UserTextItem { m, 0, true, "hi", false }));
    // Same identifier, another kind.
    EXPECT_NE(text, AnyTranscriptItem(AssistantTextItem { m, 0, false, false, "hi" }));
    EXPECT_NE(AnyTranscriptItem(AssistantTextItem { m, 0, false, false, "hi" }), AnyTranscriptItem(AssistantTextItem { m, 0, true, false, "hi" }));
    EXPECT_EQ(AnyTranscriptItem(PlaceholderItem {}), AnyTranscriptItem(PlaceholderItem {}));
    // One item through the two kinds of box.
    const auto plain = AnyTranscriptItem(std::make_shared<const TranscriptItemBox<EditToolItem>>(edit("t1")));
    // Both hold the same edit, but one sits in a plain TranscriptItemBox and the other in the box
    // the constructor picks for a kind that can aggregate. Equality needs the same kind of box
    // first, so equal items still differ here.
    EXPECT_NE(plain, AnyTranscriptItem(edit("t1")));
    EXPECT_EQ(AnyTranscriptItem(edit("t1")), AnyTranscriptItem(edit("t1")));
    // Image bytes count to the byte.
    const UserImageItem image { m, 1, false, ImageMediaType::png, Data { 1, 2, 3 }, false };
    UserImageItem changed = image;
    changed.data->back() = 4;
    EXPECT_NE(AnyTranscriptItem(image), AnyTranscriptItem(changed));
}

// A kind whose merge rule tells whether it was asked.
struct CountingItem {
    static constexpr std::string_view typeName = "CountingItem";
    struct Aggregate {
        static constexpr std::string_view typeName = "CountingAggregate";
        int members = 0;
        TranscriptItemID id() const { return ID::placeholder(); }
        bool operator==(const Aggregate&) const = default;
    };
    // Counts calls to canAggregate; being static, it outlives a single item and keeps its value
    // until set back to 0.
    inline static int asked = 0;
    int value = 0;
    TranscriptItemID id() const { return ID::placeholder(); }
    // Says yes to every pair, so a refusal seen in a test must have come from the box before this
    // rule ran.
    static bool canAggregate(const CountingItem&, const CountingItem&)
    {
        ++asked;
        return true;
    }
    static Aggregate aggregate(const std::vector<CountingItem>& run) { return { static_cast<int>(run.size()) }; }
    inline static int compared = 0;
    friend bool operator==(const CountingItem& lhs, const CountingItem& rhs)
    {
        ++compared;
        return lhs.value == rhs.value;
    }
};

TEST(AnyTranscriptItem, OnlyAggregatableBoxesOfOneKindMerge)
{
    const AnyTranscriptItem text(UserTextItem { MessageID::verbatim("m1"), 0, false, "hi", false });
    EXPECT_FALSE(text.box()->canAggregate(*text.box()));
    const auto plainEdit = AnyTranscriptItem(std::make_shared<const TranscriptItemBox<EditToolItem>>(edit("t1")));
    // The refusal comes from the plain box on the left, although edits can merge.
    EXPECT_FALSE(plainEdit.box()->canAggregate(*AnyTranscriptItem(edit("t2")).box()));

    CountingItem::asked = 0;
    const AnyTranscriptItem counting(CountingItem { 1 });
    const AnyTranscriptItem read(ReadToolItem { MessageID::verbatim("m1"), 1, ReadToolUse("r1", std::nullopt, std::nullopt, "a"), std::nullopt, false, false });
    // Asked in both directions, because the box on the left decides and must check the other's
    // kind before it treats it as its own.
    EXPECT_FALSE(counting.box()->canAggregate(*read.box()));
    EXPECT_FALSE(read.box()->canAggregate(*counting.box()));
    EXPECT_EQ(CountingItem::asked, 0);
    EXPECT_TRUE(counting.box()->canAggregate(*AnyTranscriptItem(CountingItem { 2 }).box()));
    EXPECT_EQ(CountingItem::asked, 1);
    // Nor does comparing them ask either kind.
    CountingItem::compared = 0;
    EXPECT_NE(counting, read);
    EXPECT_NE(read, counting);
    EXPECT_EQ(CountingItem::compared, 0);
    EXPECT_NE(counting, AnyTranscriptItem(CountingItem { 2 }));
    EXPECT_EQ(CountingItem::compared, 1);

    // A run of one is that item's aggregate.
    const auto box = std::static_pointer_cast<const AggregatableTranscriptItemBoxBase>(read.box());
    const std::vector runOfOne { box };
    const auto aggregate = box->aggregate(runOfOne);
    const auto* single = aggregate.as<AggregateReadToolItem>();
    ASSERT_TRUE(single);
    EXPECT_EQ(single->toolUses.size(), 1u);
    // The aggregate takes over the identifier of its single member, block 1 of m1, so merging
    // doesn't turn the row into another one.
    EXPECT_EQ(aggregate.id(), read.id());
}

TEST(ToolItemAggregation, EachKindMergesByItsRule)
{
    const ToolResult ok { "t", "fine", false };
    const ToolResult failed { "t", "no", true };
    // Edits merge when they agree on failure. A missing result counts as not failed, so it goes
    // with ok but not with failed.
    EXPECT_TRUE(EditToolItem::canAggregate(edit("a"), edit("b", ok)));
    EXPECT_TRUE(EditToolItem::canAggregate(edit("a", failed), edit("b", failed)));
    EXPECT_FALSE(EditToolItem::canAggregate(edit("a", failed), edit("b")));
    const auto docs = [](std::optional<ToolResult> result) {
        return ReadDocsToolItem { MessageID::verbatim("m"), 0, ReadDocsToolUse("d", JSONObject {}), std::move(result), false, false };
    };
    EXPECT_TRUE(ReadDocsToolItem::canAggregate(docs(ok), docs(std::nullopt)));
    // Two failures merge for edits but stay apart for this kind.
    EXPECT_FALSE(ReadDocsToolItem::canAggregate(docs(failed), docs(failed)));

    EditToolItem pending = edit("b", ok);
    pending.isPending = true;
    pending.index = 3;
    EditToolItem obsolete = edit("c");
    obsolete.isObsolete = true;
    // Each flag is set on a different member, failure on "a", pending on "b" and obsolete on "c",
    // so the merged flags show that one member is enough.
    const auto merged = EditToolItem::aggregate({ edit("a", failed), pending, obsolete });
    EXPECT_EQ(merged.index, 0);
    EXPECT_EQ(merged.toolUses.size(), 3u);
    // Only two of the three have a result. The list closes the gap, so a result's position doesn't
    // tell which tool use it belongs to.
    EXPECT_EQ(merged.toolResults, (std::vector<ToolResult> { failed, ok }));
    EXPECT_TRUE(merged.isError);
    EXPECT_TRUE(merged.isPending);
    EXPECT_TRUE(merged.isObsolete);
}

TEST(TranscriptItemStore, EqualWritesNotifyNobody)
{
    TranscriptItemStore store;
    const MessageID m = MessageID::verbatim("m1");
    // Builds new items on each call, so two maps from the same argument are equal in value while
    // their boxes are separate objects.
    auto items = [&](bool obsolete) {
        return TranscriptItemMap { { ID::contentBlock(m, 0), AnyTranscriptItem(UserTextItem { m, 0, obsolete, "hi", false }) },
            { ID::placeholder(), AnyTranscriptItem(PlaceholderItem {}) } };
    };
    int itemWrites = 0, orderWrites = 0;
    auto s1 = store.transcriptItems().observe([&](const auto&) { ++itemWrites; });
    auto s2 = store.transcriptItemIDs().observe([&](const auto&) { ++orderWrites; });

    store.replace({ { ID::contentBlock(m, 0), ID::placeholder() }, items(false) });
    EXPECT_EQ(itemWrites, 1);
    EXPECT_EQ(orderWrites, 1);
    // Rebuilt items, all equal: nobody hears.
    store.replace({ { ID::contentBlock(m, 0), ID::placeholder() }, items(false) });
    EXPECT_EQ(itemWrites, 1);
    EXPECT_EQ(orderWrites, 1);
    // One item turned obsolete.
    EXPECT_TRUE(store.setTranscriptItems(items(true)));
    EXPECT_EQ(itemWrites, 2);
    EXPECT_EQ(orderWrites, 1);
    EXPECT_EQ(store.item(ID::placeholder())->id(), ID::placeholder());
    EXPECT_EQ(store.item(ID::ascSetupPrompt()), nullptr);
}

TEST(TranscriptItemStore, OnlyARealChangeOfExpansionIsReported)
{
    TranscriptItemStore store;
    std::vector<ID> changed;
    int setWrites = 0;
    store.setOnExpansionChanged([&](const ID& id) { changed.push_back(id); });
    auto subscription = store.expandedCellIDs().observe([&](const auto&) { ++setWrites; });
    const ID row = ID::contentBlock(MessageID::verbatim("m1"), 0);

    store.setExpanded(true, row);
    store.setExpanded(true, row);
    EXPECT_EQ(changed, std::vector<ID> { row });
    // The second call changes nothing, so the callback stays silent, yet the set is published
    // again: one report but two writes.
    EXPECT_EQ(setWrites, 2);
    EXPECT_TRUE(store.isExpanded(row));

    store.setExpanded(false, ID::placeholder());
    EXPECT_EQ(changed.size(), 1u);
    EXPECT_EQ(setWrites, 3);

    // Rows that leave the transcript stay expanded.
    store.replace({});
    EXPECT_TRUE(store.isExpanded(row));
    store.setExpanded(false, row);
    // Expansion is kept by identifier, apart from the items, so closing the row after it has left
    // still counts as a real change.
    EXPECT_EQ(changed, (std::vector<ID> { row, row }));
}

} // namespace
} // namespace vorlix
