#pragma once

#include "Transcript/Cells/TranscriptCellContent.h"
#include "Transcript/Model/ToolItems.h"

#include <cstdint>
#include <optional>
#include <string_view>

// The lines of searches: glob and grep in the project, fetching a page and searching the web.
namespace vorlix {

// The files of a glob result: its non-empty lines.
std::int64_t globFileCount(std::string_view result);
// The matches of an agent project's grep result, by the rule of its output mode.
std::int64_t grepMatchCount(std::string_view result, const std::optional<std::string>& outputMode);

TranscriptCellContent::StatusLine globToolLine(const GlobToolUse& use, const std::optional<ToolResult>& result);
TranscriptCellContent::StatusLine globToolErrorLine();
TranscriptCellContent::StatusLine grepToolLine(const GrepToolUse& use, const std::optional<ToolResult>& result, bool isAgentProject);
TranscriptCellContent::StatusLine grepToolErrorLine();

// The name a fetch is shown by: the address's host, or the text itself when it has none.
std::string webFetchShownName(const std::string& url);
TranscriptCellContent::StatusLine webFetchToolLine(const WebFetchToolUse& use, const std::optional<ToolResult>& result);
TranscriptCellContent::StatusLine webFetchToolErrorLine();
TranscriptCellContent::StatusLine webSearchToolLine(const WebSearchToolUse& use, const std::optional<ToolResult>& result);
TranscriptCellContent::StatusLine webSearchToolErrorLine();

} // namespace vorlix
