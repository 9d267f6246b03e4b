/*
 * Builds prompt and answer messages with fixed texts and caller-chosen ids, so the same arguments
 * give the same transcript. One helper fills in a message, a second shapes an agent's answer on
 * top of it, and a third uses the first to lay out a whole project. That project is a chain of
 * commits, one per message, handed to the session in a single store call.
 */
#pragma once

// The messages the transcript benchmarks build their turns from.
#include "Service/Records/Message.h"
#include "Service/Session/Session.h"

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
    // Starts with no blocks because the text block is moved in last, once its streaming state is
    // set. Without `streaming`, the message keeps its default flags.
    Message answer = transcriptMessage(id, Message::Role::assistant, {});
    if (streaming) {
        text.startTime = Date { 0 };
        answer.isStreaming = true;
        answer.endTurn = false;
    }
    answer.contentBlocks.push_back(std::move(text));
    return answer;
}

// Stores in the session a classic project whose line holds `turns` prompts, each answered.
inline void storeClassicTurns(VorlixClient::Session& session, const ClassicProjectID& projectID, int turns)
{
    std::vector<Message> messages;
    std::vector<Commit> commits;
    std::optional<CommitID> previous;
    for (int i = 0; i < turns; ++i) {
        const std::string turn = "turn-" + std::to_string(i);
        std::string answer = "The list keeps its row heights cached and";
        for (int word = 0; word < 30; ++word)
            answer += " streams";
        messages.push_back(transcriptMessage(turn, Message::Role::user, { Message::ContentBlock::Text { "Make the list scroll faster, please" } }));
        messages.push_back(transcriptMessage(turn + "-answer", Message::Role::assistant, { Message::ContentBlock::Text { answer + "." } }));
        for (const auto& id : { turn, turn + "-answer" }) {
            // Both messages are already appended, so the prompt is second from the end and its
            // answer last: for turn 0, indexes 0 and 1.
            messages[messages.size() - (id == turn ? 2 : 1)].projectID = projectID;
            Commit commit;
            commit.id = CommitID("c-" + id);
            commit.kind = Commit::Kind::message;
            commit.messageID = MessageID::verbatim(id);
            commit.projectID = projectID;
            // Links prompt to answer to next prompt: "c-turn-1" follows "c-turn-0-answer". The
            // first commit has no predecessor.
            commit.previousCommitID = previous;
            previous = commit.id;
            commits.push_back(commit);
        }
    }
    ClassicProject project;
    project.id = projectID;
    project.name = "Bench";
    // The newest answer's commit, or empty when `turns` is 0.
    project.currentCommitID = previous;
    session.store(messages, commits, { project });
}

} // namespace vorlix::bench
