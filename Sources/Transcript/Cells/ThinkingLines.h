#pragma once

#include "Transcript/Cells/TranscriptCellContent.h"
#include "Transcript/Model/ConversationItems.h"

#include <string>

// The lines of what the agent does between its answers: thinking, and compacting its context.
namespace vorlix {

// "45 seconds", "2 minutes", "1 hour": the largest unit the duration reaches, rounded.
std::string thinkingDurationText(double seconds);
// The brain line that opens to the reasoning, drawn as the transcript's inline Markdown.
TranscriptCellContent::Expandable thinkingLine(const ThinkingItem& item);
TranscriptCellContent::StatusLine compactionLine(const CompactionItem& item);

} // namespace vorlix
