#include "AI/Codex/CodexRequests.h"

#include "Net/JSONRPC/JSONRPCMessage.h"

namespace vorlix {

namespace {

constexpr std::string_view titleModel = "gpt-5.4";

void setWhenPresent(JSON& params, const char* key, const std::optional<std::string>& value)
{
    if (value)
        params[key] = *value;
}

std::string mediaTypeText(ContentPart::MediaType type)
{
    switch (type) {
    case ContentPart::MediaType::jpeg: return "image/jpeg";
    case ContentPart::MediaType::png: return "image/png";
    case ContentPart::MediaType::gif: return "image/gif";
    case ContentPart::MediaType::webp: return "image/webp";
    }
    return "image/png";
}

} // namespace

std::string jsonRPCLine(std::optional<std::int64_t> id, std::string_view method, const JSON& params)
{
    const std::string name(method);
    const JSONRPCMessage message = id ? JSONRPCMessage(JSONRPCMessage::Request { *id, name, params })
                                      : JSONRPCMessage(JSONRPCMessage::Notification { name, params });
    try {
        return message.text() + "\n";
    } catch (const std::exception&) {
        return {};
    }
}

std::string CodexAppServerRequestBuilder::initialize(std::string_view version)
{
    return jsonRPCLine(CodexRequestID::initialize, "initialize",
        JSON { { "clientInfo", { { "name", "Vorlix" }, { "version", version } } }, { "capabilities", { { "experimentalApi", true } } } });
}

std::string CodexAppServerRequestBuilder::initialized()
{
    return jsonRPCLine(std::nullopt, "initialized", JSON::object());
}

JSON CodexAppServerRequestBuilder::threadParams() const
{
    JSON params { { "cwd", projectURL.string() }, { "approvalPolicy", "on-request" }, { "sandbox", "danger-full-access" },
        { "config", { { "model_reasoning_summary", "auto" } } } };
    setWhenPresent(params, "model", modelName);
    if (developerInstructions && !developerInstructions->empty())
        params["developerInstructions"] = *developerInstructions;
    return params;
}

std::string CodexAppServerRequestBuilder::mainThreadStart() const
{
    JSON params = threadParams();
    params["serviceName"] = "Vorlix";
    return jsonRPCLine(CodexRequestID::thread, "thread/start", params);
}

std::string CodexAppServerRequestBuilder::mainThreadResume(const std::string& threadID) const
{
    JSON params = threadParams();
    params["threadId"] = threadID;
    return jsonRPCLine(CodexRequestID::thread, "thread/resume", params);
}

JSON CodexAppServerRequestBuilder::inputItems(const std::vector<ContentPart>& message)
{
    std::string text;
    JSON images = JSON::array();
    auto add = [&](const std::string& piece) {
        if (piece.empty())
            return;
        if (!text.empty())
            text += "\n\n";
        text += piece;
    };
    for (const auto& part : message) {
        if (const auto* t = std::get_if<ContentPart::Text>(&part.value)) {
            add(t->text);
        } else if (const auto* result = std::get_if<ContentPart::ToolResult>(&part.value)) {
            add(result->isError ? "[Tool error]\n" + result->content : result->content);
        } else if (const auto* image = std::get_if<ContentPart::Image>(&part.value)) {
            images.push_back(
                JSON { { "type", "image" }, { "url", "data:" + mediaTypeText(image->mediaType) + ";base64," + image->base64Data } });
        }
    }
    JSON items = JSON::array({ JSON { { "type", "text" }, { "text", text } } });
    for (auto& image : images)
        items.push_back(std::move(image));
    return items;
}

std::string CodexAppServerRequestBuilder::userTurnStart(const std::string& threadID, const std::vector<ContentPart>& message) const
{
    JSON params { { "threadId", threadID }, { "cwd", projectURL.string() }, { "approvalPolicy", "on-request" },
        { "sandboxPolicy", { { "type", "dangerFullAccess" } } }, { "input", inputItems(message) } };
    setWhenPresent(params, "model", modelName);
    setWhenPresent(params, "effort", reasoningEffort);
    return jsonRPCLine(CodexRequestID::turn, "turn/start", params);
}

std::string CodexAppServerRequestBuilder::threadFork(const std::string& sourceThreadID) const
{
    // The agent refuses an ephemeral fork that would copy the turns into its answer; the fork
    // itself still carries the whole conversation to the model.
    JSON params { { "threadId", sourceThreadID }, { "cwd", projectURL.string() }, { "ephemeral", true }, { "excludeTurns", true } };
    setWhenPresent(params, "model", modelName);
    return jsonRPCLine(CodexRequestID::thread, "thread/fork", params);
}

std::string CodexAppServerRequestBuilder::turnStart(const std::string& threadID, const std::string& prompt) const
{
    JSON params { { "threadId", threadID }, { "cwd", projectURL.string() }, { "approvalPolicy", "never" },
        { "sandboxPolicy", { { "type", "readOnly" } } }, { "input", JSON::array({ JSON { { "type", "text" }, { "text", prompt } } }) } };
    setWhenPresent(params, "model", modelName);
    return jsonRPCLine(CodexRequestID::turn, "turn/start", params);
}

std::string CodexAppServerRequestBuilder::threadStart() const
{
    JSON params { { "cwd", projectURL.string() }, { "approvalPolicy", "never" }, { "sandbox", "read-only" }, { "ephemeral", true },
        { "model", titleModel }, { "experimentalRawEvents", false }, { "persistExtendedHistory", false },
        { "config", { { "web_search", "disabled" }, { "model_reasoning_effort", "low" }, { "features.codex_hooks", false } } } };
    return jsonRPCLine(CodexRequestID::thread, "thread/start", params);
}

std::string CodexAppServerRequestBuilder::titleTurnStart(const std::string& threadID, const std::string& prompt) const
{
    const JSON schema { { "type", "object" }, { "additionalProperties", false }, { "required", JSON::array({ "title" }) },
        { "properties", { { "title", { { "type", "string" }, { "minLength", 1 }, { "maxLength", 36 } } } } } };
    JSON params { { "threadId", threadID },
        { "input", JSON::array({ JSON { { "type", "text" }, { "text", prompt }, { "text_elements", JSON::array() } } }) },
        { "summary", "auto" }, { "outputSchema", schema } };
    return jsonRPCLine(CodexRequestID::turn, "turn/start", params);
}

std::string CodexAppServerRequestBuilder::threadUnsubscribe(const std::string& threadID)
{
    return jsonRPCLine(CodexRequestID::unsubscribe, "thread/unsubscribe", JSON { { "threadId", threadID } });
}

} // namespace vorlix
