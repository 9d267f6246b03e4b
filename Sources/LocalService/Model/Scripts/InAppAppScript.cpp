#include "LocalService/Model/Scripts/InAppAppScript.h"

#include "LocalService/Model/Scripts/MessagesAppScript.h"

#include <algorithm>

namespace vorlix::inAppAppScript {

namespace {

using ToolCall = AppScript::ToolCall;

ToolCall callOf(const JSON& use)
{
    ToolCall call;
    const std::string name = use.value("name", "");
    if (name == readToolName || name == editToolName) {
        call.kind = name == readToolName ? ToolCall::Kind::read : ToolCall::Kind::write;
        call.path = AppScript::sourcePath;
        if (use.contains("input") && use["input"].is_object())
            call.text = use["input"].value("new_string", "");
    } else if (name == nameToolName) {
        call.kind = ToolCall::Kind::name;
    }
    return call;
}

} // namespace

AppScript::Turn turnOf(const JSON& messages)
{
    AppScript::Turn turn = messagesAppScript::turnOf(messages, &callOf);
    turn.singleFile = true;
    for (ToolCall& call : turn.calls) {
        // An empty code is read as a reminder that it is empty, in place of any line.
        if (call.kind == ToolCall::Kind::read && !call.failed && call.result.starts_with("<system-reminder>"))
            call.result.clear();
    }
    return turn;
}

ScriptedMessagesServer::Answer answer(const AppScript::Turn& turn)
{
    using Server = ScriptedMessagesServer;
    if (AppScript::asksToBreakBuild(turn.words)) {
        return Server::text("This agent has no build tool, so it cannot break the build and fix it; a Claude Code or Codex "
                            "conversation can. Nothing was changed.",
            3);
    }
    const AppScript::Step step = AppScript::next(turn);
    if (const auto* read = std::get_if<AppScript::ReadFile>(&step)) {
        if (read->said.empty())
            return Server::toolUse(messagesAppScript::toolUseID(), readToolName, JSON::object());
        return Server::message(
            { Server::textBlockEvents(0, read->said), Server::toolUseBlockEvents(1, messagesAppScript::toolUseID(), readToolName, { "{}" }) },
            "tool_use");
    }
    if (const auto* write = std::get_if<AppScript::WriteFile>(&step)) {
        // The whole code as read is replaced, which the edit tool finds exactly once; an empty
        // code takes the new text as it is.
        const auto read
            = std::find_if(turn.calls.begin(), turn.calls.end(), [](const ToolCall& call) { return call.kind == ToolCall::Kind::read; });
        const std::string current = read == turn.calls.end() ? std::string() : read->result;
        return Server::toolUse(
            messagesAppScript::toolUseID(), editToolName, JSON { { "old_string", current }, { "new_string", write->text } });
    }
    if (const auto* name = std::get_if<AppScript::SetName>(&step))
        return Server::toolUse(messagesAppScript::toolUseID(), nameToolName, JSON { { "name", name->name } });
    // The script asks for a build only after a broken write, which these words never lead to,
    // and edits no description, which the project has none of.
    if (std::holds_alternative<AppScript::BuildProject>(step) || std::holds_alternative<AppScript::EditFile>(step))
        return Server::text(AppScript::help, 3);
    return Server::text(std::get<AppScript::Say>(step).text, 3);
}

} // namespace vorlix::inAppAppScript
