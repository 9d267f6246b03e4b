#pragma once

#include "Transcript/Cells/TranscriptCellContent.h"
#include "Transcript/Model/ToolItems.h"

#include <string>
#include <string_view>
#include <vector>

// The one line of a run of file reads, edits or writes, and the attempt line of failed edits.
namespace vorlix {

// Last path components of the paths in order, each once, empty paths skipped.
template<class Use>
std::vector<std::string> fileToolFileNames(const std::vector<Use>& uses);

// Line feeds plus one; none counts 0.
std::int64_t lineCount(const std::optional<std::string>& text);

TranscriptCellContent::StatusLine editToolLine(const std::vector<EditToolUse>& uses, const std::vector<ToolResult>& results, bool isPending, bool isAgentProject);
TranscriptCellContent::StatusLine readToolLine(const std::vector<ReadToolUse>& uses, const std::vector<ToolResult>& results, bool isPending);
TranscriptCellContent::StatusLine writeToolLine(const std::vector<WriteToolUse>& uses, const std::vector<ToolResult>& results, bool isPending);
TranscriptCellContent::StatusLine editAttemptLine(std::size_t attempts);
TranscriptCellContent::StatusLine writeAttemptLine();

} // namespace vorlix
