#pragma once

#include "Service/Endpoints/ResponseFeedbackEndpoints.h"
#include "Service/Records/Identifiers.h"
#include "Transcript/Model/TranscriptItemID.h"

#include <fmt/format.h>

#include <concepts>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vorlix {

// The result of one tool call, attached to the item of the call it answers.
struct ToolResult {
    // The identifier of the tool use it answers.
    std::string id;
    std::string content;
    bool isError = false;
    bool operator==(const ToolResult&) const = default;
};

// What a cell asks the transcript's owner to do. Not comparable: it is only ever handled.
struct TranscriptAction {
    struct Rollback {
        CommitID commitID;
    };
    struct ShowRollbackOptions {
        CommitID commitID;
    };
    struct ShowResponseFeedback {
        ResponseFeedbackSentiment sentiment;
        MessageID messageID;
    };
    struct RespondToASCSetup {
        std::string requestId;
        bool approved = false;
    };
    struct RespondToQuestion {
        std::string requestId;
        std::map<std::string, std::string> answers;
    };
    struct LoadMoreHistory { };

    std::variant<Rollback, ShowRollbackOptions, ShowResponseFeedback, RespondToASCSetup, RespondToQuestion, LoadMoreHistory> value;
};

// Handed to every cell when it is made: the kind of project, and the one handler of the
// actions its controls raise (called on the main thread, from the control's action).
struct TranscriptContext {
    bool isAgentProject = false;
    std::function<void(TranscriptAction)> actionHandler;
};

// A transcript item kind: an immutable value, equal field by field, identified by a
// TranscriptItemID, with the kind's name for logs.
template<class Item>
concept TranscriptItem = std::equality_comparable<Item> && requires(const Item& item) {
    { item.id() } -> std::convertible_to<TranscriptItemID>;
    { Item::typeName } -> std::convertible_to<std::string_view>;
};

// A kind whose neighbouring items merge into one aggregate: `canAggregate(earlier, later)`
// says whether the later joins the earlier's run, `aggregate(run)` stands for a non-empty run.
template<class Item>
concept AggregatableTranscriptItem = TranscriptItem<Item> && TranscriptItem<typename Item::Aggregate>
    && requires(const Item& item, const std::vector<Item>& run) {
           { Item::canAggregate(item, item) } -> std::same_as<bool>;
           { Item::aggregate(run) } -> std::same_as<typename Item::Aggregate>;
       };

// The kind's own description when it has one, else its name and identifier.
template<TranscriptItem Item>
std::string itemDescription(const Item& item)
{
    if constexpr (requires { { item.description() } -> std::convertible_to<std::string>; })
        return item.description();
    else
        return fmt::format("{}(id: {})", Item::typeName, TranscriptItemID(item.id()).description());
}

} // namespace vorlix
