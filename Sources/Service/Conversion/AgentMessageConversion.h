#pragma once

#include "AI/Model/AIMessage.h"
#include "Service/Records/JSONObject.h"
#include "Service/Records/Message.h"
#include "Service/Records/ProjectReference.h"

#include <optional>
#include <string>

namespace vorlix {

// The service message for an agent's message, block for block. The id is the agent message's
// id in lower case; the message is not linked to a previous message or a snapshot and is not
// part of an in-flight chain. An image given only by URL has no service form and is left out;
// no image bytes are ever made up for it.
Message makeMessage(const AIMessage& aiMessage, ProjectReference projectID, std::optional<std::string> code);

// The agent's form of a stored message, for a conversation's history: its id, role and
// blocks; no error, not streaming, not ending a turn, no request, usage or times. A stored
// image without bytes is left out (the messages API refuses an empty image, which would fail
// every later turn of the project).
AIMessage makeAIMessage(const Message& message);

// A tool call's input as a free-form object, member by member at every depth: whole numbers
// stay integers and fractions stay doubles, arrays keep their order and null stays null.
JSONObject makeJSONObject(const JSON& toolInput);
// The reverse: the object's members as a tool input.
JSON toolInput(const JSONObject& object);

} // namespace vorlix
