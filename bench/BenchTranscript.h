#pragma once

// The messages the transcript benchmarks build their turns from.
#include "Client/Records/Message.h"

#include <string>
#include <vector>

namespace vorlix::bench {

inline Message transcriptMessage(const std::string& id, Message::Role role, std::vector<Message::ContentBlock> blocks)
{
    Message message;
    message.id = MessageID::verbatim(id);
    message.role = role;
    message.contentBlocks = std::move(blocks);
    return message;
}

// The agent's answer to a turn, still arriving when `streaming`.
inline Message transcriptAnswer(const std::string& id, const std::string& finalText, bool streaming)
{
    Message::ContentBlock::Text text { finalText };
    Message answer = transcriptMessage(id, Message::Role::assistant, {});
    if (streaming) {
        text.startTime = Date { 0 };
        answer.isStreaming = true;
        answer.endTurn = false;
    }
    answer.contentBlocks.push_back(std::move(text));
    return answer;
}

} // namespace vorlix::bench
