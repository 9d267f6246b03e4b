// The stored-transcript half of ClaudeOutputParser: a transcript file is a sequence of the
// same records Claude Code prints, so it is read by replaying them through a fresh parser.
#include "AI/ClaudeCode/ClaudeOutputParser.h"

#include <set>

namespace vorlix {

namespace {

// The length of the line break starting at `i`, or 0: line feed, vertical tab, form feed,
// carriage return, next line, line separator and paragraph separator.
std::size_t lineBreakLength(std::string_view text, std::size_t i)
{
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\n' || c == '\v' || c == '\f' || c == '\r')
        return 1;
    if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85)
        return 2;
    if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80) {
        const auto third = static_cast<unsigned char>(text[i + 2]);
        if (third == 0xA8 || third == 0xA9)
            return 3;
    }
    return 0;
}

bool blockIsPresent(const AIMessage::ContentBlock& block, const std::vector<AIMessage::ContentBlock>& existing)
{
    for (const auto& other : existing) {
        if (const auto* text = std::get_if<AITextBlock>(&block.value)) {
            if (const auto* o = std::get_if<AITextBlock>(&other.value); o && o->text == text->text)
                return true;
        } else if (const auto* toolUse = std::get_if<AIToolUseBlock>(&block.value)) {
            if (const auto* o = std::get_if<AIToolUseBlock>(&other.value); o && o->id == toolUse->id)
                return true;
        } else if (const auto* thinking = std::get_if<AIThinkingBlock>(&block.value)) {
            if (const auto* o = std::get_if<AIThinkingBlock>(&other.value); o && o->thinking == thinking->thinking)
                return true;
        }
    }
    return false;
}

// Claude Code writes one record per content block of a message, all with the message's id:
// fold them into the message already there.
void addMessage(std::vector<AIMessage>& messages, AIMessage message)
{
    if (message.role == AIMessage::Role::assistant) {
        for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
            if (it->id != message.id)
                continue;
            AIMessage& existing = *it;
            if (existing.content.size() < message.content.size()) {
                existing = std::move(message);
                return;
            }
            bool appended = false;
            std::vector<AIMessage::ContentBlock> added;
            for (auto& block : message.content) {
                if (!blockIsPresent(block, existing.content)) {
                    added.push_back(std::move(block));
                    appended = true;
                }
            }
            for (auto& block : added)
                existing.content.push_back(std::move(block));
            if (appended)
                existing.usage = message.usage;
            return;
        }
    }
    messages.push_back(std::move(message));
}

bool hasNonToolResultBlock(const AIMessage& message)
{
    for (const auto& block : message.content)
        if (!std::holds_alternative<AIToolResultBlock>(block.value))
            return true;
    return false;
}

void markTurnEnds(std::vector<AIMessage>& messages, const std::set<std::size_t>& turnEnds)
{
    std::optional<std::size_t> lastAssistant;
    for (std::size_t i = 0; i < messages.size(); ++i)
        if (messages[i].role == AIMessage::Role::assistant)
            lastAssistant = i;
    for (std::size_t i = 0; i < messages.size(); ++i) {
        if (messages[i].role != AIMessage::Role::assistant)
            continue;
        bool mark = turnEnds.contains(i);
        if (!mark && (turnEnds.empty() || i == lastAssistant)) {
            const bool isLast = i + 1 == messages.size();
            const bool promptFollows = !isLast && messages[i + 1].role == AIMessage::Role::user && hasNonToolResultBlock(messages[i + 1]);
            mark = isLast || promptFollows;
        }
        if (mark)
            messages[i].endTurn = true;
    }
    for (std::size_t i = 0; i < messages.size(); ++i) {
        if (messages[i].role != AIMessage::Role::user || !hasNonToolResultBlock(messages[i]))
            continue;
        const bool answered = i + 1 < messages.size() && messages[i + 1].role == AIMessage::Role::assistant;
        if (!answered)
            messages[i].endTurn = true;
    }
}

} // namespace

std::vector<std::string> ClaudeOutputParser::storedRecords(std::string_view text)
{
    std::vector<std::string> records;
    auto takeSegment = [&](std::string_view segment) {
        if (segment.empty())
            return;
        if (segment.front() == '{') {
            records.emplace_back(segment);
            return;
        }
        if (!records.empty() && records.back().back() != '}')
            records.back().append(segment);
    };
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (const std::size_t length = lineBreakLength(text, i)) {
            takeSegment(text.substr(start, i - start));
            i += length;
            start = i;
        } else {
            ++i;
        }
    }
    takeSegment(text.substr(start));
    return records;
}

StoredConversationLoadResult ClaudeOutputParser::loadStoredConversation(std::string_view text)
{
    ClaudeOutputParser parser;
    StoredConversationLoadResult result;
    std::set<std::size_t> turnEnds;
    auto lastAssistantIndex = [&]() -> std::optional<std::size_t> {
        for (std::size_t i = result.messages.size(); i-- > 0;)
            if (result.messages[i].role == AIMessage::Role::assistant)
                return i;
        return std::nullopt;
    };
    for (const std::string& record : storedRecords(text)) {
        ParseResult parsed = parser.parse(record);
        if (auto* complete = std::get_if<ParseResult::CompleteMessage>(&parsed.value)) {
            addMessage(result.messages, std::move(complete->message));
        } else if (const auto* title = parsed.as<ParseResult::AITitle>()) {
            result.latestTitle = title->title;
        } else if (parsed.is<ParseResult::TurnComplete>() || parsed.is<ParseResult::Error>()) {
            if (const auto index = lastAssistantIndex())
                turnEnds.insert(*index);
        }
    }

    // Tool results recorded before their call are named once every call is known.
    std::map<std::string, std::string> toolNames;
    for (const AIMessage& message : result.messages) {
        if (message.role != AIMessage::Role::assistant)
            continue;
        for (const auto& block : message.content)
            if (const auto* toolUse = std::get_if<AIToolUseBlock>(&block.value))
                toolNames[toolUse->id] = toolUse->name;
    }
    for (AIMessage& message : result.messages) {
        for (auto& block : message.content) {
            auto* toolResult = std::get_if<AIToolResultBlock>(&block.value);
            if (!toolResult || !toolResult->name.empty())
                continue;
            if (const auto name = toolNames.find(toolResult->id); name != toolNames.end())
                toolResult->name = name->second;
        }
    }

    markTurnEnds(result.messages, turnEnds);

    if (parser.latestTurnResult()) {
        result.latestTurnResult = parser.latestTurnResult();
    } else if (const auto last = lastAssistantIndex(); last && result.messages[*last].usage) {
        result.latestTurnResult = TurnResult { result.messages[*last].usage, std::nullopt, false, std::nullopt, std::nullopt };
    }
    return result;
}

} // namespace vorlix
