#include "AI/Codex/CodexOutputParser.h"

#include "Base/Text/Text.h"
#include "Base/Async/Clock.h"

#include <array>

namespace vorlix {

using namespace CodexItems;

namespace {

struct Record {
    std::string type;
    std::string payloadType;
    JSON payload;
    Date time;
};

Date recordTime(const JSON& record)
{
    if (const auto* timestamp = stringMember(record, "timestamp")) {
        if (auto date = Date::parseISO8601(*timestamp, Date::FractionalSeconds::With))
            return *date;
        if (auto date = Date::parseISO8601(*timestamp, Date::FractionalSeconds::Without))
            return *date;
    }
    return Clock::current().wallNow();
}

// Records are written one per line by a JSON writer that escapes every control character, so
// only a line feed (with an optional carriage return before it) ends a record. Characters such
// as U+2028 may stand unescaped inside a text and must not cut its record in two.
std::vector<Record> records(std::string_view text)
{
    std::vector<Record> result;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        if (line.empty())
            continue;
        auto parsed = parseJSON(line);
        if (!parsed || !parsed->is_object())
            continue;
        const JSON* payload = objectMember(*parsed, "payload");
        if (!payload)
            continue;
        result.push_back(Record { stringOr(*parsed, "type"), stringOr(*payload, "type"), *payload, recordTime(*parsed) });
    }
    return result;
}

// Where a file keeps the user's and the agent's texts. Older agents write "user_message" and
// "agent_message" events; newer ones write only completed-item events and model messages, and
// a reader that looked for the old events alone would reload those chats without their texts.
enum class TextSource { messageEvents, completedItems, modelMessages };

bool isMessageEvent(const Record& record)
{
    return record.type == "event_msg" && (record.payloadType == "user_message" || record.payloadType == "agent_message");
}

std::optional<std::string> completedItemType(const Record& record)
{
    if (record.type != "event_msg" || record.payloadType != "item_completed")
        return std::nullopt;
    const JSON* item = objectMember(record.payload, "item");
    const auto* type = item ? stringMember(*item, "type") : nullptr;
    if (!type || (*type != "UserMessage" && *type != "AgentMessage"))
        return std::nullopt;
    return *type;
}

TextSource textSource(const std::vector<Record>& all)
{
    if (std::any_of(all.begin(), all.end(), isMessageEvent))
        return TextSource::messageEvents;
    if (std::any_of(all.begin(), all.end(), [](const Record& r) { return completedItemType(r).has_value(); }))
        return TextSource::completedItems;
    return TextSource::modelMessages;
}

// The text entries of a content list joined, and its image locators as the legacy event's
// "images" list.
struct MessageTexts {
    std::string text;
    JSON images = JSON::array();
};

MessageTexts contentTexts(const JSON& content, bool skipContextBlocks)
{
    MessageTexts texts;
    if (!content.is_array())
        return texts;
    for (const auto& entry : content) {
        const std::string type = lowercased(stringOr(entry, "type"));
        if (type == "text" || type == "input_text" || type == "output_text") {
            const std::string text = stringOr(entry, "text");
            // The agent sends its own context (environment, instructions) as tagged user text.
            const std::string bare = trimmed(text);
            if (skipContextBlocks && bare.starts_with('<') && bare.ends_with('>'))
                continue;
            if (!texts.text.empty() && !text.empty())
                texts.text += "\n\n";
            texts.text += text;
        } else if (type == "image" || type == "input_image" || type == "local_image" || type == "localimage") {
            for (const char* key : { "url", "image_url", "path" }) {
                if (const auto* locator = stringMember(entry, key); locator && !locator->empty()) {
                    texts.images.push_back(*locator);
                    break;
                }
            }
        }
    }
    return texts;
}

// The legacy event payload that a message of another source stands for; nothing for records
// that carry no conversation text under that source.
std::optional<std::pair<std::string, JSON>> messagePayload(const Record& record, TextSource source)
{
    auto payload = [](const std::string& type, const MessageTexts& texts) {
        return std::pair { type, JSON { { "message", texts.text }, { "images", texts.images } } };
    };
    switch (source) {
    case TextSource::messageEvents:
        if (isMessageEvent(record))
            return std::pair { record.payloadType, record.payload };
        return std::nullopt;
    case TextSource::completedItems:
        if (const auto type = completedItemType(record)) {
            const JSON& item = record.payload.at("item");
            const JSON content = item.contains("content") ? item.at("content") : JSON::array();
            return payload(*type == "UserMessage" ? "user_message" : "agent_message", contentTexts(content, false));
        }
        return std::nullopt;
    case TextSource::modelMessages:
        if (record.type != "response_item" || record.payloadType != "message")
            return std::nullopt;
        const std::string role = stringOr(record.payload, "role");
        if (role != "user" && role != "assistant")
            return std::nullopt;
        const JSON content = record.payload.contains("content") ? record.payload.at("content") : JSON::array();
        const auto texts = contentTexts(content, role == "user");
        if (role == "user" && texts.text.empty() && texts.images.empty())
            return std::nullopt;
        return payload(role == "user" ? "user_message" : "agent_message", texts);
    }
    return std::nullopt;
}

std::optional<AIImageBlock> dataURLImage(const std::string& reference)
{
    const auto comma = reference.find(',');
    if (comma == std::string::npos)
        return std::nullopt;
    const std::string header = lowercased(std::string_view(reference).substr(0, comma));
    constexpr std::string_view prefix = "data:";
    constexpr std::string_view suffix = ";base64";
    if (!header.starts_with(prefix) || !header.ends_with(suffix) || header.size() < prefix.size() + suffix.size())
        return std::nullopt;
    const std::string mediaType = header.substr(prefix.size(), header.size() - prefix.size() - suffix.size());
    using MediaType = AIImageBlock::Source::Base64::MediaType;
    static constexpr std::array<std::pair<std::string_view, MediaType>, 4> types { {
        { "image/jpeg", MediaType::jpeg },
        { "image/png", MediaType::png },
        { "image/gif", MediaType::gif },
        { "image/webp", MediaType::webp },
    } };
    for (const auto& [name, type] : types) {
        if (mediaType == name)
            return AIImageBlock { AIImageBlock::Source::Base64 { type, reference.substr(comma + 1) } };
    }
    return std::nullopt;
}

bool isReasoningRecord(const Record& record)
{
    if (record.type == "event_msg")
        return record.payloadType == "agent_reasoning" || record.payloadType == "agent_reasoning_raw_content";
    return record.type == "response_item" && record.payloadType == "reasoning";
}

} // namespace

// The agent offers an MCP server's tools to the model under a namespace of the server's name
// with "-" made "_", and stores the call under that namespace; the name as configured (the
// user server's slug, which the live items carry) is kept only in the completed-item event
// written after it. Call id to that name.
std::map<std::string, std::string> mcpServerNames(const std::vector<Record>& all)
{
    std::map<std::string, std::string> names;
    for (const auto& record : all) {
        if (record.type != "event_msg" || record.payloadType != "item_completed")
            continue;
        const JSON* item = objectMember(record.payload, "item");
        const auto* type = item ? stringMember(*item, "type") : nullptr;
        if (!type || *type != "McpToolCall")
            continue;
        const auto* id = stringMember(*item, "id");
        const auto* server = stringMember(*item, "server");
        if (id && server && !server->empty())
            names.emplace(*id, *server);
    }
    return names;
}

StoredConversationLoadResult CodexOutputParser::parseStoredSession(std::string_view text)
{
    const auto all = records(text);
    const TextSource source = textSource(all);
    const auto serverNames = mcpServerNames(all);

    std::vector<AIMessage> messages;
    std::map<std::string, JSON> pendingCalls;
    std::optional<Date> previousTime;
    std::optional<TokenUsage> tokenUsage;
    std::optional<std::string> title;

    auto addUserMessage = [&](const JSON& payload, Date time) {
        const JSON item = storedUserMessageItem(payload, messages.size());
        AIMessage message { .id = item["id"].get<std::string>(), .role = AIMessage::Role::user };
        for (const auto& entry : item["content"]) {
            if (entry["type"] == "text")
                message.content.emplace_back(AITextBlock { entry["text"].get<std::string>(), std::nullopt, time });
            else if (auto image = dataURLImage(entry["url"].get<std::string>()))
                message.content.emplace_back(std::move(*image));
        }
        if (message.content.empty())
            return;
        message.startTime = time;
        message.stopTime = time;
        messages.push_back(std::move(message));
    };
    auto addAgentMessage = [&](const JSON& payload, Date time) {
        const JSON item = storedAgentMessageItem(payload, messages.size());
        AIMessage message { .id = item["id"].get<std::string>(), .role = AIMessage::Role::assistant };
        message.content.emplace_back(AITextBlock { item["text"].get<std::string>(), time, time });
        message.startTime = time;
        message.stopTime = time;
        message.endTurn = true;
        messages.push_back(std::move(message));
    };
    auto addCall = [&](const std::string& callID, std::optional<JSON> item, Date time) {
        if (!item)
            return;
        pendingCalls[callID] = *item;
        if (auto message = startedItemMessage(*item, false, time))
            messages.push_back(std::move(*message));
    };
    auto takeCall = [&](const JSON& payload) -> std::optional<JSON> {
        const auto* callID = stringMember(payload, "call_id");
        const auto found = callID ? pendingCalls.find(*callID) : pendingCalls.end();
        if (found == pendingCalls.end())
            return std::nullopt;
        JSON item = std::move(found->second);
        pendingCalls.erase(found);
        return item;
    };

    for (const auto& record : all) {
        const JSON& payload = record.payload;
        const Date time = record.time;
        if (auto message = messagePayload(record, source)) {
            if (message->first == "user_message")
                addUserMessage(message->second, time);
            else
                addAgentMessage(message->second, time);
        } else if (record.type == "response_item" && record.payloadType == "reasoning") {
            const JSON item = storedReasoningItem(payload, messages.size());
            std::string summary;
            for (const auto& part : item["summary"]) {
                if (!summary.empty())
                    summary += "\n\n";
                summary += part.get<std::string>();
            }
            if (!summary.empty()) {
                AIMessage reasoning { .id = item["id"].get<std::string>(), .role = AIMessage::Role::assistant };
                reasoning.content.emplace_back(AIThinkingBlock { "", summary, previousTime, time });
                reasoning.startTime = previousTime.value_or(time);
                reasoning.stopTime = time;
                messages.push_back(std::move(reasoning));
            }
        } else if (record.type == "event_msg" && record.payloadType == "token_count") {
            tokenUsage = tokenUsageFromStoredInfo(objectMember(payload, "info"));
        } else if (record.type == "event_msg" && record.payloadType == "task_complete") {
            const auto last = std::find_if(messages.rbegin(), messages.rend(),
                [](const AIMessage& candidate) { return candidate.role == AIMessage::Role::assistant; });
            if (last != messages.rend())
                last->endTurn = true;
        } else if (record.type == "event_msg" && record.payloadType == "thread_name_updated") {
            if (const auto* name = stringMember(payload, "thread_name"); name && !trimmed(*name).empty())
                title = *name;
        } else if (record.type == "response_item" && record.payloadType == "function_call") {
            if (const auto* callID = stringMember(payload, "call_id")) {
                auto item = storedFunctionCallItem(payload, *callID);
                if (const auto named = serverNames.find(*callID); item && named != serverNames.end() && (*item)["type"] == "mcpToolCall")
                    (*item)["server"] = named->second;
                addCall(*callID, std::move(item), time);
            }
        } else if (record.type == "response_item" && record.payloadType == "custom_tool_call") {
            if (const auto* callID = stringMember(payload, "call_id"))
                addCall(*callID, storedCustomToolCallItem(payload, *callID), time);
        } else if (record.type == "response_item"
            && (record.payloadType == "function_call_output" || record.payloadType == "custom_tool_call_output")) {
            if (auto item = takeCall(payload)) {
                if (record.payloadType == "function_call_output")
                    applyFunctionCallOutput(payload, *item);
                else
                    applyCustomToolCallOutput(payload, *item);
                messages.push_back(toolResultMessage(*item, time));
            }
        }
        if (!isReasoningRecord(record))
            previousTime = time;
    }

    StoredConversationLoadResult result;
    result.messages = std::move(messages);
    if (tokenUsage)
        result.latestTurnResult = TurnResult { tokenUsage->usage, tokenUsage->contextWindow, false, {}, {} };
    result.latestTitle = std::move(title);
    return result;
}

} // namespace vorlix
