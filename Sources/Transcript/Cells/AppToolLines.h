#pragma once

#include "Transcript/Cells/TranscriptCellContent.h"
#include "Transcript/Model/ToolItems.h"

#include <optional>
#include <vector>

// The lines of the application's own tools (documentation, build, widget preview, icon, build
// log, App Store Connect, project name, icon and capabilities) and of the user's MCP servers.
namespace vorlix {

// A failed call whose text stands as the title, under the error symbol.
TranscriptCellContent::StatusLine resultErrorLine(const ToolResult& result);

TranscriptCellContent::StatusLine readDocsToolLine(const std::vector<ReadDocsToolUse>& uses, const std::vector<ToolResult>& results, bool isPending);
TranscriptCellContent::StatusLine searchDocsToolLine(const std::vector<SearchDocsToolUse>& uses, const std::vector<ToolResult>& results, bool isPending);

// "Server: Tool words" from an MCP tool's name, the server named as the user's installed
// servers name it.
std::string mcpToolTitle(const std::string& toolName);
TranscriptCellContent::StatusLine mcpToolLine(const MCPToolItem& item);

TranscriptCellContent::StatusLine addWidgetToolLine(const AddWidgetToPreviewToolItem& item);
TranscriptCellContent::StatusLine buildProjectToolLine(const std::optional<ToolResult>& result);
TranscriptCellContent::StatusLine generateIconToolLine(const GenerateIconToolItem& item);
TranscriptCellContent::StatusLine buildLogToolLine(const std::vector<ToolResult>& results, bool isPending);
// `hasPendingSetup`: the project server waits for the user to answer whether to set it up.
TranscriptCellContent::StatusLine ascAuthToolLine(const std::optional<ToolResult>& result, bool hasPendingSetup);

TranscriptCellContent::StatusLine setNameToolLine(const NameToolUse& use);
TranscriptCellContent::StatusLine setIconToolLine(const IconToolUse& use);
TranscriptCellContent::StatusLine capabilityToolLine(const std::vector<CapabilityToolUse>& uses);

} // namespace vorlix
