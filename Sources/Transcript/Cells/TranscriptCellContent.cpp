/*
 * Turns a transcript item into the value its cell draws. makeCellContent tests the item against
 * one type after another and builds the content from the first match; search tools and app tools
 * have their own helpers, which return nothing for items outside their family so that the chain
 * goes on. Single calls are wrapped as lists of one, so that they share the line functions of
 * aggregated runs. The result is a snapshot and keeps no link to the item, so it must be made
 * again when the item or either flag changes.
 */
#include "Transcript/Cells/TranscriptCellContent.h"

#include "Transcript/Cells/AppToolLines.h"
#include "Transcript/Cells/AskToolItemCell.h"
#include "Transcript/Cells/BashToolLines.h"
#include "Transcript/Cells/FileToolLines.h"
#include "Transcript/Cells/SearchToolLines.h"
#include "Transcript/Cells/ThinkingLines.h"
#include "Transcript/Model/BasicTranscriptItems.h"
#include "Transcript/Model/ConversationItems.h"
#include "Transcript/Model/ToolItems.h"

#include "Base/JSON/JSONRawText.h"

#include <algorithm>

namespace vorlix {

namespace {

using Content = TranscriptCellContent;

// Pairs a payload with its obsolete flag. Any of the payload structs converts to Value at the
// call, so callers pass a line or a form directly.
Content content(Content::Value value, bool isObsolete)
{
    return Content { std::move(value), isObsolete };
}

// A call still without a result gives an empty list, so the line functions for runs see one use
// and no results.
std::vector<ToolResult> resultsOf(const std::optional<ToolResult>& result)
{
    return result ? std::vector<ToolResult> { *result } : std::vector<ToolResult> {};
}

// A tool item's line, or its failure line once its result says the call failed.
template<class Item, class Line, class ErrorLine>
Content toolContent(const Item& item, Line&& line, ErrorLine&& errorLine)
{
    // Only one of the two functions is called. errorLine runs only when a failed result is
    // present, which is why the callers' lambdas may dereference toolResult there without a check
    // of their own.
    if (item.toolResult && item.toolResult->isError)
        return content(errorLine(), item.isObsolete);
    return content(line(), item.isObsolete);
}

// Returns nothing when the item is none of these four types. Of them, only the grep line depends
// on isAgentProject.
std::optional<Content> searchToolContent(const AnyTranscriptItem& item, bool isAgentProject)
{
    if (const auto* glob = item.as<GlobToolItem>())
        return toolContent(*glob, [&] { return globToolLine(glob->toolUse, glob->toolResult); }, globToolErrorLine);
    if (const auto* grep = item.as<GrepToolItem>())
        return toolContent(*grep, [&] { return grepToolLine(grep->toolUse, grep->toolResult, isAgentProject); }, grepToolErrorLine);
    if (const auto* fetch = item.as<WebFetchToolItem>())
        return toolContent(*fetch, [&] { return webFetchToolLine(fetch->toolUse, fetch->toolResult); }, webFetchToolErrorLine);
    if (const auto* search = item.as<WebSearchToolItem>())
        return toolContent(*search, [&] { return webSearchToolLine(search->toolUse, search->toolResult); }, webSearchToolErrorLine);
    return std::nullopt;
}

// The failed result of a run, if any. A failed call never joins a run, so a run holding one is
// that call alone.
const ToolResult* failedResult(const std::vector<ToolResult>& results)
{
    // The pointer leads into the caller's list and is valid only as long as that list is
    // unchanged. With several failures, the first one is returned.
    const auto found = std::find_if(results.begin(), results.end(), [](const ToolResult& result) { return result.isError; });
    return found == results.end() ? nullptr : &*found;
}

// Returns nothing for an item that is no app tool. Single calls and runs of the same tool end in
// the same line function, so one call and a run of one read alike.
std::optional<Content> appToolContent(const AnyTranscriptItem& item, bool hasPendingASCSetup)
{
    if (const auto* read = item.as<ReadDocsToolItem>()) {
        return toolContent(
            *read, [&] { return readDocsToolLine({ read->toolUse }, resultsOf(read->toolResult), read->isPending); }, [&] { return resultErrorLine(*read->toolResult); });
    }
    if (const auto* reads = item.as<AggregateReadDocsToolItem>()) {
        // A failure replaces the summary of the run with the error line of the failed call.
        if (const auto* failed = failedResult(reads->toolResults))
            return content(resultErrorLine(*failed), reads->isObsolete);
        return content(readDocsToolLine(reads->toolUses, reads->toolResults, reads->isPending), reads->isObsolete);
    }
    if (const auto* search = item.as<SearchDocsToolItem>()) {
        return toolContent(
            *search, [&] { return searchDocsToolLine({ search->toolUse }, resultsOf(search->toolResult), search->isPending); },
            [&] { return resultErrorLine(*search->toolResult); });
    }
    if (const auto* searches = item.as<AggregateSearchDocsToolItem>()) {
        if (const auto* failed = failedResult(searches->toolResults))
            return content(resultErrorLine(*failed), searches->isObsolete);
        return content(searchDocsToolLine(searches->toolUses, searches->toolResults, searches->isPending), searches->isObsolete);
    }
    // There is no failure branch here: the line function gets the whole item and chooses the
    // wording itself.
    if (const auto* mcp = item.as<MCPToolItem>())
        return content(mcpToolLine(*mcp), mcp->isObsolete);
    if (const auto* widget = item.as<AddWidgetToPreviewToolItem>())
        return content(addWidgetToolLine(*widget), widget->isObsolete);
    // The optional result is passed on as it is, so this one function covers a build with and
    // without a result.
    if (const auto* build = item.as<BuildProjectToolItem>())
        return content(buildProjectToolLine(build->toolResult), build->isObsolete);
    if (const auto* icon = item.as<GenerateIconToolItem>())
        return content(generateIconToolLine(*icon), icon->isObsolete);
    if (const auto* log = item.as<GetBuildLogToolItem>()) {
        return toolContent(
            *log, [&] { return buildLogToolLine(resultsOf(log->toolResult), log->isPending); }, [&] { return resultErrorLine(*log->toolResult); });
    }
    if (const auto* logs = item.as<AggregateGetBuildLogToolItem>()) {
        if (const auto* failed = failedResult(logs->toolResults))
            return content(resultErrorLine(*failed), logs->isObsolete);
        return content(buildLogToolLine(logs->toolResults, logs->isPending), logs->isObsolete);
    }
    // The only row that depends on hasPendingASCSetup, so its content must be made again when that
    // flag changes.
    if (const auto* auth = item.as<GetASCAuthToolItem>())
        return content(ascAuthToolLine(auth->toolResult, hasPendingASCSetup), auth->isObsolete);
    // This row and the icon and capability rows below are made from the call alone; a result does
    // not change their text.
    if (const auto* name = item.as<NameToolItem>())
        return content(setNameToolLine(name->toolUse), name->isObsolete);
    if (const auto* icon = item.as<IconToolItem>())
        return content(setIconToolLine(icon->toolUse), icon->isObsolete);
    if (const auto* capability = item.as<CapabilityToolItem>())
        return content(capabilityToolLine({ capability->toolUse }), capability->isObsolete);
    if (const auto* capabilities = item.as<AggregateCapabilityToolItem>())
        return content(capabilityToolLine(capabilities->toolUses), capabilities->isObsolete);
    return std::nullopt;
}

// "Edited " and the changed properties by their stored names, in ascending order of those names
// (not of the enum), so the row reads the same whatever order the set keeps.
std::string userEditSummary(const Commit& commit)
{
    // Without this case the summary would end after "Edited " with no names.
    if (commit.changes.empty())
        return "Edited project";
    std::vector<std::string> names;
    for (const auto property : commit.changes)
        names.emplace_back(rawValue(property));
    std::sort(names.begin(), names.end());
    std::string summary = "Edited ";
    // The separator goes before every name but the first: the stored names b and a give "Edited a,
    // b".
    for (std::size_t i = 0; i < names.size(); ++i)
        summary += (i ? ", " : "") + names[i];
    return summary;
}

} // namespace

// The first matching type decides. Content::LoadMore is not produced here, since no item type maps
// to it. Prompts, the placeholder and the interrupted line pass false for the obsolete flag, so
// their cells are drawn at full opacity.
TranscriptCellContent makeCellContent(const AnyTranscriptItem& item, bool isAgentProject, bool hasPendingASCSetup)
{
    // The fields are given by position and must follow the order of TranscriptStatusLineContent.
    // The first two flags are isPending and readsTags, both off, so the title is not read as a
    // badge; the true after the empty feedback is rotates, which turns the gear.
    if (item.as<PlaceholderItem>())
        return content(Content::StatusLine { "Vorlixing up\u2026", "gearshape.fill", SymbolTint::secondary, false, false, {}, true, TextTransition::none, {}, {} }, false);
    // The same fields as the placeholder's, but with rotates off, so the symbol stands still.
    if (item.as<InterruptedItem>())
        return content(Content::StatusLine { "Interrupted", "stop.fill", SymbolTint::secondary, false, false, {}, false, TextTransition::none, {}, {} }, false);
    if (const auto* text = item.as<UserTextItem>())
        return content(Content::UserText { text->text, text->hasError }, text->isObsolete);
    if (const auto* image = item.as<UserImageItem>())
        return content(Content::UserImage { image->data, image->hasError }, image->isObsolete);
    if (const auto* text = item.as<AssistantTextItem>())
        return content(Content::AssistantText { text->text }, text->isObsolete);
    // The marker borrows the agent's text cell. The number is fixed here and not read from the
    // item, so the row reads "Paused after 50 responses."
    if (const auto* marker = item.as<ReflectionLimitItem>())
        return content(Content::AssistantText { "Paused after " + std::to_string(50) + " responses." }, marker->isObsolete);
    if (const auto* marker = item.as<NewConversationItem>())
        return content(Content::NewConversation {}, marker->isObsolete);
    if (const auto* edit = item.as<UserEditItem>()) {
        // The obsolete flag is passed twice: inside the rollback content for the control, and on
        // the whole content, where it sets the cell's opacity to 0.5.
        return content(Content::UserEdit { userEditSummary(edit->commit), { edit->commit.id, edit->isCurrentCommit, edit->isObsolete } }, edit->isObsolete);
    }
    // Here too the flag goes both to the footer's own content and to the cell as a whole.
    if (const auto* footer = item.as<ResponseFooterTranscriptItem>())
        return content(Content::ResponseFooter { footer->messageID, footer->isObsolete, footer->items }, footer->isObsolete);

    if (const auto* edit = item.as<EditToolItem>()) {
        // One failed edit is worded as a single attempt, by the same function that counts the
        // failures of a run below.
        if (edit->toolResult && edit->toolResult->isError)
            return content(editAttemptLine(1), edit->isObsolete);
        return content(editToolLine({ edit->toolUse }, resultsOf(edit->toolResult), edit->isPending, isAgentProject), edit->isObsolete);
    }
    if (const auto* edits = item.as<AggregateEditToolItem>()) {
        // A failed run shows how many attempts it holds instead of what was edited: three results
        // give editAttemptLine(3).
        if (edits->isError)
            return content(editAttemptLine(edits->toolResults.size()), edits->isObsolete);
        return content(editToolLine(edits->toolUses, edits->toolResults, edits->isPending, isAgentProject), edits->isObsolete);
    }
    // Reads have no failure branch; the result goes to readToolLine, failed or not.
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
        // Denial is checked first, because a denied command gets a line made from the call alone,
        // without its result.
        if (isDeniedBashResult(bash->toolResult))
            return content(bashToolDeniedLine(bash->toolUse), bash->isObsolete);
        return content(bashToolLine(bash->toolUse, bash->toolResult), bash->isObsolete);
    }
    if (const auto* ask = item.as<AskToolItem>())
        return content(askToolContent(ask->toolUse, ask->toolResult), ask->isObsolete);
    // The request id travels with the questions, so the form can send its answers back to the
    // request that is waiting.
    if (const auto* prompt = item.as<PermissionPromptItem>())
        return content(Content::QuestionPrompt { prompt->requestId, prompt->questions }, false);
    // No type appears in both helpers, so the order of these two calls does not affect the result.
    // The content is moved out of the optional to avoid copying its strings.
    if (auto searched = searchToolContent(item, isAgentProject))
        return std::move(*searched);
    if (auto appTool = appToolContent(item, hasPendingASCSetup))
        return std::move(*appTool);
    if (const auto* thinking = item.as<ThinkingItem>())
        return content(thinkingLine(*thinking), thinking->isObsolete);
    if (const auto* compaction = item.as<CompactionItem>())
        return content(compactionLine(*compaction), compaction->isObsolete);
    // Carries only the request id, which the answer needs; the cell's height depends on the font
    // alone.
    if (const auto* prompt = item.as<ASCSetupPromptItem>())
        return content(Content::ASCSetupPrompt { prompt->requestID }, false);
    // An item of any other type still gets content, so it keeps its place in the list as an empty
    // row.
    return content(Content::Empty {}, false);
}

} // namespace vorlix
