#pragma once

#include "Base/Core/Data.h"
#include "Transcript/Model/AnyTranscriptItem.h"
#include "Transcript/Model/ConversationItems.h"
#include "Transcript/Model/ToolUses.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vorlix {

enum class SymbolTint { secondary, green, red };
// How a line shows a change of its text: at once, cross-faded, or as a number counting up (the
// changed characters roll in from below).
enum class TextTransition { none, opacity, numericCountingUp };

// One line: symbol, status text (tagged titles become a badge and message), and for a failed
// call with feedback the feedback button.
struct TranscriptStatusLineContent {
    std::string title;
    std::string systemImage;
    SymbolTint symbolColor = SymbolTint::secondary;
    bool isPending = false;
    // Whether a title of one element is drawn as a badge; the attempt line never is.
    bool readsTags = true;
    // The failed call's message, when the line offers feedback on it.
    std::optional<MessageID> errorFeedback;
    // The symbol turns continuously (the placeholder's gear) rather than pulsing.
    bool rotates = false;
    TextTransition textContentTransition = TextTransition::none;
    // A title change animates exactly when this changes; absent, the title itself is the key.
    std::optional<std::string> textAnimationKey;
    // The symbol turns once each time this changes (the count of a run of failed attempts).
    std::optional<std::int64_t> rotationTrigger;
    bool operator==(const TranscriptStatusLineContent&) const = default;
};
// A header that opens in place to show the detail under it.
struct TranscriptExpandableContent {
    std::string systemImage;
    bool isPulsing = false;
    bool isExpandable = false;
    std::string expandAccessibilityLabel;
    std::string collapseAccessibilityLabel;
    std::string header;
    bool headerIsMonospaced = false;
    std::optional<std::string> detail;
    // The detail is the agent's prose, drawn as inline Markdown, rather than code.
    bool detailIsMarkdown = false;
    bool operator==(const TranscriptExpandableContent&) const = default;
};
struct TranscriptAssistantTextContent {
    std::string text;
    bool operator==(const TranscriptAssistantTextContent&) const = default;
};
struct TranscriptUserTextContent {
    std::string text;
    bool hasError = false;
    bool operator==(const TranscriptUserTextContent&) const = default;
};
struct TranscriptUserImageContent {
    std::optional<Data> data;
    bool hasError = false;
    bool operator==(const TranscriptUserImageContent&) const = default;
};
struct TranscriptNewConversationContent {
    bool operator==(const TranscriptNewConversationContent&) const = default;
};
struct TranscriptLoadMoreContent {
    bool operator==(const TranscriptLoadMoreContent&) const = default;
};
// The open question of a waiting agent, as a form whose answers go back with the request.
struct TranscriptQuestionPromptContent {
    std::string requestId;
    std::vector<AskQuestion> questions;
    bool operator==(const TranscriptQuestionPromptContent&) const = default;
};
// An answered question call: each question asked with the answer read back from its result.
struct TranscriptAskRecordContent {
    struct Row {
        std::string question;
        std::optional<std::string> answer;
        bool operator==(const Row&) const = default;
    };
    std::vector<Row> rows;
    bool operator==(const TranscriptAskRecordContent&) const = default;
};
// The question whether to set up App Store Connect, answered with its request.
struct TranscriptASCSetupPromptContent {
    std::string requestID;
    bool operator==(const TranscriptASCSetupPromptContent&) const = default;
};
// The control that restores a commit, reapplies one that was undone, or marks the current one.
struct TranscriptRollbackControlContent {
    CommitID commitID;
    bool isCurrentCommit = false;
    bool isObsolete = false;
    bool operator==(const TranscriptRollbackControlContent&) const = default;
};
// A commit the user made directly: the summary of what changed and its rollback control.
struct TranscriptUserEditContent {
    std::string summary;
    TranscriptRollbackControlContent rollback;
    bool operator==(const TranscriptUserEditContent&) const = default;
};
// The buttons under a finished turn, in the order of the footer's entries.
struct TranscriptResponseFooterContent {
    MessageID messageID;
    bool isObsolete = false;
    std::vector<ResponseFooterTranscriptItem::Item> items;
    bool operator==(const TranscriptResponseFooterContent&) const = default;
};
// An item whose kind has no cell here.
struct TranscriptEmptyContent {
    bool operator==(const TranscriptEmptyContent&) const = default;
};

// What each kind of cell draws, made from an item: a value, so a list can measure a row without
// a widget and a recycled widget can take any row of its kind.
struct TranscriptCellContent {
    using StatusLine = TranscriptStatusLineContent;
    using Expandable = TranscriptExpandableContent;
    using AssistantText = TranscriptAssistantTextContent;
    using UserText = TranscriptUserTextContent;
    using UserImage = TranscriptUserImageContent;
    using NewConversation = TranscriptNewConversationContent;
    using LoadMore = TranscriptLoadMoreContent;
    using Empty = TranscriptEmptyContent;
    using QuestionPrompt = TranscriptQuestionPromptContent;
    using AskRecord = TranscriptAskRecordContent;
    using ASCSetupPrompt = TranscriptASCSetupPromptContent;
    using UserEdit = TranscriptUserEditContent;
    using ResponseFooter = TranscriptResponseFooterContent;

    using Value = std::variant<Empty, StatusLine, Expandable, AssistantText, UserText, UserImage, NewConversation, LoadMore, QuestionPrompt, AskRecord, ASCSetupPrompt, UserEdit,
        ResponseFooter>;
    // The cell kinds, in the order of Value: widgets are recycled per kind.
    enum class Kind { empty, statusLine, expandable, assistantText, userText, userImage, newConversation, loadMore, questionPrompt, askRecord, ascSetupPrompt, userEdit, responseFooter };
    static constexpr int kindCount = 13;

    Value value;
    bool isObsolete = false;

    Kind kind() const { return Kind(value.index()); }
    template<class Case>
    const Case* as() const
    {
        return std::get_if<Case>(&value);
    }
    bool operator==(const TranscriptCellContent&) const = default;
};

// The cell of an item: `isAgentProject` is the transcript context's; `hasPendingASCSetup`
// whether the project server waits for an answer about setting up App Store Connect.
TranscriptCellContent makeCellContent(const AnyTranscriptItem& item, bool isAgentProject, bool hasPendingASCSetup = false);

} // namespace vorlix
