#include "Transcript/Cells/TranscriptCellContent.h"

#include "Transcript/Cells/AskToolItemCell.h"
#include "Transcript/Cells/BashToolLines.h"
#include "Transcript/Cells/FileToolLines.h"
#include "Transcript/Model/BasicTranscriptItems.h"
#include "Transcript/Model/ConversationItems.h"
#include "Transcript/Model/ToolItems.h"

namespace vorlix {

namespace {

using Content = TranscriptCellContent;

Content content(Content::Value value, bool isObsolete)
{
    return Content { std::move(value), isObsolete };
}

std::vector<ToolResult> resultsOf(const std::optional<ToolResult>& result)
{
    return result ? std::vector<ToolResult> { *result } : std::vector<ToolResult> {};
}

} // namespace

TranscriptCellContent makeCellContent(const AnyTranscriptItem& item, bool isAgentProject)
{
    if (item.as<PlaceholderItem>())
        return content(Content::StatusLine { "Vorlixing up\u2026", "gearshape.fill", SymbolTint::secondary, false, false, {}, true, TextTransition::none, {}, {} }, false);
    if (item.as<InterruptedItem>())
        return content(Content::StatusLine { "Interrupted", "stop.fill", SymbolTint::secondary, false, false, {}, false, TextTransition::none, {}, {} }, false);
    if (const auto* text = item.as<UserTextItem>())
        return content(Content::UserText { text->text, text->hasError }, text->isObsolete);
    if (const auto* image = item.as<UserImageItem>())
        return content(Content::UserImage { image->data, image->hasError }, image->isObsolete);
    if (const auto* text = item.as<AssistantTextItem>())
        return content(Content::AssistantText { text->text }, text->isObsolete);
    if (const auto* marker = item.as<ReflectionLimitItem>())
        return content(Content::AssistantText { "Paused after " + std::to_string(50) + " responses." }, marker->isObsolete);
    if (const auto* marker = item.as<NewConversationItem>())
        return content(Content::NewConversation {}, marker->isObsolete);

    if (const auto* edit = item.as<EditToolItem>()) {
        if (edit->toolResult && edit->toolResult->isError)
            return content(editAttemptLine(1), edit->isObsolete);
        return content(editToolLine({ edit->toolUse }, resultsOf(edit->toolResult), edit->isPending, isAgentProject), edit->isObsolete);
    }
    if (const auto* edits = item.as<AggregateEditToolItem>()) {
        if (edits->isError)
            return content(editAttemptLine(edits->toolResults.size()), edits->isObsolete);
        return content(editToolLine(edits->toolUses, edits->toolResults, edits->isPending, isAgentProject), edits->isObsolete);
    }
    if (const auto* read = item.as<ReadToolItem>())
        return content(readToolLine({ read->toolUse }, resultsOf(read->toolResult), read->isPending), read->isObsolete);
    if (const auto* reads = item.as<AggregateReadToolItem>())
        return content(readToolLine(reads->toolUses, reads->toolResults, reads->isPending), reads->isObsolete);
    if (const auto* write = item.as<WriteToolItem>()) {
        if (write->toolResult && write->toolResult->isError)
            return content(writeAttemptLine(), write->isObsolete);
        return content(writeToolLine({ write->toolUse }, resultsOf(write->toolResult), write->isPending), write->isObsolete);
    }
    if (const auto* writes = item.as<AggregateWriteToolItem>())
        return content(writeToolLine(writes->toolUses, writes->toolResults, writes->isPending), writes->isObsolete);
    if (const auto* bash = item.as<BashToolItem>()) {
        if (isDeniedBashResult(bash->toolResult))
            return content(bashToolDeniedLine(bash->toolUse), bash->isObsolete);
        return content(bashToolLine(bash->toolUse, bash->toolResult), bash->isObsolete);
    }
    if (const auto* ask = item.as<AskToolItem>())
        return content(askToolContent(ask->toolUse, ask->toolResult), ask->isObsolete);
    if (const auto* prompt = item.as<PermissionPromptItem>())
        return content(Content::QuestionPrompt { prompt->requestId, prompt->questions }, false);
    return content(Content::Empty {}, false);
}

} // namespace vorlix
