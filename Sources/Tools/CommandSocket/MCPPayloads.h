#pragma once

#include "Base/JSON/JSONRecord.h"

#include <optional>
#include <string>
#include <vector>

namespace vorlix {

// A member that must hold a JSON object (tool arguments, "_meta"); anything else fails to decode.
struct JSONObjectCodec {
    static JSON encode(const JSON& value, const Encoding&) { return value; }
    static JSON decode(const Decoding& d)
    {
        d.expectObject();
        return d.json();
    }
};

// The params of an MCP "tools/call" request.
struct MCPCallToolParameters {
    std::string name;
    // Absent when the request carried no "arguments" member.
    std::optional<JSON> arguments;
    std::optional<JSON> meta;

    bool operator==(const MCPCallToolParameters&) const = default;

    static constexpr auto codingFields()
    {
        return std::tuple {
            jsonField("name", &MCPCallToolParameters::name),
            jsonCustomField<JSONObjectCodec>("arguments", &MCPCallToolParameters::arguments),
            jsonCustomField<JSONObjectCodec>("_meta", &MCPCallToolParameters::meta),
        };
    }
};

// The result of an MCP "tools/list" request; the tools are MCP tool descriptions, passed on
// unchanged.
struct MCPListToolsResult {
    std::vector<JSON> tools;
    std::optional<std::string> nextCursor;
    std::optional<JSON> meta;

    bool operator==(const MCPListToolsResult&) const = default;

    static constexpr auto codingFields()
    {
        return std::tuple {
            jsonField("tools", &MCPListToolsResult::tools),
            jsonField("nextCursor", &MCPListToolsResult::nextCursor),
            jsonCustomField<JSONObjectCodec>("_meta", &MCPListToolsResult::meta),
        };
    }
};

// The result of an MCP "tools/call" request. The content blocks are passed on unchanged; the
// tools of this application only ever make one text block.
struct MCPCallToolResult {
    std::vector<JSON> content;
    std::optional<JSON> structuredContent;
    std::optional<bool> isError;
    std::optional<JSON> meta;

    bool operator==(const MCPCallToolResult&) const = default;

    // One text block and nothing else: the plain text result.
    static MCPCallToolResult text(std::string text, std::optional<bool> isError = std::nullopt);
    // The one text block's text, or nothing when the first block is not text.
    std::optional<std::string> firstText() const;

    static constexpr auto codingFields()
    {
        return std::tuple {
            jsonField("content", &MCPCallToolResult::content),
            jsonField("structuredContent", &MCPCallToolResult::structuredContent),
            jsonField("isError", &MCPCallToolResult::isError),
            jsonCustomField<JSONObjectCodec>("_meta", &MCPCallToolResult::meta),
        };
    }
};

} // namespace vorlix
