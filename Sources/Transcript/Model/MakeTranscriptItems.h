#pragma once

#include "AI/Agent/ToolPermissionRequest.h"
#include "Transcript/Model/HistoryEntry.h"
#include "Transcript/Model/TranscriptItems.h"
#include "Transcript/Model/TranscriptProjectContext.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vorlix {

// The whole transcript of a history (oldest entry first): every entry's rows in order, then
// the pending permission request's prompt (in the place of the running turn's placeholder, or
// at the end) and the pending App Store Connect setup prompt last. Pure.
TranscriptItems makeTranscriptItems(const std::vector<HistoryEntry>& history, const TranscriptProjectContext& projectContext,
    bool isAgentActive, const std::optional<ToolPermissionRequest>& pendingPermissionRequest,
    const std::optional<std::string>& pendingASCSetupRequestID);

// The rows of one entry: a user edit's (with its new-conversation marker), or a turn's.
TranscriptItems makeEntryItems(const HistoryEntry& entry, bool isLastEntry, bool isAgentActive, const TranscriptProjectContext& projectContext,
    const std::optional<ToolPermissionRequest>& pendingPermissionRequest);

// makeTranscriptItems over and over for one transcript, at the cost of what changed: the rows
// of an entry are kept while the entry and everything that shapes its rows stay the same (the
// same entry object, or an equal one), and only the entries from the first changed one on are
// built again. The newest entry is always built again: it is the one that streams, and being
// the last, agent activity and the pending requests shape it. The result equals
// makeTranscriptItems of the same arguments. Main thread, like its lists.
class TranscriptBuilder {
public:
    using Entries = std::vector<std::shared_ptr<const HistoryEntry>>;

    // Valid until the next update.
    const TranscriptItems& update(const Entries& history, const TranscriptProjectContext& projectContext, bool isAgentActive,
        const std::optional<ToolPermissionRequest>& pendingPermissionRequest, const std::optional<std::string>& pendingASCSetupRequestID);

    const TranscriptItems& result() const { return m_result; }
    // How many entries the last update built (the rest were kept), for tests and benchmarks.
    std::size_t entriesBuiltLastUpdate() const { return m_builtLastUpdate; }
    // The first row of the result the last update built again: the rows before it, and their
    // items, are those of the update before.
    std::size_t firstRowBuiltLastUpdate() const { return m_firstRowBuiltLastUpdate; }

private:
    struct Built {
        std::shared_ptr<const HistoryEntry> entry;
        bool isLastEntry = false;
        // Where its rows begin in the result.
        std::size_t start = 0;
        // One of its rows replaced an equal identifier of an earlier entry (or of itself).
        bool overlaps = false;
        TranscriptItems items;
    };

    // Whether items of the kept entries were put back (a dropped row had replaced one).
    bool dropFrom(std::size_t first);
    void append(std::shared_ptr<const HistoryEntry> entry, bool isLastEntry, bool isAgentActive,
        const std::optional<ToolPermissionRequest>& pendingPermissionRequest);

    std::vector<Built> m_built;
    std::optional<TranscriptProjectContext> m_projectContext;
    bool m_asksQuestion = false;
    TranscriptItems m_result;
    std::size_t m_builtLastUpdate = 0;
    std::size_t m_firstRowBuiltLastUpdate = 0;
};

} // namespace vorlix
