#pragma once

#include "Transcript/Cells/TranscriptCellContent.h"
#include "Transcript/Model/ToolItems.h"

namespace vorlix {

// The line of one shell command: its description or first line, opening to the whole command.
TranscriptCellContent::Expandable bashToolLine(const BashToolUse& use, const std::optional<ToolResult>& result);
// The line of a command the user refused to run.
TranscriptCellContent::StatusLine bashToolDeniedLine(const BashToolUse& use);
// The user refused it: an error result carrying the denial.
bool isDeniedBashResult(const std::optional<ToolResult>& result);

} // namespace vorlix
