/*
 * Finds tools by name in a linear search and runs them. Both lookups accept the short name and the
 * full one, so "build" and "mcp__vorlix__build" reach the same tool, and on a duplicate the
 * earlier entry wins.
 */
#include "Tools/Registry/VorlixMCPToolRegistry.h"

namespace vorlix {

std::vector<JSON> VorlixMCPToolRegistry::mcpTools() const
{
    std::vector<JSON> descriptions;
    descriptions.reserve(tools.size());
    for (const auto& tool : tools)
        descriptions.push_back(tool->mcpToolDescription());
    return descriptions;
}

// The pointer is borrowed: it is valid only while the registry or another owner holds the tool.
// Null means no match.
const Tool* VorlixMCPToolRegistry::tool(std::string_view name) const
{
    for (const auto& tool : tools) {
        const std::string own = tool->name();
        if (own == name || Tool::fullName(own) == name)
            return tool.get();
    }
    return nullptr;
}

Task<MCPCallToolResult> VorlixMCPToolRegistry::callTool(std::string name, std::optional<JSON> arguments, std::stop_token stop) const
{
    // The tool is kept alive by its own pointer: the registry may be a temporary.
    std::shared_ptr<const Tool> found;
    // Repeats the search of tool() because the coroutine needs the shared pointer, not a borrowed
    // one.
    for (const auto& candidate : tools) {
        const std::string own = candidate->name();
        if (own == name || Tool::fullName(own) == name) {
            found = candidate;
            break;
        }
    }
    if (!found)
        co_return MCPCallToolResult::text("Unknown tool: " + name, true);
    auto invoked = found->invoke(std::move(arguments), std::move(stop));
    co_return co_await std::move(invoked);
}

} // namespace vorlix
