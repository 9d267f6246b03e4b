/*
 * Reads a Responses API conversation into the app script's turn and writes the script's next step
 * as the model's answer. turnOf keeps nothing between requests: it rebuilds the turn from the
 * input items, pairing calls with outputs by call_id. The shell commands that answer writes come
 * back later as calls in the input, where callOf knows them by their opening characters, so the
 * wording on the two sides has to change together.
 */
#include "LocalService/Model/Scripts/ResponsesAppScript.h"

#include <QRandomGenerator>

#include <algorithm>
#include <map>

namespace vorlix::responsesAppScript {

namespace {

using ToolCall = AppScript::ToolCall;

// The line a read prints before the file, so that what the user's shell says as it starts
// is no part of the file.
std::string readMarker(const std::string& path)
{
    // answer echoes this line and readShellOutput searches for it; callOf spells the same prefix
    // out by hand.
    return "--- " + path;
}

bool isUsersWords(const JSON& item)
{
    if (!item.is_object() || item.value("type", "message") != "message" || item.value("role", "") != "user")
        return false;
    return !usersWords(item).empty();
}

// The text with the reminders at its start taken out, and the blank lines between them.
std::string withoutLeadingReminders(std::string text)
{
    static constexpr std::string_view opening = "<system-reminder>";
    static constexpr std::string_view closing = "</system-reminder>";
    // Each pass either returns or erases one closed reminder, so the loop ends. Two reminders
    // followed by "Add a button" take three passes and give "Add a button".
    while (true) {
        const std::size_t start = text.find_first_not_of(" \t\r\n");
        if (start == std::string::npos)
            return {};
        if (text.compare(start, opening.size(), opening) != 0)
            return text.substr(start);
        const std::size_t end = text.find(closing, start);
        // A reminder that is not closed has no known end, so all the rest counts as reminder and
        // no words are left.
        if (end == std::string::npos)
            return {};
        text.erase(0, end + closing.size());
    }
}

std::string command(const JSON& call)
{
    try {
        // The arguments are JSON written inside a string, so they need a parse of their own. Text
        // that does not parse, or a cmd that is no string, ends as an empty command, which callOf
        // takes for neither a read nor a write.
        const JSON arguments = JSON::parse(call.value("arguments", "{}"));
        return arguments.is_object() ? arguments.value("cmd", "") : std::string();
    } catch (const JSON::exception&) {
        return {};
    }
}

ToolCall callOf(const JSON& call)
{
    ToolCall made;
    const std::string name = call.value("name", "");
    const std::string run = name == "exec_command" ? command(call) : std::string();
    if (name == buildToolName || name == std::string(toolNamespace) + "__" + buildToolName) {
        made.kind = ToolCall::Kind::build;
    } else if (run.starts_with("echo '--- ")) {
        made.kind = ToolCall::Kind::read;
        // Ten is the length of "echo '--- ", and the path runs to the next quote. In "echo '---
        // App.swift'; cat 'App.swift'" that quote is at 19, so the nine characters from 10 are
        // taken.
        made.path = run.substr(10, run.find('\'', 10) - 10);
    } else if (run.starts_with("apply_patch")) {
        made.kind = ToolCall::Kind::write;
        for (std::string_view header : { "*** Add File: ", "*** Update File: " }) {
            const std::size_t at = run.find(header);
            if (at == std::string::npos)
                continue;
            const std::size_t start = at + header.size();
            const std::size_t end = run.find('\n', start);
            made.path = run.substr(start, end - start);
            // What the patch writes: its added lines.
            for (std::size_t line = end == std::string::npos ? run.size() : end + 1; line < run.size();) {
                const std::size_t next = std::min(run.find('\n', line), run.size());
                if (run.compare(line, 4, "*** ") == 0)
                    break;
                // Removed lines, context and "@@" lines are passed over, so for an update the text
                // is what was added, not the whole file.
                if (run[line] == '+')
                    made.text.append(run, line + 1, next - line - 1).append("\n");
                line = next + 1;
            }
            break;
        }
    }
    return made;
}

// A shell command's output: "Process exited with code N" and what follows "Output:".
void readShellOutput(const std::string& output, ToolCall& call)
{
    // Either wording of the exit status is accepted. The code must read "0\n": "1\n" or "127\n"
    // marks the call failed, and output without a status leaves the flag as it was.
    for (std::string_view status : { "Process exited with code ", "Exit code: " }) {
        const std::size_t at = output.find(status);
        if (at != std::string::npos)
            call.failed = call.failed || output.compare(at + status.size(), 2, "0\n") != 0;
    }
    const std::size_t shown = output.find("Output:\n");
    call.result = shown == std::string::npos ? output : output.substr(shown + 8);
    if (call.kind != ToolCall::Kind::read)
        return;
    const std::string marker = readMarker(call.path) + "\n";
    // A read whose marker line is not in the output gets an empty result, so shell messages are
    // not taken for the file's contents.
    const std::size_t file = call.result.find(marker);
    call.result = file == std::string::npos ? std::string() : call.result.substr(file + marker.size());
}

// The build tool's answer as Codex hands it back: the tool's text, or its content blocks.
std::string toolText(const JSON& output)
{
    if (output.is_string()) {
        try {
            const JSON parsed = JSON::parse(output.get<std::string>());
            // An array or an object with content is unwrapped, one level deep. A build answer such
            // as {"result":"failure"} has no content and goes back as the text it came in, for
            // turnOf to parse.
            if (parsed.is_array() || (parsed.is_object() && parsed.contains("content")))
                return toolText(parsed);
        } catch (const JSON::exception&) { }
        return output.get<std::string>();
    }
    const JSON& blocks = output.is_object() && output.contains("content") ? output["content"] : output;
    if (blocks.is_array()) {
        for (const JSON& block : blocks) {
            if (block.is_object() && block.contains("text") && block["text"].is_string())
                return block["text"].get<std::string>();
        }
    }
    // With no text block the JSON itself is returned as text.
    return output.dump();
}

// An MCP tool's text as Codex hands it back may follow a header of its own ("Wall time: …",
// then "Output:").
std::string withoutCallHeader(const std::string& text)
{
    static constexpr std::string_view output = "Output:\n";
    if (!text.starts_with("Wall time: "))
        return text;
    const std::size_t shown = text.find(output);
    return shown == std::string::npos ? text : text.substr(shown + output.size());
}

// turnOf pairs a call with its output by this identifier, so two calls of one turn must not share
// one; sixteen random hex digits make that very unlikely.
std::string callID()
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string id = "call_local";
    for (int i = 0; i < 16; ++i)
        id += digits[QRandomGenerator::global()->bounded(16)];
    return id;
}

} // namespace

std::string itemText(const JSON& item)
{
    const JSON& content = item.contains("content") ? item["content"] : JSON();
    if (content.is_string())
        return content.get<std::string>();
    std::string text;
    if (content.is_array()) {
        for (const JSON& part : content) {
            if (part.is_object() && part.contains("text") && part["text"].is_string())
                text += part["text"].get<std::string>();
        }
    }
    return text;
}

bool isContextBlock(const std::string& text)
{
    return text.starts_with("<") || text.starts_with("# AGENTS.md");
}

std::string usersWords(const JSON& item)
{
    const std::string text = itemText(item);
    // Reminders begin with "<" as well, so they are handled before the context test, which would
    // otherwise throw away the words behind them.
    if (!text.starts_with("<system-reminder>"))
        return isContextBlock(text) ? std::string() : text;
    const std::string words = withoutLeadingReminders(text);
    return isContextBlock(words) ? std::string() : words;
}

// Makes three passes: forwards over the whole conversation for the known files, backwards for the
// user's latest words, then forwards from there for the calls made since. Input that is no array
// gives an empty turn.
AppScript::Turn turnOf(const JSON& input)
{
    AppScript::Turn turn;
    if (!input.is_array())
        return turn;
    // What the conversation says the project holds: the app's latest list of its files, and
    // the files written since.
    for (const JSON& item : input) {
        if (!item.is_object())
            continue;
        const std::string type = item.value("type", "message");
        if (type == "message" && item.value("role", "") == "user") {
            if (auto listed = AppScript::listedFiles(itemText(item)))
                turn.knownFiles = std::move(listed);
        } else if (type == "function_call" && turn.knownFiles) {
            const ToolCall call = callOf(item);
            if (call.kind == ToolCall::Kind::write && !call.path.empty()
                && std::find(turn.knownFiles->begin(), turn.knownFiles->end(), call.path) == turn.knownFiles->end())
                turn.knownFiles->push_back(call.path);
        }
    }
    // Stays at the size when no words are found, so the last loop does not run and the turn has
    // neither words nor calls.
    std::size_t start = input.size();
    for (std::size_t i = input.size(); i-- > 0;) {
        if (isUsersWords(input[i])) {
            start = i;
            turn.words = usersWords(input[i]);
            break;
        }
    }
    std::map<std::string, ToolCall> asked;
    for (std::size_t i = start + 1; i < input.size(); ++i) {
        const JSON& item = input[i];
        if (!item.is_object())
            continue;
        const std::string type = item.value("type", "");
        if (type == "function_call") {
            asked[item.value("call_id", "")] = callOf(item);
        } else if (type == "function_call_output") {
            const auto found = asked.find(item.value("call_id", ""));
            if (found == asked.end())
                continue;
            // A call joins the turn when its output arrives, in the order of the outputs; one
            // still without output is left out.
            ToolCall call = found->second;
            const JSON& output = item.contains("output") ? item["output"] : JSON();
            if (call.kind == ToolCall::Kind::build) {
                // The header has to go before the parse, or a good build would not parse and would
                // count as failed.
                call.result = withoutCallHeader(toolText(output));
                try {
                    const JSON answer = JSON::parse(call.result);
                    call.failed = answer.is_object() && answer.value("result", "") == "failure";
                } catch (const JSON::exception&) {
                    call.failed = true;
                }
            } else {
                readShellOutput(output.is_string() ? output.get<std::string>() : toolText(output), call);
            }
            turn.calls.push_back(std::move(call));
        }
    }
    return turn;
}

ScriptedResponsesServer::Answer answer(const AppScript::Step& step)
{
    using Server = ScriptedResponsesServer;
    if (const auto* read = std::get_if<AppScript::ReadFile>(&step))
        return Server::shellCommand(callID(), "echo '" + readMarker(read->path) + "'; cat '" + read->path + "'");
    if (const auto* write = std::get_if<AppScript::WriteFile>(&step))
        return Server::shellPatchAddingFile(callID(), write->path, write->text);
    if (const auto* edit = std::get_if<AppScript::EditFile>(&step)) {
        // The quoted 'EOF' keeps the shell from expanding dollar signs and backquotes in the code.
        // The command begins with apply_patch, by which callOf later knows it for a write.
        std::string patch = "apply_patch <<'EOF'\n*** Begin Patch\n*** Update File: ";
        patch.append(edit->path).append("\n@@\n-").append(edit->oldText).append("\n+").append(edit->newText).append("\n*** End Patch\nEOF\n");
        return Server::shellCommand(callID(), patch);
    }
    if (std::holds_alternative<AppScript::BuildProject>(step))
        return Server::functionCall(callID(), buildToolName, JSON::object(), std::string(toolNamespace));
    // Only the in-app agent names its project with a tool; this script names it in its files.
    if (const auto* said = std::get_if<AppScript::Say>(&step))
        return Server::text(said->text);
    return Server::text(AppScript::help);
}

} // namespace vorlix::responsesAppScript
