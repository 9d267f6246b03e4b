/*
 * Translates between a Messages API conversation and the script's turns and steps. turnOf() goes
 * through the messages three times: forward for the files the project holds, backward for the
 * user's words that start the turn, and forward from there to pair the model's calls with their
 * results. answer() goes the other way and makes a step into a tool call or closing text. No
 * conversation state is kept between requests, as it is all worked out again from the messages.
 * Paths are relative inside the script and absolute in the tools' input, so both directions need
 * the same working directory.
 */
#include "LocalService/Model/Scripts/MessagesAppScript.h"

#include "Base/JSON/JSONWriter.h"

#include <QRandomGenerator>

#include <algorithm>
#include <map>

namespace vorlix::messagesAppScript {

namespace {

using ToolCall = AppScript::ToolCall;

// Returns a reference into the message, which must outlive it. The static null stands in for
// absent content, so callers can test for a string or an array without a check of their own.
const JSON& contentOf(const JSON& message)
{
    static const JSON none;
    return message.is_object() && message.contains("content") ? message["content"] : none;
}

// The user's words in a message: its last text block that is not a reminder of the agent's.
std::string wordsOf(const JSON& message)
{
    const JSON& content = contentOf(message);
    if (content.is_string())
        return content.get<std::string>();
    std::string words;
    if (!content.is_array())
        return words;
    // Each fitting block replaces the one before, so the last wins. A message of tool results
    // alone gives "", which keeps turnOf() from starting a turn there.
    for (const JSON& block : content) {
        if (!block.is_object() || block.value("type", "") != "text")
            continue;
        const std::string text = block.value("text", "");
        if (!text.starts_with("<system-reminder>"))
            words = text;
    }
    return words;
}

// A result's content: text, or blocks of which the texts count.
std::string resultText(const JSON& content)
{
    // Null content, which turnOf() passes for a result without any, gives an empty string. Several
    // texts are joined with nothing between them.
    if (content.is_string())
        return content.get<std::string>();
    std::string text;
    if (content.is_array()) {
        for (const JSON& block : content) {
            if (block.is_object() && block.value("type", "") == "text")
                text += block.value("text", "");
        }
    }
    return text;
}

std::string relative(const std::string& path, const std::string& workingDirectory)
{
    // The added slash keeps a sibling folder out: with "/work/app", "/work/app/Project.json"
    // becomes "Project.json" but "/work/app2/Project.json" stays whole.
    if (!workingDirectory.empty() && path.starts_with(workingDirectory + "/"))
        return path.substr(workingDirectory.size() + 1);
    return path;
}

ToolCall callOf(const JSON& use, const std::string& workingDirectory)
{
    // A tool not named below stays Kind::other with an empty path, and its call still joins the
    // turn.
    ToolCall call;
    const std::string name = use.value("name", "");
    // Input that is missing or not an object counts as an empty object, because value() throws on
    // other types.
    const JSON& input = use.contains("input") && use["input"].is_object() ? use["input"] : JSON::object();
    if (name == "Read" || name == "Write" || name == "Edit") {
        call.kind = name == "Read" ? ToolCall::Kind::read : ToolCall::Kind::write;
        call.path = relative(input.value("file_path", ""), workingDirectory);
        call.text = input.value(name == "Edit" ? "new_string" : "content", "");
    } else if (name == buildToolName) {
        call.kind = ToolCall::Kind::build;
    }
    return call;
}

std::string absolute(const std::string& path, const std::string& workingDirectory)
{
    // Undoes relative() for a path inside the directory; with an empty directory both leave the
    // path as it is.
    return workingDirectory.empty() ? path : workingDirectory + "/" + path;
}

} // namespace

// turnOf() pairs a result with its call by this id, so ids must differ within a conversation.
// Sixteen random hex digits make a repeat very unlikely.
std::string toolUseID()
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string id = "toolu_local";
    for (int i = 0; i < 16; ++i)
        id += digits[QRandomGenerator::global()->bounded(16)];
    return id;
}

AppScript::Turn turnOf(const JSON& messages, const std::string& workingDirectory)
{
    // The lambda holds the directory by reference, which is enough because the classifier is used
    // only during this call.
    return turnOf(messages, [&workingDirectory](const JSON& use) { return callOf(use, workingDirectory); });
}

AppScript::Turn turnOf(const JSON& messages, const ToolClassifier& classify)
{
    AppScript::Turn turn;
    if (!messages.is_array())
        return turn;
    // What the conversation says the project holds: the app's latest list of its files, and
    // the files written since.
    for (const JSON& message : messages) {
        const JSON& content = contentOf(message);
        const bool fromModel = message.is_object() && message.value("role", "") == "assistant";
        if (content.is_string() && !fromModel) {
            // A newer list replaces the older one whole, along with the writes added to that one.
            if (auto listed = AppScript::listedFiles(content.get<std::string>()))
                turn.knownFiles = std::move(listed);
        }
        if (!content.is_array())
            continue;
        for (const JSON& block : content) {
            if (!block.is_object())
                continue;
            const std::string type = block.value("type", "");
            if (!fromModel && type == "text") {
                if (auto listed = AppScript::listedFiles(block.value("text", "")))
                    turn.knownFiles = std::move(listed);
            } else if (fromModel && type == "tool_use" && turn.knownFiles) {
                // Without a list this is not reached and knownFiles stays empty: a few written
                // paths alone would pass for the complete project. A path already listed is not
                // added twice.
                const AppScript::ToolCall call = classify(block);
                if (call.kind == AppScript::ToolCall::Kind::write && !call.path.empty()
                    && std::find(turn.knownFiles->begin(), turn.knownFiles->end(), call.path) == turn.knownFiles->end())
                    turn.knownFiles->push_back(call.path);
            }
        }
    }
    // Stays past the end when no message holds the user's words; the last loop then has nothing to
    // visit and the turn has neither words nor calls.
    std::size_t start = messages.size();
    // The index is tested before it is lowered, so the loop reaches message 0 without the unsigned
    // value wrapping.
    for (std::size_t i = messages.size(); i-- > 0;) {
        // Messages of the agent's own reminders alone are not the user's. Words after a turn
        // stopped while a call ran share a message with that call's result, and start the turn.
        const JSON& message = messages[i];
        if (message.is_object() && message.value("role", "") == "user" && !wordsOf(message).empty()) {
            start = i;
            turn.words = wordsOf(message);
            break;
        }
    }
    // The calls in the order the model made them, each once its result came back.
    std::map<std::string, ToolCall> asked;
    std::vector<std::string> order;
    // Starts after the message with the words, so a result that shares that message is left to the
    // turn before.
    for (std::size_t i = start + 1; i < messages.size(); ++i) {
        const JSON& content = contentOf(messages[i]);
        if (!content.is_array())
            continue;
        // contentOf() found an array, so this message is an object and value() does not throw.
        const bool fromModel = messages[i].value("role", "") == "assistant";
        for (const JSON& block : content) {
            if (!block.is_object())
                continue;
            const std::string type = block.value("type", "");
            if (fromModel && type == "tool_use") {
                const std::string id = block.value("id", "");
                asked[id] = classify(block);
                order.push_back(id);
            } else if (!fromModel && type == "tool_result") {
                // A result whose call was not made in this turn has no entry and is dropped.
                const auto found = asked.find(block.value("tool_use_id", ""));
                if (found == asked.end())
                    continue;
                ToolCall& call = found->second;
                call.result = resultText(block.contains("content") ? block["content"] : JSON());
                call.failed = block.value("is_error", false);
                // A failed read holds an error message, not numbered lines of a file, and keeps
                // its text.
                if (call.kind == ToolCall::Kind::read && !call.failed)
                    call.result = AppScript::withoutLineNumbers(call.result);
                // Calls are added here and not when asked, so one still waiting for its result is
                // not in the turn.
                turn.calls.push_back(call);
            }
        }
    }
    return turn;
}

ScriptedMessagesServer::Answer answer(const AppScript::Step& step, const std::string& workingDirectory)
{
    using Server = ScriptedMessagesServer;
    if (const auto* read = std::get_if<AppScript::ReadFile>(&step)) {
        const JSON input { { "file_path", absolute(read->path, workingDirectory) } };
        if (read->said.empty())
            return Server::toolUse(toolUseID(), "Read", input);
        // The spoken text is block 0 and the call block 1 of one message. The "tool_use" stop
        // reason tells the agent to run the tool and come back with its result.
        return Server::message({ Server::textBlockEvents(0, read->said), Server::toolUseBlockEvents(1, toolUseID(), "Read", { writeJSON(input) }) },
            "tool_use");
    }
    if (const auto* write = std::get_if<AppScript::WriteFile>(&step))
        return Server::toolUse(
            toolUseID(), "Write", JSON { { "file_path", absolute(write->path, workingDirectory) }, { "content", write->text } });
    if (const auto* edit = std::get_if<AppScript::EditFile>(&step))
        return Server::toolUse(toolUseID(), "Edit",
            JSON { { "file_path", absolute(edit->path, workingDirectory) }, { "old_string", edit->oldText }, { "new_string", edit->newText } });
    if (std::holds_alternative<AppScript::BuildProject>(step))
        return Server::toolUse(toolUseID(), buildToolName, JSON::object());
    // Only the in-app agent names its project with a tool; this script names it in its files.
    if (const auto* said = std::get_if<AppScript::Say>(&step))
        return Server::text(said->text, 3);
    // Of the step's alternatives only SetName gets this far.
    return Server::text(AppScript::help, 3);
}

} // namespace vorlix::messagesAppScript
