#pragma once

#include "Base/JSON/JSONCodec.h"
#include "LocalService/Model/ScriptedMessagesServer.h"
#include "LocalService/Model/Scripts/AppScript.h"

namespace vorlix {

// The app script over the Messages API, as the in-app agent speaks it: its project is one file
// of code, which it reads with its "read" tool (numbered lines) and changes with its "edit"
// tool (an exact replacement, or the whole text when the code is empty), and it names the
// project with its "name" tool. The agent has no build tool, so words that ask for a broken
// build get a reply saying so, and nothing is changed.
namespace inAppAppScript {

inline constexpr const char* readToolName = "read";
inline constexpr const char* editToolName = "edit";
inline constexpr const char* nameToolName = "name";

// The turn since the user's latest words, with the code as the read showed it ("" when it was
// empty).
AppScript::Turn turnOf(const JSON& messages);

// The next answer of the turn: a call of the agent's tools, or the turn's closing text.
ScriptedMessagesServer::Answer answer(const AppScript::Turn& turn);

} // namespace inAppAppScript

} // namespace vorlix
