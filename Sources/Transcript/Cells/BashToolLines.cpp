/*
 * Builds the line for a shell command from its description, its command text and whether a result
 * has come. The description is preferred as the header; without one the command's first line takes
 * its place and only the remaining lines are left to open.
 */
#include "Transcript/Cells/BashToolLines.h"

namespace vorlix {

TranscriptCellContent::Expandable bashToolLine(const BashToolUse& use, const std::optional<ToolResult>& result)
{
    TranscriptCellContent::Expandable line;
    line.systemImage = "terminal";
    line.isPulsing = !result;
    line.expandAccessibilityLabel = "Show command";
    line.collapseAccessibilityLabel = "Hide command";
    const std::string running = result ? "" : "\u2026";
    if (use.description) {
        line.header = *use.description + running;
    } else if (use.command) {
        line.header = use.command->substr(0, use.command->find('\n')) + running;
        line.headerIsMonospaced = true;
    } else {
        line.header = result ? "Ran command" : "Running command\u2026";
    }
    if (use.command) {
        if (use.description) {
            // The header shows only the description, so the detail holds the whole command.
            line.detail = *use.command;
        } else if (const auto lineBreak = use.command->find('\n'); lineBreak != std::string::npos && lineBreak + 1 < use.command->size()) {
            // For "ls", line feed, "pwd" the header is "ls" and the detail "pwd". A line feed at
            // the very end leaves nothing to open.
            line.detail = use.command->substr(lineBreak + 1);
        }
    }
    line.isExpandable = line.detail.has_value();
    return line;
}

TranscriptCellContent::StatusLine bashToolDeniedLine(const BashToolUse& use)
{
    TranscriptCellContent::StatusLine line;
    line.systemImage = "xmark.shield";
    line.readsTags = false;
    if (const auto& subject = use.description ? use.description : use.command)
        line.title = "Permission denied for " + *subject;
    else
        line.title = "Permission denied";
    return line;
}

bool isDeniedBashResult(const std::optional<ToolResult>& result)
{
    return result && result->isError && result->content.find("User denied the request") != std::string::npos;
}

} // namespace vorlix
