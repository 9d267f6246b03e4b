#pragma once

#include "AI/Model/AIContentBlocks.h"
#include "Base/JSON/JSONCoding.h"

#include <optional>
#include <string>
#include <string_view>

namespace vorlix {

// Claude Code asking to use a tool. Its JSON form (the field names as keys) is also what the
// project server's transcript protocol carries to clients.
struct ToolPermissionRequest {
    std::string requestId;
    std::string toolName;
    // The input's "command" when it is a string, else empty.
    std::string command;
    // The input's "description" when it is a string.
    std::optional<std::string> commandDescription;
    // The tool's input exactly as received.
    JSON input = JSON::object();

    // The tool through which the agent asks the user questions: only the user can answer it.
    static constexpr std::string_view questionToolName = "AskUserQuestion";
    bool isQuestion() const { return toolName == questionToolName; }

    bool operator==(const ToolPermissionRequest&) const = default;

    static constexpr auto codingFields()
    {
        return std::tuple {
            jsonField("requestId", &ToolPermissionRequest::requestId),
            jsonField("toolName", &ToolPermissionRequest::toolName),
            jsonField("command", &ToolPermissionRequest::command),
            jsonField("commandDescription", &ToolPermissionRequest::commandDescription),
            jsonCustomField<AIToolInputCoding>("input", &ToolPermissionRequest::input),
        };
    }
};

// A control request line as Claude Code prints it; read only.
struct CLIControlRequestEnvelope {
    struct Request {
        std::string subtype;
        std::optional<std::string> toolName;
        // The member names inside are the tool's own and are never converted.
        std::optional<JSON> input;
        std::optional<std::string> title;
        std::optional<std::string> displayName;
    };

    std::string requestId;
    Request request;

    // Throws DecodingError; keys in snake_case or camelCase.
    static CLIControlRequestEnvelope decode(const Decoding& d);

    // What the driver answers: an "initialize" acknowledgement, a complete tool request, or
    // nothing (another subtype, or "can_use_tool" without a tool name or input).
    struct Classification {
        enum class Kind { initialize, toolPermission, ignored };
        Kind kind = Kind::ignored;
        std::string requestId {};
        std::optional<ToolPermissionRequest> permission {};
    };
    Classification classify() const;
};

} // namespace vorlix
