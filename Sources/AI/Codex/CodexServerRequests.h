#pragma once

#include "Base/Logging/Logger.h"

#include <optional>
#include <string>
#include <string_view>

namespace vorlix {

// The Codex driver's logger (its error entries: skipped MCP servers, unknown server requests).
const Logger& codexLogger();

// The driver's answer to a request the app-server sends it: approvals are granted, elicitations
// accepted, and any other request refused with a JSON-RPC error, because a request left
// unanswered stalls the turn for good. Nothing for lines that are not requests.
std::optional<std::string> answerServerRequest(std::string_view line);

} // namespace vorlix
