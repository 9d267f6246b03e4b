#pragma once

#include "AI/Agent/ToolPermissionRequest.h"
#include "Transcript/Model/HistoryEntry.h"
#include "Transcript/Model/TranscriptItems.h"
#include "Transcript/Model/TranscriptProjectContext.h"

#include <optional>
#include <vector>

namespace vorlix {

// The items of one turn: its blocks, the end-of-turn rows (pending flag, reflection limit,
// the question the pending request stands for, placeholder or interruption, footer), merged
// runs of tool items and the new-conversation marker. Pure; prints one line for an unknown tool.
TranscriptItems makeMessageItems(const HistoryEntry& entry, const HistoryEntry::Messages& messages, bool isLastEntry, bool isAgentActive,
    const TranscriptProjectContext& projectContext, const std::optional<ToolPermissionRequest>& pendingPermissionRequest);

// Fifty tool exchanges or more at the end of the turn: an assistant message with a tool use
// answered by a user message with a tool result.
bool isReflectionLimitReached(const std::vector<Message>& messages);

} // namespace vorlix
