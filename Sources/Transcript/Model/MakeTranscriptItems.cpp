/*
 * Turns a history into a flat list of row identifiers plus a map from identifier to item. Each
 * entry yields its own small list, these are joined in history order, and the prompts waiting for
 * the user go in last. makeTranscriptItems does this from nothing, while TranscriptBuilder
 * remembers each entry's rows and where they start, so an update can cut the result back to the
 * first changed entry and append from there. An update relies on its order: count the kept
 * entries, store the context, drop, append, add prompts.
 */
#include "Transcript/Model/MakeTranscriptItems.h"

#include "Transcript/Model/ConversationItems.h"
#include "Transcript/Model/MakeMessageItems.h"

#include <algorithm>

namespace vorlix {

namespace {

// The prompts that wait for the user go after every entry's rows; the permission prompt
// takes the place of the running turn's placeholder, looked for from `searchFrom` on.
void addPrompts(TranscriptItems& result, std::size_t searchFrom, const std::optional<ToolPermissionRequest>& pendingPermissionRequest,
    const std::optional<std::string>& pendingASCSetupRequestID)
{
    if (pendingPermissionRequest) {
        // Stays empty when the input is not an object or has no "questions" array; the prompt is
        // still added, with an empty list.
        std::vector<AskQuestion> questions;
        if (pendingPermissionRequest->input.is_object()) {
            const auto found = pendingPermissionRequest->input.find("questions");
            if (found != pendingPermissionRequest->input.end() && found->is_array())
                questions = parseQuestions(*found);
        }
        // The start is clamped to the list's length, so a searchFrom past the end searches nothing
        // instead of forming an iterator out of range.
        const auto placeholder = std::find(result.ids.begin() + static_cast<std::ptrdiff_t>(std::min(searchFrom, result.ids.size())),
            result.ids.end(), TranscriptItemID::placeholder());
        // Overwriting the identifier keeps the row's position. The placeholder's item is erased
        // with it, so that the map holds no item without a row.
        if (placeholder != result.ids.end()) {
            *placeholder = TranscriptItemID::permissionPrompt();
            result.items.erase(TranscriptItemID::placeholder());
        } else {
            result.ids.push_back(TranscriptItemID::permissionPrompt());
        }
        result.items.insert_or_assign(TranscriptItemID::permissionPrompt(),
            AnyTranscriptItem(PermissionPromptItem { pendingPermissionRequest->requestId, pendingPermissionRequest->toolName, std::move(questions) }));
    }
    // Appended even when a placeholder exists, so with this prompt alone pending the placeholder
    // stays.
    if (pendingASCSetupRequestID) {
        result.ids.push_back(TranscriptItemID::ascSetupPrompt());
        result.items.insert_or_assign(TranscriptItemID::ascSetupPrompt(), AnyTranscriptItem(ASCSetupPromptItem { *pendingASCSetupRequestID }));
    }
}

// The builder compares this answer and not the whole request: exchanging one request for another
// with the same answer does not discard the kept entries.
bool asksQuestion(const std::optional<ToolPermissionRequest>& request)
{
    return request && request->toolName == "AskUserQuestion";
}

// True when one of the rows replaced an item already in the map.
bool appendRows(TranscriptItems& result, const TranscriptItems& rows)
{
    bool overlaps = false;
    // A repeated identifier is listed again, while the map has one item for it, the one written
    // last. The list can therefore be longer than the map.
    result.ids.insert(result.ids.end(), rows.ids.begin(), rows.ids.end());
    // The insertion stands left of the || on purpose: the other way round, the first overlap would
    // short-circuit the remaining insertions.
    for (const auto& [id, item] : rows.items)
        overlaps = !result.items.insert_or_assign(id, item).second || overlaps;
    return overlaps;
}

} // namespace

TranscriptItems makeEntryItems(const HistoryEntry& entry, bool isLastEntry, bool isAgentActive, const TranscriptProjectContext& projectContext,
    const std::optional<ToolPermissionRequest>& pendingPermissionRequest)
{
    // An entry without messages is taken to be a user edit: userEdit() is dereferenced below
    // without a check, so each entry must hold one or the other.
    if (const auto* turn = entry.messages())
        return makeMessageItems(entry, *turn, isLastEntry, isAgentActive, projectContext, pendingPermissionRequest);

    const Commit& commit = entry.userEdit()->commit;
    TranscriptItems result;
    if (commit.startsNewConversation) {
        const NewConversationItem marker { commit.id, entry.isObsolete };
        result.ids.push_back(marker.id());
        result.items.insert_or_assign(marker.id(), AnyTranscriptItem(marker));
    }
    // Without an effective commit the comparison is skipped and the edit is not marked as the
    // effective one.
    const auto& effective = projectContext.effectiveCommitID();
    const UserEditItem edit { commit, effective && *effective == commit.id, entry.isObsolete };
    result.ids.push_back(edit.id());
    result.items.insert_or_assign(edit.id(), AnyTranscriptItem(edit));
    return result;
}

TranscriptItems makeTranscriptItems(const std::vector<HistoryEntry>& history, const TranscriptProjectContext& projectContext,
    bool isAgentActive, const std::optional<ToolPermissionRequest>& pendingPermissionRequest,
    const std::optional<std::string>& pendingASCSetupRequestID)
{
    TranscriptItems result;
    // A guess at five rows an entry, so 20 entries reserve 100; a history with more rows just
    // grows the containers.
    result.ids.reserve(5 * history.size());
    result.items.reserve(5 * history.size());
    for (std::size_t i = 0; i < history.size(); ++i) {
        const TranscriptItems rows = makeEntryItems(history[i], i + 1 == history.size(), isAgentActive, projectContext, pendingPermissionRequest);
        appendRows(result, rows);
    }
    addPrompts(result, 0, pendingPermissionRequest, pendingASCSetupRequestID);
    return result;
}

const TranscriptItems& TranscriptBuilder::update(const Entries& history, const TranscriptProjectContext& projectContext, bool isAgentActive,
    const std::optional<ToolPermissionRequest>& pendingPermissionRequest, const std::optional<std::string>& pendingASCSetupRequestID)
{
    // The project's commits and a question prompt shape every entry's rows.
    std::size_t kept = 0;
    // Both counts leave out their last entry. With 4 entries built and a history of 5, keepable is
    // min(4, 3) = 3: the fourth was built as the last and no longer is, so it is built again along
    // with the fifth. Comparing pointers first avoids a deep comparison when the entry object is
    // the same.
    if (m_projectContext == projectContext && m_asksQuestion == asksQuestion(pendingPermissionRequest)) {
        // Only entries built as not the last can be kept, and the newest is built again.
        const std::size_t keepable = std::min(history.empty() ? 0 : history.size() - 1, m_built.empty() ? 0 : m_built.size() - 1);
        while (kept < keepable && (m_built[kept].entry == history[kept] || *m_built[kept].entry == *history[kept]))
            ++kept;
    }
    // Stored before the loop below, because append reads the context from the member.
    m_projectContext = projectContext;
    m_asksQuestion = asksQuestion(pendingPermissionRequest);

    // Must run before the row count is read: once the list is cut, its size is the index of the
    // first rebuilt row. If items were put back, the whole map was refilled, so 0 is reported.
    const bool dropsEarlierItems = dropFrom(kept);
    m_builtLastUpdate = history.size() - kept;
    m_firstRowBuiltLastUpdate = dropsEarlierItems ? 0 : m_result.ids.size();
    for (std::size_t i = kept; i < history.size(); ++i)
        append(history[i], i + 1 == history.size(), isAgentActive, pendingPermissionRequest);
    // Only the last entry ever makes a placeholder.
    addPrompts(m_result, m_built.empty() ? 0 : m_built.back().start, pendingPermissionRequest, pendingASCSetupRequestID);
    return m_result;
}

bool TranscriptBuilder::dropFrom(std::size_t first)
{
    // Read before the entries are discarded further down, as the flags go with them.
    const bool overlaps = std::any_of(m_built.begin() + static_cast<std::ptrdiff_t>(first), m_built.end(), [](const Built& built) { return built.overlaps; });
    // Cutting at the first dropped entry's start also removes the prompt rows, which lie within or
    // after the last entry's rows. When nothing was built, the list is emptied, since it may still
    // hold prompts.
    if (first < m_built.size())
        m_result.ids.resize(m_built[first].start);
    else
        m_result.ids.resize(m_built.empty() ? 0 : m_built.back().start + m_built.back().items.ids.size());
    // The prompts belong to no built entry, so the loop over the entries' items would miss them.
    m_result.items.erase(TranscriptItemID::permissionPrompt());
    m_result.items.erase(TranscriptItemID::ascSetupPrompt());
    for (std::size_t i = first; i < m_built.size(); ++i) {
        // This may also erase an item that a kept entry lists under the same identifier; the
        // refill below restores it.
        for (const auto& [id, item] : m_built[i].items.items)
            m_result.items.erase(id);
    }
    m_built.resize(first);
    if (!overlaps)
        return false;
    // A dropped row had replaced an earlier entry's item under the same identifier: the
    // kept entries' items are put back in their order, so that the later one wins again.
    m_result.items.clear();
    for (const auto& built : m_built) {
        for (const auto& [id, item] : built.items.items)
            m_result.items.insert_or_assign(id, item);
    }
    return true;
}

void TranscriptBuilder::append(std::shared_ptr<const HistoryEntry> entry, bool isLastEntry, bool isAgentActive,
    const std::optional<ToolPermissionRequest>& pendingPermissionRequest)
{
    // The start is the list's size before this entry's rows are added; taken later, it would point
    // past them.
    Built built { std::move(entry), isLastEntry, m_result.ids.size(), false, {} };
    built.items = makeEntryItems(*built.entry, isLastEntry, isAgentActive, *m_projectContext, pendingPermissionRequest);
    // The size comparison catches an entry that lists one identifier twice: three rows with two
    // items count as an overlap. appendRows comes first so that it runs in either case.
    built.overlaps = appendRows(m_result, built.items) || built.items.ids.size() != built.items.items.size();
    m_built.push_back(std::move(built));
}

} // namespace vorlix
