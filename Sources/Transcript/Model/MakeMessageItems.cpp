/*
 * Turns the messages of one history entry into transcript rows. A builder walks the blocks in
 * order, makes rows from them and joins tool results to their calls by identifier, whichever of
 * the two comes first. Tool items are held twice, as erased rows in `m_result` and as typed copies
 * in `m_lists`, so a change to a typed copy has to be written back to its row. After the walk,
 * unanswered calls may be dropped, the end of the turn gets its closing rows, neighbours are
 * merged and the marker of a new conversation is put in front, in that order.
 */
#include "Transcript/Model/MakeMessageItems.h"

#include "Base/Logging/Console.h"
#include "Base/Text/Text.h"
#include "Transcript/Model/BasicTranscriptItems.h"
#include "Transcript/Model/CleanedUserText.h"
#include "Transcript/Model/ConversationItems.h"
#include "Transcript/Model/ToolItems.h"

#include <fmt/format.h>

#include <algorithm>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

namespace vorlix {

namespace {

using Block = Message::ContentBlock;

// Tool names are compared in lower case; agents' names are nearly always ASCII.
std::string lowerToolName(std::string_view name)
{
    // The cast matters where char is signed: a byte of a non-ASCII letter would be negative there
    // and pass the comparison.
    if (std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        std::string lower(name);
        std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
        return lower;
    }
    return lowercased(name);
}

// A new kind needs its name in `toolKind` and a case in both `classify` and `attach`. Except for
// `compaction`, which has no result to keep, it also needs its item type in `Lists`.
enum class ToolKind {
    edit,
    write,
    read,
    grep,
    glob,
    webSearch,
    webFetch,
    icon,
    name,
    capability,
    compaction,
    buildProject,
    addWidgetToPreview,
    getASCAuth,
    generateIcon,
    getBuildLog,
    searchDocs,
    readDocs,
    bash,
    ask,
    mcp,
};

std::optional<ToolKind> toolKind(const std::string& lowerName)
{
    static const std::unordered_map<std::string, ToolKind> byName {
        { "edit", ToolKind::edit },
        { "write", ToolKind::write },
        { "read", ToolKind::read },
        { "grep", ToolKind::grep },
        { "glob", ToolKind::glob },
        { "websearch", ToolKind::webSearch },
        { "webfetch", ToolKind::webFetch },
        { "icon", ToolKind::icon },
        { "name", ToolKind::name },
        { "capability", ToolKind::capability },
        { "compaction", ToolKind::compaction },
        { "mcp__vorlix__build_project", ToolKind::buildProject },
        { "mcp__vorlix__add_widget_to_preview", ToolKind::addWidgetToPreview },
        { "mcp__vorlix__get_asc_auth", ToolKind::getASCAuth },
        { "mcp__vorlix__generate_icon", ToolKind::generateIcon },
        { "mcp__vorlix__get_build_log", ToolKind::getBuildLog },
        { "mcp__vorlix__search_docs", ToolKind::searchDocs },
        { "mcp__vorlix__read_docs", ToolKind::readDocs },
        { "bash", ToolKind::bash },
        { "askuserquestion", ToolKind::ask },
    };
    if (const auto found = byName.find(lowerName); found != byName.end())
        return found->second;
    // Tried after the exact names, so "mcp__vorlix__read_docs" has its own kind, while a name with
    // this prefix that is not in the table becomes a general `mcp` call.
    if (lowerName.starts_with("mcp__"))
        return ToolKind::mcp;
    return std::nullopt;
}

template<class Kind>
bool holds(const Message& message)
{
    return std::any_of(message.contentBlocks.begin(), message.contentBlocks.end(), [](const Block& block) { return std::holds_alternative<Kind>(block.value); });
}

bool reflectionLimitReached(const std::vector<const Message*>& messages)
{
    // A prompt followed by 50 pairs of call and result makes 101 messages: the loop counts 50 and
    // ends at p = 1, so the limit is reached. If a plain text reply comes last, the first pair
    // already fails and the count is 0.
    int count = 0;
    // Tool exchanges counted backwards from the end: a tool result answering a tool use.
    for (std::size_t p = messages.size(); p >= 2; p -= 2) {
        const Message& answer = *messages[p - 1];
        const Message& call = *messages[p - 2];
        if (answer.role != Message::Role::user || !holds<Block::ToolResult>(answer) || call.role != Message::Role::assistant
            || !holds<Block::ToolUse>(call))
            break;
        ++count;
    }
    return count >= 50;
}

template<class Item>
const std::string& toolUseID(const Item& item)
{
    // Some items store the identifier themselves, others inside their parsed tool use; the choice
    // is made at compile time by whether `toolID` exists.
    if constexpr (requires { item.toolID; })
        return item.toolID;
    else
        return item.toolUse.id;
}

// The working state of one call: the rows so far and, per tool kind, its items as they now are.
class TurnBuilder {
public:
    // Keeps references and pointers to the arguments, which must outlive the builder.
    TurnBuilder(const HistoryEntry& entry, const HistoryEntry::Messages& messages, const TranscriptProjectContext& projectContext)
        : m_entry(entry), m_turn(messages), m_projectContext(projectContext)
    {
        m_messages.reserve(1 + messages.subsequentMessages.size());
        m_messages.push_back(&messages.baseMessage);
        for (const auto& message : messages.subsequentMessages)
            m_messages.push_back(&message);
        m_result.ids.reserve(5 * m_messages.size());
        m_result.items.reserve(5 * m_messages.size());
    }

    TranscriptItems build(bool isLastEntry, bool isAgentActive, const std::optional<ToolPermissionRequest>& pendingPermissionRequest)
    {
        for (const Message* message : m_messages) {
            // The index is the block's place in its message, counted also for blocks that give no
            // row. Hiding one therefore does not change the identifiers of those after it.
            for (std::size_t index = 0; index < message->contentBlocks.size(); ++index)
                walk(*message, message->contentBlocks[index], static_cast<int>(index));
        }
        // Nothing of a turn runs unless an agent works on it now: the calls it was making when it
        // stopped never ran to an end, and the turn reads as interrupted.
        const bool isWorkedOn = isLastEntry && isAgentActive;
        const bool wasCutOff = !isWorkedOn && dropCutOffCalls();
        // Has to run before the merge, because it finds the last row by comparing its identifier
        // with those of the typed items, and a merged row no longer stands for one single item.
        endTurn(isWorkedOn, wasCutOff, pendingPermissionRequest);
        aggregate();
        markNewConversation();
        // Moves the rows out, so a builder serves for one call.
        return std::move(m_result);
    }

private:
    using Lists = std::tuple<std::vector<EditToolItem>, std::vector<WriteToolItem>, std::vector<ReadToolItem>, std::vector<GrepToolItem>,
        std::vector<GlobToolItem>, std::vector<WebSearchToolItem>, std::vector<WebFetchToolItem>, std::vector<IconToolItem>,
        std::vector<NameToolItem>, std::vector<CapabilityToolItem>, std::vector<BuildProjectToolItem>,
        std::vector<AddWidgetToPreviewToolItem>, std::vector<GetASCAuthToolItem>, std::vector<GenerateIconToolItem>,
        std::vector<GetBuildLogToolItem>, std::vector<SearchDocsToolItem>, std::vector<ReadDocsToolItem>, std::vector<BashToolItem>,
        std::vector<AskToolItem>, std::vector<MCPToolItem>>;

    template<class Item>
    std::vector<Item>& list()
    {
        return std::get<std::vector<Item>>(m_lists);
    }

    // Appends a row. `ids` holds the order and `items` the value for each identifier, and the two
    // must change together: the merge looks up every listed identifier with `at`, which throws for
    // a missing one.
    template<class Item>
    void make(Item item)
    {
        AnyTranscriptItem erased(std::move(item));
        auto id = erased.id();
        m_result.ids.push_back(id);
        m_result.items.insert_or_assign(std::move(id), std::move(erased));
    }

    // A changed item takes the place of its old value under the same identifier.
    template<class Item>
    void replace(const Item& item)
    {
        m_result.items.insert_or_assign(item.id(), AnyTranscriptItem(item));
    }

    // Takes away the row but leaves the typed copy in its list; a caller that wants that gone too
    // erases it itself.
    void remove(const TranscriptItemID& id)
    {
        std::erase(m_result.ids, id);
        m_result.items.erase(id);
    }

    // Hands over a result that was walked before its call. It leaves the map, so a second call
    // with the same identifier gets nothing unless another result arrives in between.
    std::optional<ToolResult> takeResult(const std::string& toolUseID)
    {
        const auto found = m_resultsByID.find(toolUseID);
        if (found == m_resultsByID.end())
            return std::nullopt;
        auto result = std::move(found->second);
        m_resultsByID.erase(found);
        return result;
    }

    // The typed copy is what later steps search and change; the row is what is shown.
    template<class Item>
    void makeTool(Item item)
    {
        list<Item>().push_back(item);
        make(std::move(item));
    }

    void walk(const Message& message, const Block& block, int index)
    {
        const bool isObsolete = m_entry.isObsolete;
        if (message.role == Message::Role::user) {
            if (const auto* text = std::get_if<Block::Text>(&block.value)) {
                // Only agent projects have local command records taken out. A block that is empty
                // after cleaning makes no row.
                auto cleaned = cleanedUserText(text->text, m_projectContext.source == ProjectSource::agent);
                if (!cleaned.empty())
                    make(UserTextItem { message.id, index, isObsolete, std::move(cleaned), message.hasError });
            } else if (const auto* image = std::get_if<Block::Image>(&block.value)) {
                make(UserImageItem { message.id, index, isObsolete, image->mediaType, image->data, message.hasError });
            } else if (const auto* result = std::get_if<Block::ToolResult>(&block.value)) {
                attach(*result);
            }
            // The message sources never put the assistant's kinds of blocks into a user message.
            return;
        }
        if (const auto* text = std::get_if<Block::Text>(&block.value)) {
            if (text->text == "(no content)" || text->text.starts_with("API Error:"))
                return;
            make(AssistantTextItem { message.id, index, block.isInProgress(), isObsolete, text->text });
        } else if (const auto* thinking = std::get_if<Block::Thinking>(&block.value)) {
            make(ThinkingItem { message.id, index, block.isInProgress(), isObsolete, thinking->thinking, block.duration() });
        } else if (std::holds_alternative<Block::RedactedThinking>(block.value)) {
            make(ThinkingItem { message.id, index, block.isInProgress(), isObsolete, std::nullopt, block.duration() });
        } else if (const auto* toolUse = std::get_if<Block::ToolUse>(&block.value)) {
            classify(message, block, *toolUse, index);
        }
    }

    void classify(const Message& message, const Block& block, const Block::ToolUse& use, int index)
    {
        const std::string name = lowerToolName(use.name);
        const auto kind = toolKind(name);
        // An unknown tool is logged and gets no row. Its result is later noted as an answer and
        // stored, but reaches no item.
        if (!kind) {
            Console::line(fmt::format("Error: unknown tool {}", name));
            return;
        }
        const MessageID& messageID = message.id;
        const bool isObsolete = m_entry.isObsolete;
        const std::string& id = use.id;
        const JSONObject& input = use.input;
        // For items that keep just the error flag of their result. Without a result yet the flag
        // is false, and `attachTo` sets it when one comes.
        auto flagged = [&] { return m_resultsByID.contains(id) ? takeResult(id)->isError : false; };
        switch (*kind) {
        case ToolKind::edit:
            return makeTool(EditToolItem { messageID, index, EditToolUse(id, input), takeResult(id), isObsolete, false });
        case ToolKind::write:
            return makeTool(WriteToolItem { messageID, index, WriteToolUse(id, input), takeResult(id), isObsolete, false });
        case ToolKind::read:
            return makeTool(ReadToolItem { messageID, index, ReadToolUse(id, input), takeResult(id), isObsolete, false });
        case ToolKind::grep:
            return makeTool(GrepToolItem { messageID, index, GrepToolUse(id, input), takeResult(id), isObsolete });
        case ToolKind::glob:
            return makeTool(GlobToolItem { messageID, index, GlobToolUse(id, input), takeResult(id), isObsolete });
        case ToolKind::webSearch:
            return makeTool(WebSearchToolItem { messageID, index, WebSearchToolUse(id, input), takeResult(id), isObsolete });
        case ToolKind::webFetch:
            return makeTool(WebFetchToolItem { messageID, index, WebFetchToolUse(id, input), takeResult(id), isObsolete });
        case ToolKind::icon:
            return makeTool(IconToolItem { messageID, index, IconToolUse(id, input), flagged(), isObsolete });
        case ToolKind::name:
            return makeTool(NameToolItem { messageID, index, NameToolUse(id, input), flagged(), isObsolete });
        case ToolKind::capability:
            return makeTool(CapabilityToolItem { messageID, index, CapabilityToolUse(id, input), flagged(), isObsolete });
        case ToolKind::compaction:
            // Goes into no typed list, so no result is attached to it and it is not dropped as a
            // cut-off call.
            return make(CompactionItem { messageID, index, block.isInProgress(), isObsolete });
        case ToolKind::buildProject:
            return makeTool(BuildProjectToolItem { messageID, index, id, takeResult(id), isObsolete });
        case ToolKind::addWidgetToPreview:
            return makeTool(AddWidgetToPreviewToolItem { messageID, index, id, takeResult(id), isObsolete });
        case ToolKind::getASCAuth:
            return makeTool(GetASCAuthToolItem { messageID, index, id, takeResult(id), isObsolete });
        case ToolKind::generateIcon:
            return makeTool(GenerateIconToolItem { messageID, index, id, input, takeResult(id), isObsolete });
        case ToolKind::getBuildLog:
            return makeTool(GetBuildLogToolItem { messageID, index, id, takeResult(id), isObsolete, false });
        case ToolKind::searchDocs:
            return makeTool(SearchDocsToolItem { messageID, index, SearchDocsToolUse(id, input), takeResult(id), isObsolete, false });
        case ToolKind::readDocs:
            return makeTool(ReadDocsToolItem { messageID, index, ReadDocsToolUse(id, input), takeResult(id), isObsolete, false });
        case ToolKind::bash:
            return makeTool(BashToolItem { messageID, index, BashToolUse(id, input), takeResult(id), isObsolete });
        case ToolKind::ask:
            return makeTool(AskToolItem { messageID, index, AskToolUse(id, input), takeResult(id), isObsolete });
        case ToolKind::mcp:
            // Passes on the lower-case name, not the one in `use`.
            return makeTool(MCPToolItem { messageID, index, MCPToolUse { id, name }, takeResult(id), isObsolete });
        }
    }

    // The result goes onto the first item of its kind made for the same tool use.
    template<class Item>
    void attachTo(const Block::ToolResult& result)
    {
        auto& items = list<Item>();
        const auto found = std::find_if(items.begin(), items.end(), [&](const Item& item) { return toolUseID(item) == result.id; });
        // The call has not been walked yet, or has no row; `attach` then stores the result, where
        // `classify` can pick it up.
        if (found == items.end())
            return;
        if constexpr (std::is_same_v<Item, ReadToolItem>) {
            // A read of an empty file is not shown at all.
            if (result.content == "<system-reminder>Warning: the code is empty.</system-reminder>" || result.content == "     1\t") {
                // The identifier is copied first, since erasing the element invalidates `found`.
                const auto id = found->id();
                items.erase(found);
                remove(id);
                // Tells `attach`, which called this, not to store the result of a read that is
                // gone.
                m_emptyReadEnded = true;
                return;
            }
        }
        // Items with an error flag take just that from the result; the others take the whole of
        // it.
        if constexpr (requires { found->isError; })
            found->isError = result.isError;
        else
            found->toolResult = ToolResult { result.id, result.content, result.isError };
        // The change above touched the typed copy, so the row has to be written again.
        replace(*found);
    }

    void attach(const Block::ToolResult& result)
    {
        // Noted before the tool's name is looked at, so a result with an unknown name also counts
        // as an answer.
        m_answeredCalls.insert(result.id);
        // Cleared for each result, so that an empty read affects the storing of its own result and
        // not of later ones.
        m_emptyReadEnded = false;
        if (const auto kind = toolKind(lowerToolName(result.name))) {
            switch (*kind) {
            case ToolKind::edit: attachTo<EditToolItem>(result); break;
            case ToolKind::write: attachTo<WriteToolItem>(result); break;
            case ToolKind::read: attachTo<ReadToolItem>(result); break;
            case ToolKind::grep: attachTo<GrepToolItem>(result); break;
            case ToolKind::glob: attachTo<GlobToolItem>(result); break;
            case ToolKind::webSearch: attachTo<WebSearchToolItem>(result); break;
            case ToolKind::webFetch: attachTo<WebFetchToolItem>(result); break;
            case ToolKind::icon: attachTo<IconToolItem>(result); break;
            case ToolKind::name: attachTo<NameToolItem>(result); break;
            case ToolKind::capability: attachTo<CapabilityToolItem>(result); break;
            case ToolKind::compaction: break;
            case ToolKind::buildProject: attachTo<BuildProjectToolItem>(result); break;
            case ToolKind::addWidgetToPreview: attachTo<AddWidgetToPreviewToolItem>(result); break;
            case ToolKind::getASCAuth: attachTo<GetASCAuthToolItem>(result); break;
            case ToolKind::generateIcon: attachTo<GenerateIconToolItem>(result); break;
            case ToolKind::getBuildLog: attachTo<GetBuildLogToolItem>(result); break;
            case ToolKind::searchDocs: attachTo<SearchDocsToolItem>(result); break;
            case ToolKind::readDocs: attachTo<ReadDocsToolItem>(result); break;
            case ToolKind::bash: attachTo<BashToolItem>(result); break;
            case ToolKind::ask: attachTo<AskToolItem>(result); break;
            case ToolKind::mcp: attachTo<MCPToolItem>(result); break;
            }
        }
        if (m_emptyReadEnded)
            return;
        // Stored even if it was just attached; a call with the same identifier that is walked
        // later takes it from here.
        m_resultsByID.insert_or_assign(result.id, ToolResult { result.id, result.content, result.isError });
    }

    // The turn's last row when it is a call of this kind that no result answers: it goes.
    template<class Item>
    bool dropIfCutOff()
    {
        // The last item of a kind goes only if it is also the last row. Whether it was answered is
        // looked up in `m_answeredCalls`, because an item with just an error flag looks the same
        // before its result as after a successful one.
        auto& items = list<Item>();
        if (items.empty() || m_result.ids.empty() || items.back().id() != m_result.ids.back()
            || m_answeredCalls.contains(toolUseID(items.back())))
            return false;
        const auto id = items.back().id();
        items.pop_back();
        remove(id);
        return true;
    }

    // The pointer is there to deduce the item types from `Lists` and is never read. The fold stops
    // at the first kind that drops its call, so one pass removes at most one row.
    template<class... Items>
    bool dropLastIfCutOff(std::tuple<std::vector<Items>...>*)
    {
        return (dropIfCutOff<Items>() || ...);
    }

    // Takes off the end of the turn the calls that were still running when it stopped (the agent
    // was stopped or its process ended); true when there were any.
    bool dropCutOffCalls()
    {
        bool dropped = false;
        // Repeated because several calls may be open at once. With a text, an answered bash call
        // and two unanswered reads, the reads go one after the other, and the loop stops at the
        // bash call.
        while (dropLastIfCutOff(static_cast<Lists*>(nullptr)))
            dropped = true;
        return dropped;
    }

    // True when the newest item of this kind is also the last row. Rows of any other sort made
    // after it turn this false, so the answer depends on when it is asked.
    template<class Item>
    bool isLatestOfKindLast() const
    {
        const auto& items = std::get<std::vector<Item>>(m_lists);
        return !items.empty() && !m_result.ids.empty() && items.back().id() == m_result.ids.back();
    }

    template<class Item>
    void markPending(bool isPending)
    {
        // Since one row is last, at most one of the kinds that `endTurn` passes in is changed. The
        // flag is set whether or not the item has a result.
        if (!isLatestOfKindLast<Item>())
            return;
        auto& latest = list<Item>().back();
        latest.isPending = isPending;
        replace(latest);
    }

    template<class... Items>
    bool endsWithLatestOf() const
    {
        return (isLatestOfKindLast<Items>() || ...);
    }

    void endTurn(bool isWorkedOn, bool wasCutOff, const std::optional<ToolPermissionRequest>& pendingPermissionRequest)
    {
        const Message& last = *m_messages.back();

        // Only the turn's very last item waits, while the turn goes on.
        const bool waits = isWorkedOn && !last.endTurn;
        markPending<EditToolItem>(waits);
        markPending<WriteToolItem>(waits);
        markPending<ReadToolItem>(waits);
        markPending<SearchDocsToolItem>(waits);
        markPending<ReadDocsToolItem>(waits);
        markPending<GetBuildLogToolItem>(waits);

        // Made after the pending flags are set, because this row becomes the last one. From here
        // on no tool call counts as the turn's end, so a placeholder or an interrupted row can
        // follow it.
        if (reflectionLimitReached(m_messages))
            make(ReflectionLimitItem { last.id, m_entry.isObsolete });

        // The question prompt stands in for the unanswered question call it asks about.
        if (pendingPermissionRequest && pendingPermissionRequest->toolName == "AskUserQuestion") {
            const auto& asks = list<AskToolItem>();
            // Searched from the newest call back. The row is removed before the end of the turn is
            // judged, so the hidden question does not count as its last row.
            const auto open = std::find_if(asks.rbegin(), asks.rend(), [](const AskToolItem& item) { return !item.toolResult; });
            if (open != asks.rend())
                remove(open->id());
        }

        // A call at the end counts here with or without a result. Kinds that are not listed, such
        // as `IconToolItem` or `BuildProjectToolItem`, do not stand for the agent at work, so a
        // placeholder may follow them while it works.
        const bool endsWithRunningTool = endsWithLatestOf<EditToolItem, WriteToolItem, ReadToolItem, GrepToolItem, GlobToolItem,
            WebSearchToolItem, WebFetchToolItem, SearchDocsToolItem, ReadDocsToolItem, GetBuildLogToolItem, BashToolItem, MCPToolItem,
            GetASCAuthToolItem, AskToolItem>();
        // A call's line stands for the agent at work while it works; once it is not, a turn that
        // no reply of the agent ended was stopped, also right after a call came back. The prompt
        // and the results are the user's side and say nothing of it.
        const bool endedSomewhere = std::any_of(m_messages.begin(), m_messages.end(),
            [](const Message* message) { return message->role == Message::Role::assistant && message->endTurn; });
        const bool stoppedAfterCall = !isWorkedOn && endsWithRunningTool && !endedSomewhere;
        // A stop (or a failure) before the agent said anything closes the turn on the user's own
        // message: no end the agent gave it, and one the stored conversation does not carry, so
        // the turn reads as interrupted live as it does after a restart.
        const bool onlyThePrompt = std::none_of(
            m_messages.begin(), m_messages.end(), [](const Message* message) { return message->role == Message::Role::assistant; });
        const bool agentEndedIt = last.endTurn && !onlyThePrompt;
        // A prompt alone gets the placeholder while the agent works and the interrupted row
        // otherwise. A last bash call gets no row while the agent works; once it stops without
        // having ended the turn, the interrupted row follows. Calls that were cut off imply that
        // nobody works on the turn, so they lead to the interrupted row as well. A message still
        // streaming gets neither, nor does a turn without rows.
        if (!last.isStreaming && !m_result.ids.empty() && (wasCutOff || ((!endsWithRunningTool || stoppedAfterCall) && !agentEndedIt))) {
            if (isWorkedOn)
                make(PlaceholderItem {});
            else
                make(InterruptedItem { last.id });
        }

        std::vector<ResponseFooterTranscriptItem::Item> footer;
        if (!m_turn.baseMessage.isPartOfInFlightResponseChain)
            footer.push_back(ResponseFooterTranscriptItem::Item::feedback());
        if (!m_entry.commits.empty()) {
            // The newest commit of the entry, so a rollback returns to the state after the whole
            // turn. It is not offered when that commit is already the effective one, or while the
            // last message streams.
            const CommitID& commitID = m_entry.commits.back().id;
            const auto& effective = m_projectContext.effectiveCommitID();
            if ((!effective || *effective != commitID) && !last.isStreaming)
                footer.push_back(ResponseFooterTranscriptItem::Item::rollback(commitID, false));
        }
        // Without a base commit there is no footer, which leaves out the entries of agent
        // projects.
        if (!footer.empty() && m_turn.baseCommit)
            make(ResponseFooterTranscriptItem { m_turn.baseCommit->id, m_turn.baseMessage.id, m_entry.isObsolete, std::move(footer) });
    }

    // Runs of neighbours that may merge become one aggregate under the first one's identifier.
    void aggregate()
    {
        TranscriptItems merged;
        merged.ids.reserve(m_result.ids.size());
        merged.items.reserve(m_result.items.size());
        std::vector<std::shared_ptr<const AggregatableTranscriptItemBoxBase>> run;
        auto flush = [&] {
            if (run.empty())
                return;
            // The first box builds the aggregate from the whole run, also when the run is just
            // itself.
            AnyTranscriptItem aggregate = run.front()->aggregate(run);
            auto id = aggregate.id();
            merged.ids.push_back(id);
            merged.items.insert_or_assign(std::move(id), std::move(aggregate));
            run.clear();
        };
        for (const auto& id : m_result.ids) {
            const AnyTranscriptItem& item = m_result.items.at(id);
            // The newest member is asked, not the first, so a run grows link by link. For rows A,
            // B, T, C, where A and B may merge and T cannot be aggregated, the result is AB, T, C.
            // The static cast relies on `canAggregate` accepting nothing but aggregatable boxes.
            if (!run.empty() && run.back()->canAggregate(*item.box())) {
                run.push_back(std::static_pointer_cast<const AggregatableTranscriptItemBoxBase>(item.box()));
                continue;
            }
            // The run is written out before the current row is handled, which keeps the rows in
            // order.
            flush();
            if (auto box = std::dynamic_pointer_cast<const AggregatableTranscriptItemBoxBase>(item.box())) {
                run.push_back(std::move(box));
                continue;
            }
            merged.ids.push_back(id);
            merged.items.insert_or_assign(id, item);
        }
        // A run that reaches the last row has nothing after it to close it.
        flush();
        m_result = std::move(merged);
    }

    void markNewConversation()
    {
        if (!m_turn.baseCommit || !m_turn.baseCommit->startsNewConversation)
            return;
        const NewConversationItem marker { m_turn.baseCommit->id, m_entry.isObsolete };
        // Put in front after the merge, so the marker takes no part in a run. It is added even
        // when the turn has no other row.
        m_result.ids.insert(m_result.ids.begin(), marker.id());
        m_result.items.insert_or_assign(marker.id(), AnyTranscriptItem(marker));
    }

    const HistoryEntry& m_entry;
    const HistoryEntry::Messages& m_turn;
    const TranscriptProjectContext& m_projectContext;
    std::vector<const Message*> m_messages;
    TranscriptItems m_result;
    // Typed copies of the tool rows, in the order in which they were made within each kind.
    Lists m_lists;
    // Results by the identifier of their tool use, for calls that are walked later.
    std::unordered_map<std::string, ToolResult> m_resultsByID;
    // Every call some result of the turn answers, attached or not.
    std::unordered_set<std::string> m_answeredCalls;
    // Set by `attachTo` and read by `attach` within the same call.
    bool m_emptyReadEnded = false;
};

} // namespace

TranscriptItems makeMessageItems(const HistoryEntry& entry, const HistoryEntry::Messages& messages, bool isLastEntry, bool isAgentActive,
    const TranscriptProjectContext& projectContext, const std::optional<ToolPermissionRequest>& pendingPermissionRequest)
{
    // The builder lives for this call alone, so the references it holds need to last no longer
    // than that.
    return TurnBuilder(entry, messages, projectContext).build(isLastEntry, isAgentActive, pendingPermissionRequest);
}

bool isReflectionLimitReached(const std::vector<Message>& messages)
{
    // Pointers into `messages`, so that the check shared with the builder copies no message.
    std::vector<const Message*> all;
    all.reserve(messages.size());
    for (const auto& message : messages)
        all.push_back(&message);
    return reflectionLimitReached(all);
}

} // namespace vorlix
