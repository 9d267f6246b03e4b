/*
 * Builds a tool result of one text block and reads such text back, both agreeing on the block's
 * "type" and "text" members.
 */
#include "Tools/CommandSocket/MCPPayloads.h"

namespace vorlix {

MCPCallToolResult MCPCallToolResult::text(std::string text, std::optional<bool> isError)
{
    MCPCallToolResult result;
    result.content.push_back(JSON { { "type", "text" }, { "text", std::move(text) } });
    result.isError = isError;
    return result;
}

std::optional<std::string> MCPCallToolResult::firstText() const
{
    // The emptiness test comes first because front() on an empty vector is undefined.
    if (content.empty() || !content.front().is_object())
        return std::nullopt;
    const JSON& block = content.front();
    auto type = block.find("type");
    auto text = block.find("text");
    if (type == block.end() || *type != "text" || text == block.end() || !text->is_string())
        return std::nullopt;
    return text->get<std::string>();
}

} // namespace vorlix
