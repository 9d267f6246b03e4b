#include "AI/Agent/StreamingMessageBuilder.h"

#include "Base/Async/Clock.h"
#include "Base/Core/Overloaded.h"
#include "Base/Core/UUID.h"
#include "Base/JSON/JSONCodec.h"

namespace vorlix {

namespace {

Date now()
{
    return Clock::current().wallNow();
}

std::optional<PartialContentBlockType> blockType(const std::string& type)
{
    if (type == "text")
        return PartialContentBlockType::text;
    if (type == "tool_use")
        return PartialContentBlockType::toolUse;
    if (type == "thinking")
        return PartialContentBlockType::thinking;
    if (type == "redacted_thinking")
        return PartialContentBlockType::redactedThinking;
    return std::nullopt;
}

bool isJSONWhitespace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

} // namespace

void StreamingMessageBuilder::ToolInputTracker::reset()
{
    *this = ToolInputTracker();
}

void StreamingMessageBuilder::ToolInputTracker::append(std::string_view piece)
{
    for (const char c : piece) {
        if (m_hopeless)
            return;
        if (m_closed) {
            m_hopeless = !isJSONWhitespace(c);
            continue;
        }
        if (!m_started) {
            if (isJSONWhitespace(c))
                continue;
            if (c != '{') {
                m_hopeless = true;
                continue;
            }
            m_started = true;
            m_depth = 1;
            continue;
        }
        if (m_inString) {
            if (m_escaped)
                m_escaped = false;
            else if (c == '\\')
                m_escaped = true;
            else if (c == '"')
                m_inString = false;
            continue;
        }
        if (c == '"') {
            m_inString = true;
        } else if (c == '{' || c == '[') {
            ++m_depth;
        } else if (c == '}' || c == ']') {
            if (--m_depth == 0)
                m_closed = true;
        }
    }
}

JSON StreamingMessageBuilder::ToolInputTracker::input(const std::string& text) const
{
    if (!m_closed || m_hopeless)
        return JSON::object();
    if (!m_parsed || m_parsed->first != text.size())
        m_parsed.emplace(text.size(), parseToolInput(text));
    return m_parsed->second;
}

StreamingMessageBuilder::StreamingMessageBuilder() : m_startTime(now())
{ }

JSON StreamingMessageBuilder::parseToolInput(std::string_view text)
{
    if (text.empty())
        return JSON::object();
    try {
        JSON value = JSONDecoder::parse(text);
        if (value.is_object())
            return value;
    } catch (const Error&) { }
    return JSON::object();
}

StreamEventResult StreamingMessageBuilder::process(const StreamEvent& event)
{
    return std::visit(Overloaded {
                          [&](const StreamEvent::MessageStart& start) {
                              m_messageID = start.messageID ? *start.messageID : UUID::random().uuidString();
                              m_requestID = start.requestID;
                              m_usage += AIUsage {
                                  .inputTokens = start.inputTokens,
                                  .outputTokens = start.outputTokens,
                                  .cacheCreationInputTokens = start.cacheCreationInputTokens,
                                  .cacheReadInputTokens = start.cacheReadInputTokens,
                              };
                              return StreamEventResult::none();
                          },
                          [&](const StreamEvent::ContentBlockStart& start) {
                              m_contentBlockStartTime = now();
                              m_partialContentBlockType = blockType(start.type);
                              if (m_partialContentBlockType) {
                                  switch (*m_partialContentBlockType) {
                                  case PartialContentBlockType::text: m_partialTextBlock.text = start.text.value_or(""); break;
                                  case PartialContentBlockType::toolUse:
                                      m_partialToolUseBlock = { start.id.value_or(""), start.name.value_or(""), "" };
                                      m_toolInput.reset();
                                      break;
                                  case PartialContentBlockType::thinking:
                                      m_partialThinkingBlock = { "", start.thinking.value_or("") };
                                      break;
                                  case PartialContentBlockType::redactedThinking:
                                      m_partialRedactedThinkingBlock.data = start.data.value_or("");
                                      break;
                                  }
                              }
                              return StreamEventResult::snapshot(currentMessage());
                          },
                          [&](const StreamEvent::ContentBlockDelta& delta) {
                              if (!m_firstTokenTime)
                                  m_firstTokenTime = now();
                              if (delta.type == "text_delta") {
                                  m_partialTextBlock.text += delta.text.value_or("");
                              } else if (delta.type == "input_json_delta") {
                                  const std::string& piece = delta.partialJson ? *delta.partialJson : std::string();
                                  m_partialToolUseBlock.input += piece;
                                  m_toolInput.append(piece);
                              } else if (delta.type == "thinking_delta") {
                                  m_partialThinkingBlock.thinking += delta.thinking.value_or("");
                              } else if (delta.type == "signature_delta") {
                                  m_partialThinkingBlock.signature += delta.signature.value_or("");
                              }
                              return StreamEventResult::snapshot(currentMessage());
                          },
                          [&](const StreamEvent::MessageDelta& delta) {
                              applyMessageDelta(delta.outputTokens);
                              return StreamEventResult::none();
                          },
                          [&](const StreamEvent::ContentBlockStop&) { return StreamEventResult::snapshot(finishContentBlock()); },
                          [&](const StreamEvent::MessageStop&) { return StreamEventResult::complete(completeMessage()); },
                      },
        event.value);
}

void StreamingMessageBuilder::applyMessageDelta(std::int64_t outputTokens)
{
    if (!m_firstTokenTime)
        m_firstTokenTime = now();
    m_usage += AIUsage { .outputTokens = outputTokens };
}

std::optional<AIMessage::ContentBlock> StreamingMessageBuilder::partialBlock(std::optional<Date> stopTime) const
{
    if (!m_partialContentBlockType)
        return std::nullopt;
    switch (*m_partialContentBlockType) {
    case PartialContentBlockType::text: return AITextBlock { m_partialTextBlock.text, m_contentBlockStartTime, stopTime };
    case PartialContentBlockType::toolUse:
        return AIToolUseBlock { m_partialToolUseBlock.id, m_partialToolUseBlock.name, m_toolInput.input(m_partialToolUseBlock.input),
            m_contentBlockStartTime, stopTime };
    case PartialContentBlockType::thinking:
        return AIThinkingBlock { m_partialThinkingBlock.signature, m_partialThinkingBlock.thinking, m_contentBlockStartTime, stopTime };
    case PartialContentBlockType::redactedThinking:
        return AIRedactedThinkingBlock { m_partialRedactedThinkingBlock.data, m_contentBlockStartTime, stopTime };
    }
    return std::nullopt;
}

AIMessage StreamingMessageBuilder::finishContentBlock()
{
    const Date stopTime = now();
    if (auto block = partialBlock(stopTime)) {
        m_contentBlocks.push_back(std::move(*block));
        switch (*m_partialContentBlockType) {
        case PartialContentBlockType::text: m_partialTextBlock = {}; break;
        case PartialContentBlockType::toolUse:
            m_partialToolUseBlock = {};
            m_toolInput.reset();
            break;
        case PartialContentBlockType::thinking: m_partialThinkingBlock = {}; break;
        case PartialContentBlockType::redactedThinking: m_partialRedactedThinkingBlock = {}; break;
        }
    }
    m_partialContentBlockType.reset();
    m_contentBlockStartTime.reset();
    return currentMessage();
}

AIMessage StreamingMessageBuilder::message(std::vector<AIMessage::ContentBlock> content, Phase phase) const
{
    AIMessage message;
    message.id = m_messageID ? *m_messageID : UUID::random().uuidString();
    message.role = AIMessage::Role::assistant;
    message.content = std::move(content);
    message.isStreaming = phase == Phase::streaming;
    message.endTurn = false;
    message.requestID = m_requestID;
    message.usage = m_usage;
    message.startTime = m_startTime;
    message.firstTokenTime = m_firstTokenTime;
    return message;
}

AIMessage StreamingMessageBuilder::currentMessage() const
{
    auto content = m_contentBlocks;
    if (auto block = partialBlock(std::nullopt))
        content.push_back(std::move(*block));
    return message(std::move(content), Phase::streaming);
}

AIMessage StreamingMessageBuilder::completeMessage() const
{
    AIMessage complete = message(m_contentBlocks, Phase::complete);
    complete.stopTime = now();
    return complete;
}

} // namespace vorlix
