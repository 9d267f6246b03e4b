#pragma once

#include "Base/JSON/JSONCodec.h"
#include "LocalService/Model/Scripts/AppScript.h"
#include "LocalService/Model/ScriptedMessagesServer.h"

#include <functional>
#include <string>

namespace vorlix {

// The app script over the Messages API, as Claude Code speaks it: the turn read from a
// streaming request's conversation, the next step answered as a call of Claude Code's own
// tools (Read, Write) or of the project's build tool through its MCP server, or as the turn's
// closing text.
namespace messagesAppScript {

// The project's build tool as Claude Code names it: the app's MCP server is "vorlix".
inline constexpr const char* buildToolName = "mcp__vorlix__build_project";

// The turn since the user's latest words; paths under the working directory become relative.
AppScript::Turn turnOf(const JSON& messages, const std::string& workingDirectory);

// The same for an agent with tools of its own: `classify` says what one of its tool calls (a
// "tool_use" block) is.
using ToolClassifier = std::function<AppScript::ToolCall(const JSON& use)>;
AppScript::Turn turnOf(const JSON& messages, const ToolClassifier& classify);

// A new identifier for a tool call of the model's.
std::string toolUseID();

ScriptedMessagesServer::Answer answer(const AppScript::Step& step, const std::string& workingDirectory);

} // namespace messagesAppScript

} // namespace vorlix
