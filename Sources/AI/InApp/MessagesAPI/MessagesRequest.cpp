#include "AI/InApp/MessagesAPI/MessagesRequest.h"

#include "AI/Model/AILogger.h"
#include "Base/Core/Overloaded.h"
#include "Base/Core/UUID.h"

#include <array>

namespace vorlix::messagesRequest {

namespace {

// A copy of a string made at run time: GCC 12 warns, wrongly, of the copy of a literal this long
// into a vector's new string.
const std::string tokenEfficientToolsBeta = "token-efficient-tools-2025-02-19";
constexpr std::string_view ephemeralMarker = R"(,"cache_control":{"type":"ephemeral"})";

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

// The request body is written as text straight from the history: it is rebuilt for every
// request, and going through a JSON tree first costs several times the writing itself. The
// text is what the JSON library writes (compact, UTF-8 kept, invalid UTF-8 replaced by
// U+FFFD); free JSON values (tool inputs, schemas) go through the library itself.
class BodyWriter {
public:
    std::string text;

    void raw(std::string_view part) { text.append(part); }

    void json(const JSON& value) { text += value.dump(-1, ' ', false, JSON::error_handler_t::replace); }

    void string(std::string_view value)
    {
        text.push_back('"');
        const auto* bytes = reinterpret_cast<const unsigned char*>(value.data());
        const std::size_t size = value.size();
        std::size_t runStart = 0;
        std::size_t i = 0;
        while (i < size) {
            const unsigned char c = bytes[i];
            if (c >= 0x20 && c != '"' && c != '\\' && c < 0x80) {
                ++i;
                continue;
            }
            if (c >= 0x80) {
                const std::size_t length = validSequenceLength(bytes + i, size - i);
                if (length > 0) {
                    i += length;
                    continue;
                }
            }
            text.append(value.data() + runStart, i - runStart);
            escape(c);
            ++i;
            runStart = i;
        }
        text.append(value.data() + runStart, size - runStart);
        text.push_back('"');
    }

    void member(std::string_view keyWithQuotesAndColon, std::string_view value)
    {
        raw(keyWithQuotesAndColon);
        string(value);
    }

private:
    void escape(unsigned char c)
    {
        switch (c) {
        case '"': text += "\\\""; return;
        case '\\': text += "\\\\"; return;
        case '\b': text += "\\b"; return;
        case '\f': text += "\\f"; return;
        case '\n': text += "\\n"; return;
        case '\r': text += "\\r"; return;
        case '\t': text += "\\t"; return;
        default: break;
        }
        if (c < 0x20) {
            static constexpr char hex[] = "0123456789abcdef";
            text += "\\u00";
            text.push_back(hex[c >> 4]);
            text.push_back(hex[c & 0xF]);
            return;
        }
        text += "\xEF\xBF\xBD"; // a byte that starts no valid UTF-8 sequence
    }

    // The length of the well-formed UTF-8 sequence at `s`, or 0.
    static std::size_t validSequenceLength(const unsigned char* s, std::size_t available)
    {
        const auto continuation = [&](std::size_t at, unsigned char low = 0x80, unsigned char high = 0xBF) {
            return at < available && s[at] >= low && s[at] <= high;
        };
        const unsigned char c = s[0];
        if (c >= 0xC2 && c <= 0xDF)
            return continuation(1) ? 2 : 0;
        if (c == 0xE0)
            return continuation(1, 0xA0) && continuation(2) ? 3 : 0;
        if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF)
            return continuation(1) && continuation(2) ? 3 : 0;
        if (c == 0xED)
            return continuation(1, 0x80, 0x9F) && continuation(2) ? 3 : 0;
        if (c == 0xF0)
            return continuation(1, 0x90) && continuation(2) && continuation(3) ? 4 : 0;
        if (c >= 0xF1 && c <= 0xF3)
            return continuation(1) && continuation(2) && continuation(3) ? 4 : 0;
        if (c == 0xF4)
            return continuation(1, 0x80, 0x8F) && continuation(2) && continuation(3) ? 4 : 0;
        return 0;
    }
};

void writeBlock(BodyWriter& out, const AIMessage::ContentBlock& block, bool cached)
{
    std::visit(Overloaded {
                   [&](const AITextBlock& text) { out.member(R"({"type":"text","text":)", text.text); },
                   [&](const AIToolUseBlock& use) {
                       out.member(R"({"type":"tool_use","id":)", use.id);
                       out.member(R"(,"name":)", use.name);
                       out.raw(R"(,"input":)");
                       out.json(use.input);
                   },
                   [&](const AIToolResultBlock& result) {
                       out.member(R"({"type":"tool_result","tool_use_id":)", result.id);
                       out.member(R"(,"content":)", result.content);
                       if (result.isError)
                           out.raw(R"(,"is_error":true)");
                   },
                   [&](const AIImageBlock& image) {
                       if (const auto* base64 = std::get_if<AIImageBlock::Source::Base64>(&image.source.value)) {
                           out.member(R"({"type":"image","source":{"type":"base64","media_type":)", rawValue(base64->mediaType));
                           out.member(R"(,"data":)", base64->data);
                       } else {
                           out.member(R"({"type":"image","source":{"type":"url","url":)", std::get<AIImageBlock::Source::URL>(image.source.value).url);
                       }
                       out.raw("}");
                   },
                   [&](const AIThinkingBlock& thinking) {
                       out.member(R"({"type":"thinking","thinking":)", thinking.thinking);
                       out.member(R"(,"signature":)", thinking.signature);
                   },
                   [&](const AIRedactedThinkingBlock& redacted) { out.member(R"({"type":"redacted_thinking","data":)", redacted.data); },
               },
        block.value);
    if (cached)
        out.raw(ephemeralMarker);
    out.raw("}");
}

void writeMessages(BodyWriter& out, const std::vector<AIMessage>& history, const std::vector<std::ptrdiff_t>* marked)
{
    out.raw("[");
    for (std::size_t m = 0; m < history.size(); ++m) {
        const AIMessage& message = history[m];
        if (m > 0)
            out.raw(",");
        out.raw(message.role == AIMessage::Role::assistant ? R"({"role":"assistant","content":[)" : R"({"role":"user","content":[)");
        for (std::size_t b = 0; b < message.content.size(); ++b) {
            if (b > 0)
                out.raw(",");
            writeBlock(out, message.content[b], marked && (*marked)[m] == static_cast<std::ptrdiff_t>(b));
        }
        out.raw("]}");
    }
    out.raw("]");
}

void writeSystemContent(BodyWriter& out, const std::string& systemText)
{
    out.member(R"([{"type":"text","text":)", systemText);
    out.raw(ephemeralMarker);
    out.raw("}]");
}

std::string requestBody(const std::vector<AIMessage>& history, const AIModel& model, const std::string& systemText, const JSON& tools, bool streaming)
{
    const ModelParameters parameters = modelParameters(model);
    BodyWriter out;
    out.text.reserve(systemText.size() + 256 * history.size() + 4096);
    out.member(R"({"model":)", parameters.model);
    out.raw(R"(,"messages":)");
    if (streaming) {
        const auto marked = markedBlocks(history);
        writeMessages(out, history, &marked);
        out.raw(R"(,"max_tokens":)");
        out.raw(std::to_string(maxTokens));
    } else {
        writeMessages(out, history, nullptr);
    }
    out.raw(R"(,"system":)");
    writeSystemContent(out, systemText);
    out.raw(R"(,"tools":)");
    out.json(tools);
    if (streaming) {
        if (parameters.thinking) {
            out.raw(R"(,"thinking":)");
            out.json(*parameters.thinking);
        }
        if (parameters.effort) {
            out.member(R"(,"output_config":{"effort":)", *parameters.effort);
            out.raw("}");
        }
        out.raw(R"(,"stream":true)");
    }
    out.raw("}");
    return std::move(out.text);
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
        parameters.betas.push_back(tokenEfficientToolsBeta);
    return parameters;
}

std::string streamingRequestBody(const std::vector<AIMessage>& history, const AIModel& model, const std::string& systemText, const JSON& tools)
{
    return requestBody(history, model, systemText, tools, true);
}

std::string countTokensRequestBody(const std::vector<AIMessage>& history, const AIModel& model, const std::string& systemText, const JSON& tools)
{
    return requestBody(history, model, systemText, tools, false);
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
