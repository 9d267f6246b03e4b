#pragma once

#include "Base/JSON/JSONCodec.h"
#include "LocalService/Model/ScriptedResponsesServer.h"
#include "LocalService/Model/Scripts/AppScript.h"

namespace vorlix {

// The app script over the responses API, as Codex speaks it: the turn read from the request's
// input items, the next step answered as a command of Codex's shell tool (a file shown with
// cat, written whole by a patch its shell applies), a call of the project's build tool through
// the app's MCP server, or the turn's closing text. Paths are the project's, where Codex runs.
namespace responsesAppScript {

// The app's MCP server as Codex offers its tools: in a namespace of the server's name.
inline constexpr const char* toolNamespace = "mcp__vorlix";
inline constexpr const char* buildToolName = "build_project";

AppScript::Turn turnOf(const JSON& input);

// The text of a message item: its input_text (or output_text) parts.
std::string itemText(const JSON& item);
// Whether a user-role text is Codex's own context (the environment, the project's
// instructions), each a tagged block, rather than the user's words.
bool isContextBlock(const std::string& text);
// The user's words in a user-role message item: its text after the reminders the app puts
// ahead of them (Codex hears a message's parts as one text); empty for Codex's own context.
std::string usersWords(const JSON& item);

ScriptedResponsesServer::Answer answer(const AppScript::Step& step);

} // namespace responsesAppScript

} // namespace vorlix
