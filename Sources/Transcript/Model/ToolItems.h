/*
 * Models a transcript's tool calls as value structs, with macros writing out the repeated fields.
 * A kind that can merge names its merged form as Aggregate: canAggregate decides whether a later
 * item may join an earlier one, and aggregate folds the accepted run into one value through the
 * shared aggregateRun template. An id is built from message and position alone, while equality
 * compares each field, so a result that arrives changes an item's value but not its identity. The
 * merged forms come before the items because the items' inline functions build and return them by
 * value, which needs complete types.
 */
#pragma once

#include "Service/Records/JSONObject.h"
#include "Transcript/Model/ToolUses.h"
#include "Transcript/Model/TranscriptItem.h"

#include <optional>
#include <string>
#include <vector>

// The items of tool calls. Each is the row of one tool-use block (its message and position),
// with the call's result once it arrived; seven kinds merge runs of neighbours into one row.
namespace vorlix {

namespace transcript_detail {

// A call without a result yet counts as not failed, so the merge rules built on this treat an
// unanswered call like a successful one.
inline bool isError(const std::optional<ToolResult>& result)
{
    return result && result->isError;
}

// Messages and position of the first member, every member's tool use and present result in
// order, obsolete or pending when any member is.
template<class Aggregate, class Item>
Aggregate aggregateRun(const std::vector<Item>& run)
{
    // The run must not be empty, as front() on an empty vector is undefined. The two values are
    // matched by position, so messageID and index must stay the first two fields of every
    // aggregate, in that order; the remaining fields start from their default initialisers.
    Aggregate aggregate { run.front().messageID, run.front().index };
    for (const Item& item : run) {
        // Tests whether the aggregate has the field at compile time. The branch is dropped when it
        // has not, so an aggregate without toolUses also accepts items that have no toolUse
        // member, as build-log reads do.
        if constexpr (requires { aggregate.toolUses; })
            aggregate.toolUses.push_back(item.toolUse);
        // Calls without a result add nothing, so toolResults can be shorter than toolUses and the
        // two must not be paired by index. With three calls of which only the first and third are
        // answered, toolResults[1] belongs to toolUses[2]; the result's id tells which call it
        // answers.
        if constexpr (requires { aggregate.toolResults; }) {
            if (item.toolResult)
                aggregate.toolResults.push_back(*item.toolResult);
        }
        // Flags are combined with "or" starting from false, so one obsolete member marks the whole
        // row: false, true, false gives true.
        aggregate.isObsolete = aggregate.isObsolete || item.isObsolete;
        if constexpr (requires { aggregate.isPending; })
            aggregate.isPending = aggregate.isPending || item.isPending;
    }
    return aggregate;
}

} // namespace transcript_detail

// Expects messageID and index to be declared in the struct that uses it. An aggregate copies both
// from its first member and therefore has that member's id, which stays the same when further
// calls are added to the end of the run. The name passed in must be the struct's own, since it is
// both the logged type name and the operand type of the comparison.
#define VORLIX_CONTENT_BLOCK_ITEM(Name)                                                                                  \
    static constexpr std::string_view typeName = #Name;                                                                \
    TranscriptItemID id() const { return TranscriptItemID::contentBlock(messageID, index); }                           \
    bool operator==(const Name&) const = default;

// An aggregate of tool uses of type Use, with their results and both flags.
#define VORLIX_TOOL_AGGREGATE(Name, Use)                                                                                 \
    struct Name {                                                                                                      \
        MessageID messageID;                                                                                           \
        int index = 0;                                                                                                 \
        std::vector<Use> toolUses {};                                                                                  \
        std::vector<ToolResult> toolResults {};                                                                        \
        bool isObsolete = false;                                                                                       \
        bool isPending = false;                                                                                        \
        VORLIX_CONTENT_BLOCK_ITEM(Name)                                                                                \
    };

// A tool item with a parsed tool use, an optional result and a pending flag.
#define VORLIX_PENDING_TOOL_ITEM(Name, Use)                                                                              \
    MessageID messageID;                                                                                               \
    int index = 0;                                                                                                     \
    Use toolUse;                                                                                                       \
    std::optional<ToolResult> toolResult {};                                                                           \
    bool isObsolete = false;                                                                                           \
    bool isPending = false;                                                                                            \
    VORLIX_CONTENT_BLOCK_ITEM(Name)

// A tool item with a parsed tool use and an optional result.
#define VORLIX_TOOL_ITEM(Name, Use)                                                                                      \
    struct Name {                                                                                                      \
        MessageID messageID;                                                                                           \
        int index = 0;                                                                                                 \
        Use toolUse;                                                                                                   \
        std::optional<ToolResult> toolResult {};                                                                       \
        bool isObsolete = false;                                                                                       \
        VORLIX_CONTENT_BLOCK_ITEM(Name)                                                                                \
    };

// A tool item that keeps only whether its result was an error.
#define VORLIX_FLAG_TOOL_ITEM_FIELDS(Name, Use)                                                                          \
    MessageID messageID;                                                                                               \
    int index = 0;                                                                                                     \
    Use toolUse;                                                                                                       \
    bool isError = false;                                                                                              \
    bool isObsolete = false;                                                                                           \
    VORLIX_CONTENT_BLOCK_ITEM(Name)

// A tool item of the application's own tools, which parses no input.
#define VORLIX_APP_TOOL_ITEM(Name)                                                                                       \
    struct Name {                                                                                                      \
        MessageID messageID;                                                                                           \
        int index = 0;                                                                                                 \
        std::string toolID;                                                                                            \
        std::optional<ToolResult> toolResult {};                                                                       \
        bool isObsolete = false;                                                                                       \
        VORLIX_CONTENT_BLOCK_ITEM(Name)                                                                                \
    };

// Has the fields of the macro-made aggregates and an error flag besides. aggregateRun does not
// know that flag and leaves it false; EditToolItem::aggregate fills it in afterwards.
struct AggregateEditToolItem {
    MessageID messageID;
    int index = 0;
    std::vector<EditToolUse> toolUses {};
    std::vector<ToolResult> toolResults {};
    // The first member's result is an error.
    bool isError = false;
    bool isObsolete = false;
    bool isPending = false;
    VORLIX_CONTENT_BLOCK_ITEM(AggregateEditToolItem)
};
// These four have no error flag of their own, so a failure in the run can be read only from the
// isError of the individual results.
VORLIX_TOOL_AGGREGATE(AggregateWriteToolItem, WriteToolUse)
VORLIX_TOOL_AGGREGATE(AggregateReadToolItem, ReadToolUse)
VORLIX_TOOL_AGGREGATE(AggregateReadDocsToolItem, ReadDocsToolUse)
VORLIX_TOOL_AGGREGATE(AggregateSearchDocsToolItem, SearchDocsToolUse)

struct AggregateGetBuildLogToolItem {
    MessageID messageID;
    int index = 0;
    // Only results are kept, because a build-log item has no parsed tool use to collect. A run
    // with no answers yet gives an empty list here.
    std::vector<ToolResult> toolResults {};
    bool isObsolete = false;
    bool isPending = false;
    VORLIX_CONTENT_BLOCK_ITEM(AggregateGetBuildLogToolItem)
};

// Without toolResults and isPending, the matching steps of aggregateRun are compiled out. The
// members' own isError is not carried over either, so the merged row does not show whether a call
// failed.
struct AggregateCapabilityToolItem {
    MessageID messageID;
    int index = 0;
    std::vector<CapabilityToolUse> toolUses {};
    bool isObsolete = false;
    VORLIX_CONTENT_BLOCK_ITEM(AggregateCapabilityToolItem)
};

// Edits merge when both or neither failed.
struct EditToolItem {
    VORLIX_PENDING_TOOL_ITEM(EditToolItem, EditToolUse)
    using Aggregate = AggregateEditToolItem;
    // Compares the two outcomes, so two failed edits merge, and so do a successful and an
    // unanswered one, but a failed edit never joins a successful one. The answer can change when a
    // result arrives: an unanswered edit that merged with a successful neighbour no longer does
    // once it fails.
    static bool canAggregate(const EditToolItem& a, const EditToolItem& b)
    {
        return transcript_detail::isError(a.toolResult) == transcript_detail::isError(b.toolResult);
    }
    static Aggregate aggregate(const std::vector<EditToolItem>& run)
    {
        auto aggregate = transcript_detail::aggregateRun<Aggregate>(run);
        // Reading the first member is enough for a run whose neighbours all passed canAggregate,
        // since equal outcomes from one neighbour to the next make the whole run equal.
        aggregate.isError = transcript_detail::isError(run.front().toolResult);
        return aggregate;
    }
};

// Writes merge when both or neither failed.
struct WriteToolItem {
    VORLIX_PENDING_TOOL_ITEM(WriteToolItem, WriteToolUse)
    using Aggregate = AggregateWriteToolItem;
    // Follows the rule for edits, with a missing result again counting as no failure. A run of
    // failed writes is thus kept apart from successful ones, though the aggregate itself carries
    // no flag for it.
    static bool canAggregate(const WriteToolItem& a, const WriteToolItem& b)
    {
        return transcript_detail::isError(a.toolResult) == transcript_detail::isError(b.toolResult);
    }
    static Aggregate aggregate(const std::vector<WriteToolItem>& run) { return transcript_detail::aggregateRun<Aggregate>(run); }
};

// Reads always merge.
struct ReadToolItem {
    VORLIX_PENDING_TOOL_ITEM(ReadToolItem, ReadToolUse)
    using Aggregate = AggregateReadToolItem;
    // Results are not compared, so one aggregate may hold failed and successful reads side by
    // side; check each result's isError rather than judging the row by one of them.
    static bool canAggregate(const ReadToolItem&, const ReadToolItem&) { return true; }
    static Aggregate aggregate(const std::vector<ReadToolItem>& run) { return transcript_detail::aggregateRun<Aggregate>(run); }
};

// Documentation reads and searches merge while neither failed.
struct ReadDocsToolItem {
    VORLIX_PENDING_TOOL_ITEM(ReadDocsToolItem, ReadDocsToolUse)
    using Aggregate = AggregateReadDocsToolItem;
    // Stricter than the rule for edits: two failed reads do not merge with each other either, so a
    // failed read stays a row of its own. An unanswered read still merges with a successful one.
    static bool canAggregate(const ReadDocsToolItem& a, const ReadDocsToolItem& b)
    {
        return !transcript_detail::isError(a.toolResult) && !transcript_detail::isError(b.toolResult);
    }
    static Aggregate aggregate(const std::vector<ReadDocsToolItem>& run) { return transcript_detail::aggregateRun<Aggregate>(run); }
};

struct SearchDocsToolItem {
    VORLIX_PENDING_TOOL_ITEM(SearchDocsToolItem, SearchDocsToolUse)
    using Aggregate = AggregateSearchDocsToolItem;
    // A failure on either side is enough to refuse, whichever of the two searches came first.
    static bool canAggregate(const SearchDocsToolItem& a, const SearchDocsToolItem& b)
    {
        return !transcript_detail::isError(a.toolResult) && !transcript_detail::isError(b.toolResult);
    }
    static Aggregate aggregate(const std::vector<SearchDocsToolItem>& run) { return transcript_detail::aggregateRun<Aggregate>(run); }
};

// Kinds made by this macro define no Aggregate, so they do not meet the AggregatableTranscriptItem
// concept and each call keeps its own row.
VORLIX_TOOL_ITEM(GrepToolItem, GrepToolUse)
VORLIX_TOOL_ITEM(GlobToolItem, GlobToolUse)
VORLIX_TOOL_ITEM(WebSearchToolItem, WebSearchToolUse)
VORLIX_TOOL_ITEM(WebFetchToolItem, WebFetchToolUse)
VORLIX_TOOL_ITEM(BashToolItem, BashToolUse)
VORLIX_TOOL_ITEM(AskToolItem, AskToolUse)
VORLIX_TOOL_ITEM(MCPToolItem, MCPToolUse)

struct IconToolItem {
    // A plain flag stands in place of the optional result, so the result's text is not available
    // from this item, and the flag alone cannot tell an unanswered call from a successful one.
    VORLIX_FLAG_TOOL_ITEM_FIELDS(IconToolItem, IconToolUse)
};
struct NameToolItem {
    VORLIX_FLAG_TOOL_ITEM_FIELDS(NameToolItem, NameToolUse)
};
// Capability calls always merge.
struct CapabilityToolItem {
    // The fields include neither toolResult nor isPending. aggregateRun still accepts this item
    // because the capability aggregate lacks the matching fields, so adding either one to the
    // aggregate alone would stop this from compiling.
    VORLIX_FLAG_TOOL_ITEM_FIELDS(CapabilityToolItem, CapabilityToolUse)
    using Aggregate = AggregateCapabilityToolItem;
    static bool canAggregate(const CapabilityToolItem&, const CapabilityToolItem&) { return true; }
    static Aggregate aggregate(const std::vector<CapabilityToolItem>& run) { return transcript_detail::aggregateRun<Aggregate>(run); }
};

// With no parsed tool use to hold the call's identifier, it is kept directly as toolID.
VORLIX_APP_TOOL_ITEM(BuildProjectToolItem)
VORLIX_APP_TOOL_ITEM(AddWidgetToPreviewToolItem)
VORLIX_APP_TOOL_ITEM(GetASCAuthToolItem)

struct GenerateIconToolItem {
    MessageID messageID;
    int index = 0;
    std::string toolID;
    // The input as the agent sent it.
    JSONObject input {};
    std::optional<ToolResult> toolResult {};
    bool isObsolete = false;
    VORLIX_CONTENT_BLOCK_ITEM(GenerateIconToolItem)
};

// Build-log reads merge while neither failed.
struct GetBuildLogToolItem {
    MessageID messageID;
    int index = 0;
    // Identifies this one call and is lost on merging; in the aggregate, only the id inside each
    // result still points to a call.
    std::string toolID;
    std::optional<ToolResult> toolResult {};
    bool isObsolete = false;
    bool isPending = false;
    VORLIX_CONTENT_BLOCK_ITEM(GetBuildLogToolItem)
    using Aggregate = AggregateGetBuildLogToolItem;
    // Two unanswered reads merge, and a read that later fails drops out of the run, because a
    // failure on either side refuses the merge.
    static bool canAggregate(const GetBuildLogToolItem& a, const GetBuildLogToolItem& b)
    {
        return !transcript_detail::isError(a.toolResult) && !transcript_detail::isError(b.toolResult);
    }
    static Aggregate aggregate(const std::vector<GetBuildLogToolItem>& run) { return transcript_detail::aggregateRun<Aggregate>(run); }
};

#undef VORLIX_CONTENT_BLOCK_ITEM
#undef VORLIX_TOOL_AGGREGATE
#undef VORLIX_PENDING_TOOL_ITEM
#undef VORLIX_TOOL_ITEM
#undef VORLIX_FLAG_TOOL_ITEM_FIELDS
#undef VORLIX_APP_TOOL_ITEM

} // namespace vorlix
