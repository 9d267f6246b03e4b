#pragma once

#include "Tools/Registry/Tool.h"

#include <memory>
#include <vector>

namespace vorlix {

// The tools one project offers, in listing order. Made anew for every request, so a listing
// reflects the project's state at that moment.
struct VorlixMCPToolRegistry {
    std::vector<std::shared_ptr<const Tool>> tools;

    // The MCP tool descriptions, in order: what "tools/list" answers.
    std::vector<JSON> mcpTools() const;

    // The first tool whose name or full name ("mcp__vorlix__…") is exactly the given text.
    const Tool* tool(std::string_view name) const;

    // Never fails: an unknown name is an error result like a failing tool. Only a stop passes
    // through.
    Task<MCPCallToolResult> callTool(std::string name, std::optional<JSON> arguments, std::stop_token stop = {}) const;
};

} // namespace vorlix
