/*
 * Builds the single status line for a run of file edits, reads or writes, and the lines for failed
 * attempts. Each tool's function counts its lines in its own way and hands the count to fileLine,
 * which picks the title: the running text while there are no results, then the file names, or the
 * line count if no call has a usable path. The caller then sets the symbol. Uses and results are
 * matched by position, and a difference in their number keeps the line pending.
 */
#include "Transcript/Cells/FileToolLines.h"

#include "Transcript/Cells/TitleText.h"

#include <algorithm>
#include <filesystem>

namespace vorlix {

namespace {

// For "/src/app/" the file name part is empty, so the parent "/src/app" is used and gives "app". A
// bare "/" has no name at all and is returned as it is.
std::string lastPathComponent(const std::string& path)
{
    std::filesystem::path file(path);
    // A folder's path ending in "/" names the folder.
    if (!file.has_filename() && file.has_parent_path())
        file = file.parent_path();
    const std::string name = file.filename().string();
    return name.empty() ? path : name;
}

// The pending flag a line hands on: some call still runs.
template<class Use>
bool isLinePending(const std::vector<Use>& uses, const std::vector<ToolResult>& results, bool isPending)
{
    // A run without calls counts as pending too, so an empty list never looks finished.
    return uses.empty() || uses.size() != results.size() || isPending;
}

struct Titles {
    const char* running;
    const char* prefix;
};

template<class Use>
TranscriptCellContent::StatusLine fileLine(const std::vector<Use>& uses, const std::vector<ToolResult>& results, bool isPending, Titles titles, std::int64_t lines)
{
    TranscriptCellContent::StatusLine line;
    line.isPending = isLinePending(uses, results, isPending);
    // The key is the line's text animation value: its case and payload, so the title animates
    // exactly when either changes; names fade, a count counts up.
    line.textContentTransition = TextTransition::opacity;
    if (results.empty()) {
        line.title = titles.running;
        line.textAnimationKey = "streaming";
    } else if (const auto names = fileToolFileNames(uses); !names.empty()) {
        line.title = titles.prefix + joinedList(names);
        std::string key = "fileNames";
        for (const auto& name : names)
            key += '\0' + name;
        line.textAnimationKey = std::move(key);
    } else {
        line.title = lines == 1 ? std::string(titles.prefix) + "1 line of code" : titles.prefix + formattedCount(lines) + " lines of code";
        line.textAnimationKey = "lines" + std::to_string(lines);
        // Each new count makes a new key, which starts the counting animation.
        line.textContentTransition = TextTransition::numericCountingUp;
    }
    return line;
}

} // namespace

template<class Use>
std::vector<std::string> fileToolFileNames(const std::vector<Use>& uses)
{
    std::vector<std::string> names;
    for (const Use& use : uses) {
        if (!use.filePath || use.filePath->empty())
            continue;
        std::string name = lastPathComponent(*use.filePath);
        // Compared by name alone: "a/main.cpp" and "b/main.cpp" give one "main.cpp". The search is
        // linear but keeps the order of first use.
        if (std::find(names.begin(), names.end(), name) == names.end())
            names.push_back(std::move(name));
    }
    return names;
}

// The template's body is in this source file, so other sources can link only to the types
// instantiated here. A new kind of use needs its own line.
template std::vector<std::string> fileToolFileNames(const std::vector<EditToolUse>&);
template std::vector<std::string> fileToolFileNames(const std::vector<ReadToolUse>&);
template std::vector<std::string> fileToolFileNames(const std::vector<WriteToolUse>&);

std::int64_t lineCount(const std::optional<std::string>& text)
{
    // A present but empty text counts as 1 line, and "a" with a line feed after it as 2.
    return text ? std::int64_t(std::count(text->begin(), text->end(), '\n')) + 1 : 0;
}

TranscriptCellContent::StatusLine editToolLine(const std::vector<EditToolUse>& uses, const std::vector<ToolResult>& results, bool isPending, bool isAgentProject)
{
    std::int64_t lines = 0;
    // Only edits that have a result are counted, each by its longer side: replacing 3 lines with 5
    // adds 5, and so does replacing 5 with 3.
    for (std::size_t i = 0; i < std::min(uses.size(), results.size()); ++i)
        lines += std::max(lineCount(uses[i].oldString), lineCount(uses[i].newString));
    auto line = fileLine(uses, results, isPending, { "Editing code\u2026", "Edited " }, lines);
    // The exact opposite of the pending state fileLine works out, so the green check mark never
    // appears on a pending line.
    const bool finished = !uses.empty() && uses.size() == results.size() && !isPending;
    line.systemImage = !isAgentProject && finished ? "checkmark.circle" : "hammer";
    line.symbolColor = !isAgentProject && finished ? SymbolTint::green : SymbolTint::secondary;
    return line;
}

TranscriptCellContent::StatusLine readToolLine(const std::vector<ReadToolUse>& uses, const std::vector<ToolResult>& results, bool isPending)
{
    std::int64_t lines = 0;
    // A read's size is known only from what came back, so the results are counted and not the
    // calls.
    for (const auto& result : results)
        lines += lineCount(result.content);
    auto line = fileLine(uses, results, isPending, { "Reading code\u2026", "Read " }, lines);
    line.systemImage = "text.document";
    return line;
}

TranscriptCellContent::StatusLine writeToolLine(const std::vector<WriteToolUse>& uses, const std::vector<ToolResult>& results, bool isPending)
{
    std::int64_t lines = 0;
    // A write carries its text in the call, so the count includes calls still without a result.
    for (const auto& use : uses)
        lines += lineCount(use.content);
    auto line = fileLine(uses, results, isPending, { "Writing code\u2026", "Wrote " }, lines);
    line.systemImage = "hammer";
    return line;
}

TranscriptCellContent::StatusLine editAttemptLine(std::size_t attempts)
{
    TranscriptCellContent::StatusLine line;
    line.title = attempts == 1 ? std::string("Attempted code edit. Trying again")
                               : "Attempted " + formattedCount(std::int64_t(attempts)) + " code edits. Trying again.";
    line.systemImage = "arrow.trianglehead.2.clockwise.rotate.90";
    line.readsTags = false;
    // Each further attempt counts up and turns the symbol once.
    line.textContentTransition = TextTransition::numericCountingUp;
    line.textAnimationKey = std::to_string(attempts);
    // Takes the number of attempts itself, so it changes with each further attempt.
    line.rotationTrigger = std::int64_t(attempts);
    return line;
}

TranscriptCellContent::StatusLine writeAttemptLine()
{
    TranscriptCellContent::StatusLine line;
    line.title = "Attempted to write code.";
    line.systemImage = "arrow.trianglehead.2.clockwise.rotate.90";
    line.textContentTransition = TextTransition::opacity;
    return line;
}

} // namespace vorlix
