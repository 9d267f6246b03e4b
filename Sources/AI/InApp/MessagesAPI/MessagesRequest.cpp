#include "AI/InApp/MessagesAPI/MessagesRequest.h"

#include "AI/Model/AILogger.h"
#include "Base/Core/UUID.h"

#include <array>

namespace vorlix::messagesRequest {

namespace {

template<class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
template<class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

const JSON& ephemeral()
{
    static const JSON marker = JSON { { "type", "ephemeral" } };
    return marker;
}

bool mayCarryMarker(const AIMessage::ContentBlock& block)
{
    return std::holds_alternative<AITextBlock>(block.value) || std::holds_alternative<AIToolResultBlock>(block.value)
        || std::holds_alternative<AIImageBlock>(block.value);
}

// For each message, the index of its marked block (or -1): walking from the last message,
// the last eligible block of each user-role message, until two are chosen.
std::vector<std::ptrdiff_t> markedBlocks(const std::vector<AIMessage>& history)
{
    std::vector<std::ptrdiff_t> marked(history.size(), -1);
    int chosen = 0;
    for (std::size_t m = history.size(); m-- > 0 && chosen < 2;) {
        const AIMessage& message = history[m];
        if (message.role == AIMessage::Role::assistant)
            continue;
        for (std::size_t b = message.content.size(); b-- > 0;) {
            if (mayCarryMarker(message.content[b])) {
                marked[m] = static_cast<std::ptrdiff_t>(b);
                ++chosen;
                break;
            }
        }
    }
    return marked;
}

JSON convert(const std::vector<AIMessage>& history, const std::vector<std::ptrdiff_t>* marked)
{
    JSON messages = JSON::array();
    messages.get_ref<JSON::array_t&>().reserve(history.size());
    for (std::size_t m = 0; m < history.size(); ++m) {
        const AIMessage& message = history[m];
        JSON content = JSON::array();
        content.get_ref<JSON::array_t&>().reserve(message.content.size());
        for (std::size_t b = 0; b < message.content.size(); ++b) {
            const bool cached = marked && (*marked)[m] == static_cast<std::ptrdiff_t>(b);
            content.push_back(makeRequestBlock(message.content[b], cached));
        }
        JSON entry = JSON::object();
        entry["role"] = message.role == AIMessage::Role::assistant ? "assistant" : "user";
        entry["content"] = std::move(content);
        messages.push_back(std::move(entry));
    }
    return messages;
}

std::optional<std::string> optionalString(const JSON& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

std::int64_t count(const JSON& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number_integer())
        return 0;
    return it->get<std::int64_t>();
}

const JSON* member(const JSON& object, const char* key)
{
    if (!object.is_object())
        return nullptr;
    const auto it = object.find(key);
    if (it == object.end() || !it->is_object())
        return nullptr;
    return &*it;
}

JSON requestBody(const std::vector<AIMessage>& history, const AIModel& model, const std::string& systemText, const JSON& tools, bool streaming)
{
    const ModelParameters parameters = modelParameters(model);
    JSON body = JSON::object();
    body["model"] = parameters.model;
    body["messages"] = streaming ? makeRequestMessages(history) : makeUncachedRequestMessages(history);
    if (streaming)
        body["max_tokens"] = maxTokens;
    body["system"] = makeSystemContent(systemText);
    body["tools"] = tools;
    if (streaming) {
        if (parameters.thinking)
            body["thinking"] = *parameters.thinking;
        if (parameters.effort)
            body["output_config"] = JSON { { "effort", *parameters.effort } };
        body["stream"] = true;
    }
    return body;
}

} // namespace

ModelParameters modelParameters(const AIModel& model)
{
    enum class Thinking { none, enabled, adaptive };
    struct Row {
        Thinking thinking;
        bool mediumEffort;
        bool tokenEfficientTools;
    };
    const Row row = std::visit(Overloaded {
                                   [](AIModel::SonnetVersion v) { return Row { Thinking::enabled, false, v == AIModel::SonnetVersion::v3_7 }; },
                                   [](AIModel::HaikuVersion v) {
                                       return Row { v == AIModel::HaikuVersion::v3_5 ? Thinking::none : Thinking::enabled, false, false };
                                   },
                                   [](AIModel::OpusVersion v) {
                                       const bool adaptive = v == AIModel::OpusVersion::v4_6 || v == AIModel::OpusVersion::v4_7;
                                       return Row { adaptive ? Thinking::adaptive : Thinking::enabled, adaptive, false };
                                   },
                                   [](AIModel::GPTVersion) { return Row { Thinking::none, false, false }; },
                               },
        model.value());
    ModelParameters parameters;
    parameters.model = model.messagesAPIModel().identifier;
    if (row.thinking == Thinking::enabled)
        parameters.thinking = JSON { { "type", "enabled" }, { "budget_tokens", 1024 } };
    else if (row.thinking == Thinking::adaptive)
        parameters.thinking = JSON { { "type", "adaptive" } };
    if (row.mediumEffort)
        parameters.effort = "medium";
    if (row.tokenEfficientTools)
        parameters.betas.push_back("token-efficient-tools-2025-02-19");
    return parameters;
}

JSON makeRequestBlock(const AIMessage::ContentBlock& block, bool cached)
{
    JSON out = std::visit(Overloaded {
                              [](const AITextBlock& text) { return JSON { { "type", "text" }, { "text", text.text } }; },
                              [](const AIToolUseBlock& use) {
                                  return JSON { { "type", "tool_use" }, { "id", use.id }, { "name", use.name }, { "input", use.input } };
                              },
                              [](const AIToolResultBlock& result) {
                                  JSON json { { "type", "tool_result" }, { "tool_use_id", result.id }, { "content", result.content } };
                                  if (result.isError)
                                      json["is_error"] = true;
                                  return json;
                              },
                              [](const AIImageBlock& image) {
                                  JSON source = std::visit(Overloaded {
                                                               [](const AIImageBlock::Source::Base64& base64) {
                                                                   return JSON { { "type", "base64" },
                                                                       { "media_type", std::string(rawValue(base64.mediaType)) },
                                                                       { "data", base64.data } };
                                                               },
                                                               [](const AIImageBlock::Source::URL& url) {
                                                                   return JSON { { "type", "url" }, { "url", url.url } };
                                                               },
                                                           },
                                      image.source.value);
                                  return JSON { { "type", "image" }, { "source", std::move(source) } };
                              },
                              [](const AIThinkingBlock& thinking) {
                                  return JSON { { "type", "thinking" }, { "thinking", thinking.thinking }, { "signature", thinking.signature } };
                              },
                              [](const AIRedactedThinkingBlock& redacted) {
                                  return JSON { { "type", "redacted_thinking" }, { "data", redacted.data } };
                              },
                          },
        block.value);
    if (cached)
        out["cache_control"] = ephemeral();
    return out;
}

JSON makeRequestMessages(const std::vector<AIMessage>& history)
{
    const auto marked = markedBlocks(history);
    return convert(history, &marked);
}

JSON makeUncachedRequestMessages(const std::vector<AIMessage>& history)
{
    return convert(history, nullptr);
}

JSON makeSystemContent(const std::string& systemText)
{
    return JSON::array({ JSON { { "type", "text" }, { "text", systemText }, { "cache_control", ephemeral() } } });
}

std::string streamingRequestBody(const std::vector<AIMessage>& history, const AIModel& model, const std::string& systemText, const JSON& tools)
{
    return requestBody(history, model, systemText, tools, true).dump(-1, ' ', false, JSON::error_handler_t::replace);
}

std::string countTokensRequestBody(const std::vector<AIMessage>& history, const AIModel& model, const std::string& systemText, const JSON& tools)
{
    return requestBody(history, model, systemText, tools, false).dump(-1, ' ', false, JSON::error_handler_t::replace);
}

std::optional<StreamEvent> makeStreamEvent(const MessagesAPIClient::Event& event, const std::optional<std::string>& requestID)
{
    const std::string& type = event.type;
    const JSON& payload = event.payload;
    if (type == "message_start") {
        const JSON* message = member(payload, "message");
        if (!message)
            return std::nullopt;
        const JSON* usage = member(*message, "usage");
        const JSON none = JSON::object();
        const JSON& counts = usage ? *usage : none;
        return StreamEvent { StreamEvent::MessageStart {
            .messageID = UUID::random().uuidString(),
            .requestID = requestID,
            .inputTokens = count(counts, "input_tokens"),
            .outputTokens = count(counts, "output_tokens") + count(counts, "thinking_tokens"),
            .cacheReadInputTokens = count(counts, "cache_read_input_tokens"),
            .cacheCreationInputTokens = count(counts, "cache_creation_input_tokens"),
        } };
    }
    if (type == "content_block_start") {
        const JSON* block = member(payload, "content_block");
        if (!block)
            return std::nullopt;
        return StreamEvent { StreamEvent::ContentBlockStart {
            .type = optionalString(*block, "type").value_or(""),
            .id = optionalString(*block, "id"),
            .name = optionalString(*block, "name"),
            .text = optionalString(*block, "text"),
            .thinking = optionalString(*block, "thinking"),
            .data = optionalString(*block, "data"),
        } };
    }
    if (type == "content_block_delta") {
        const JSON* delta = member(payload, "delta");
        if (!delta)
            return std::nullopt;
        std::string deltaType = optionalString(*delta, "type").value_or("");
        if (deltaType == "citation_delta") {
            const auto citation = delta->find("citation");
            aiLogger().debug("{}", citation == delta->end() ? std::string("citation") : citation->dump());
            return std::nullopt;
        }
        return StreamEvent { StreamEvent::ContentBlockDelta {
            .type = std::move(deltaType),
            .text = optionalString(*delta, "text"),
            .partialJson = optionalString(*delta, "partial_json"),
            .thinking = optionalString(*delta, "thinking"),
            .signature = optionalString(*delta, "signature"),
        } };
    }
    if (type == "content_block_stop")
        return StreamEvent { StreamEvent::ContentBlockStop {} };
    if (type == "message_delta") {
        const JSON* usage = member(payload, "usage");
        if (!usage)
            return std::nullopt;
        return StreamEvent { StreamEvent::MessageDelta { count(*usage, "output_tokens") + count(*usage, "thinking_tokens") } };
    }
    if (type == "message_stop")
        return StreamEvent { StreamEvent::MessageStop {} };
    if (type == "error")
        aiLogger().debug("{}", payload.dump(-1, ' ', false, JSON::error_handler_t::replace));
    return std::nullopt;
}

} // namespace vorlix::messagesRequest
