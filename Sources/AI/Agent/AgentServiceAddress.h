#pragma once

#include "AI/Agent/AgentParameters.h"
#include "Base/Async/Task.h"

#include <optional>
#include <stop_token>
#include <string>

namespace vorlix {

// The addresses an agent program is started with, as it may be given them: every one that
// names this user's local service (its model address, an MCP server of the service's with its
// headers) only once the service has proved itself, and at the port it listens on now
// (ProvenService). Every driver asks this before it starts a program with the session token:
// the agents, their title and one-shot queries.
namespace AgentServiceAddress {

// The parameters with their model address and their MCP servers' addresses so. Throws
// ProvenService::NotProven when the service does not prove itself in time, CancelledError on a
// stop.
Task<AgentParameters> proven(AgentParameters parameters, std::stop_token stop = {});
// One address so; none stays none.
Task<std::optional<std::string>> provenURL(std::optional<std::string> url, std::stop_token stop = {});
// The address without waiting: none while the service it names has not proved itself (an
// absent address is always ready, as itself).
std::optional<std::optional<std::string>> provenURLNow(const std::optional<std::string>& url);

} // namespace AgentServiceAddress

} // namespace vorlix
