/*
 * Runs one conversation turn: it sends the history to the messages API, streams the answer to the
 * reader, runs the tools the answer asks for, and repeats with their results until an answer uses
 * no tool. respond() prepares the input and hands it to runTurn() as a background task kept in the
 * shared state. Two ways of ending meet here: the stop token raises a cancellation, while the
 * project's entry in stoppedResponses is polled and lets the turn close its messages properly. The
 * snapshot travels through the tools and accompanies every published message.
 */
#include "AI/InApp/AICoder.h"

#include "AI/Agent/StreamingMessageBuilder.h"
#include "AI/InApp/AICoderShared.h"
#include "AI/InApp/MessagesAPI/MessagesRequest.h"
#include "AI/Model/AILogger.h"
#include "Base/Async/Detach.h"
#include "Base/Core/UUID.h"

#include <algorithm>

namespace vorlix {

namespace {

// A turn makes at most this many requests; the tool results of the last one end it.
constexpr int maximumCycles = 50;

// The channel's reader went away: the turn ends as after a stop, keeping nothing.
struct ReaderGone { };

Task<> publish(AICoder::OutputChannel::Sender sender, AIMessage message, AISnapshotContent snapshot, std::stop_token stop)
{
    try {
        co_await sender.send(AICoder::Output { std::move(message), std::move(snapshot) }, std::move(stop));
    } catch (const ChannelClosedError&) {
        // Translating the channel's own error keeps a vanished reader apart from a failed request,
        // so runTurn() can end quietly.
        throw ReaderGone {};
    }
}

bool hasToolUse(const AIMessage& message)
{
    return std::any_of(message.content.begin(), message.content.end(),
        [](const AIMessage::ContentBlock& block) { return std::holds_alternative<AIToolUseBlock>(block.value); });
}

AIToolResultBlock errorResult(const AIToolUseBlock& use, std::string text)
{
    return AIToolResultBlock { use.id, use.name, std::move(text), true };
}

} // namespace

Task<AICoder::OutputChannel> AICoder::respond(AIMessage userMessage, std::vector<AIMessage> history, AISnapshotContent snapshot,
    AIInstructions instructions, AIModel model, std::string projectID, std::stop_token stop)
{
    // Everything after the first suspension goes through `shared`: the agent may be gone then.
    auto shared = m_shared;
    // This must come before the first suspension. A stop that arrives while the history is being
    // trimmed then stays set, and the turn sees it.
    shared->stoppedResponses.erase(projectID);
    auto [channel, sender] = OutputChannel::make();
    std::string systemText = makeSystemPrompt(instructions);
    if (snapshot.code.empty())
        appendEmptyCodeReminder(userMessage);
    sanitizeHistory(history);
    history = co_await trimHistory(std::move(history), userMessage, instructions, model, projectID, stop);
    // The agent may have been destroyed during the trim. A turn added to the map now would miss
    // the ending of the others.
    if (shared->closed)
        throw CancelledError();
    if (userMessage.isBlankUserMessage()) {
        aiLogger().debug("Ignore empty user message: {}", userMessage.id);
        // No turn will run to finish this channel, so it is finished here and the reader sees an
        // empty sequence.
        sender.finish();
        co_return std::move(channel);
    }

    // Handles of ended turns stay in the map until a later respond() clears them here.
    std::erase_if(shared->turns, [](const auto& entry) { return entry.second.isFinished(); });
    const std::uint64_t number = shared->nextTurn++;
    shared->turns.emplace(number,
        TaskHandle([shared, sender = std::move(sender), userMessage = std::move(userMessage), history = std::move(history),
                       snapshot = std::move(snapshot), systemText = std::move(systemText), model, projectID](std::stop_token turnStop) {
            return Shared::runTurn(shared, sender, userMessage, history, snapshot, systemText, model, projectID, std::move(turnStop));
        }));
    co_return std::move(channel);
}

Task<> AICoder::Shared::runTurn(std::shared_ptr<Shared> shared, OutputChannel::Sender sender, AIMessage userMessage,
    std::vector<AIMessage> history, AISnapshotContent snapshot, std::string systemText, AIModel model, std::string projectID,
    std::stop_token stop)
{
    // However the turn ends, its channel finishes.
    struct FinishOnExit {
        const OutputChannel::Sender& sender;
        // The reference is to the coroutine's own parameter, which outlives this local, so
        // finishing also works when an exception leaves the turn.
        ~FinishOnExit() { sender.finish(); }
    } finishOnExit { sender };
    const auto isStopped = [&] { return shared->stoppedResponses.contains(projectID); };

    try {
        history.push_back(userMessage);
        co_await publish(sender, userMessage, snapshot, stop);
        const auto parameters = messagesRequest::modelParameters(model);

        for (int cycle = 1;; ++cycle) {
            std::optional<MessagesAPIClient::Stream> stream;
            std::exception_ptr startFailure;
            try {
                std::string body = messagesRequest::streamingRequestBody(history, model, systemText, shared->antTools);
                stream.emplace(co_await shared->antClient.stream(std::move(body), parameters.betas, stop));
            } catch (...) {
                // A co_await is not allowed inside a catch handler, so the exception is kept and
                // the failure is published after the block.
                startFailure = std::current_exception();
            }
            if (startFailure) {
                if (isCancellation(startFailure))
                    std::rethrow_exception(startFailure);
                aiLogger().error("{}", describeFailure(startFailure));
                // The error goes on a copy of the newest message: the user's in the first cycle,
                // the tool results in later ones. The history itself stays unmarked.
                AIMessage failed = history.back();
                failed.error = AIMessage::Error::anthropicRequestFailed(startFailure);
                failed.isStreaming = false;
                failed.endTurn = true;
                co_await publish(sender, std::move(failed), snapshot, stop);
                co_return;
            }

            StreamingMessageBuilder builder;
            for (;;) {
                std::optional<MessagesAPIClient::Event> event;
                std::exception_ptr readFailure;
                try {
                    event = co_await stream->next(stop);
                } catch (...) {
                    readFailure = std::current_exception();
                }
                if (readFailure) {
                    if (isCancellation(readFailure))
                        std::rethrow_exception(readFailure);
                    aiLogger().error("{}", describeFailure(readFailure));
                    // A broken stream does not discard the answer: what arrived before the failure
                    // is completed below like a normal one.
                    break;
                }
                if (!event)
                    break;
                if (auto adapted = messagesRequest::makeStreamEvent(*event, stream->requestID())) {
                    if (std::holds_alternative<StreamEvent::MessageStop>(adapted->value))
                        break;
                    StreamEventResult result = builder.process(*adapted);
                    if (result.kind == StreamEventResult::Kind::complete)
                        break;
                    if (result.kind == StreamEventResult::Kind::message)
                        co_await publish(sender, std::move(*result.message), snapshot, stop);
                }
                // The flag is read only after an event, so a silent stream delays the stop until
                // something arrives or the read fails.
                if (isStopped()) {
                    builder.finishContentBlock();
                    break;
                }
            }
            stream.reset(); // a transfer still running is abandoned

            // Without a message id there is no answer to complete, whether the stream ended,
            // failed or was stopped that early.
            if (!builder.messageID()) {
                AIMessage failed = userMessage;
                failed.error = AIMessage::Error::noContentReceived();
                failed.isStreaming = false;
                failed.endTurn = true;
                co_await publish(sender, std::move(failed), snapshot, stop);
                co_return;
            }

            AIMessage answer = builder.completeMessage();
            answer.stopTime = shared->clock->wallNow();
            // The history must not gain a message with empty content, since the next request would
            // carry it.
            if (answer.content.empty())
                answer.content.push_back(AIMessage::ContentBlock::text("(no content)"));
            const bool usesTools = hasToolUse(answer);
            answer.error.reset();
            answer.isStreaming = false;
            answer.endTurn = !usesTools;
            history.push_back(answer);
            co_await publish(sender, answer, snapshot, stop);
            if (!usesTools)
                co_return;

            AIMessage results;
            results.id = UUID::random().uuidString();
            results.role = AIMessage::Role::user;
            for (const AIMessage::ContentBlock& block : answer.content) {
                const auto* use = std::get_if<AIToolUseBlock>(&block.value);
                if (!use)
                    continue;
                const auto tool = std::find_if(
                    shared->tools.begin(), shared->tools.end(), [&](const std::unique_ptr<Tool>& t) { return t->name() == use->name; });
                if (tool == shared->tools.end()) {
                    results.content.push_back(errorResult(*use, "No such tool available"));
                } else if (isStopped() && use->input.empty()) {
                    // After a stop, a tool use with empty input is answered without running, but
                    // one that has input still runs. Either way each use gets a result, so the
                    // history keeps the pairs that sanitizeHistory() demands.
                    results.content.push_back(errorResult(*use, "User cancelled response"));
                } else {
                    auto [result, after] = (*tool)->run(use->id, use->input, snapshot);
                    results.content.push_back(std::move(result));
                    // Tools run in order and each starts from the snapshot the previous one left,
                    // so two edits in one answer add up.
                    snapshot = std::move(after);
                }
            }
            // In cycle 50 the results are marked as the turn's end and no further request follows;
            // in cycles 1 to 49 the mark stays false.
            results.endTurn = cycle == maximumCycles;
            history.push_back(results);
            co_await publish(sender, std::move(results), snapshot, stop);
            if (isStopped() || cycle == maximumCycles)
                co_return;
        }
    } catch (const ReaderGone&) {
        aiLogger().debug("The reader of project {}'s turn went away; the turn ends", projectID);
    }
}

} // namespace vorlix
