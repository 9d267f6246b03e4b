#include "AI/Agent/ToolPermissionRequest.h"

#include "AI/Agent/LineKeys.h"

namespace vorlix {

CLIControlRequestEnvelope CLIControlRequestEnvelope::decode(const Decoding& d)
{
    using namespace ClaudeLineKeys;
    d.expectObject();
    CLIControlRequestEnvelope envelope;
    envelope.requestId = required<std::string>(d, "request_id", "requestId");
    const Decoding request = d.nested("request");
    request.expectObject();
    envelope.request.subtype = request.decode<std::string>("subtype");
    envelope.request.toolName = optional<std::string>(request, "tool_name", "toolName");
    if (const auto input = request.nestedIfPresent("input"))
        envelope.request.input = AIToolInputCoding::decode(*input);
    envelope.request.title = request.decodeIfPresent<std::string>("title");
    envelope.request.displayName = optional<std::string>(request, "display_name", "displayName");
    return envelope;
}

CLIControlRequestEnvelope::Classification CLIControlRequestEnvelope::classify() const
{
    if (request.subtype == "initialize")
        return { Classification::Kind::initialize, requestId, std::nullopt };
    if (request.subtype != "can_use_tool" || !request.toolName || !request.input)
        return {};
    ToolPermissionRequest permission;
    permission.requestId = requestId;
    permission.toolName = *request.toolName;
    permission.input = *request.input;
    const JSON& input = *request.input;
    if (const auto command = input.find("command"); command != input.end() && command->is_string())
        permission.command = command->get<std::string>();
    if (const auto description = input.find("description"); description != input.end() && description->is_string())
        permission.commandDescription = description->get<std::string>();
    return { Classification::Kind::toolPermission, requestId, std::move(permission) };
}

} // namespace vorlix
