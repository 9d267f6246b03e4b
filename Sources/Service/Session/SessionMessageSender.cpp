/*
 * Runs one AI chat turn for a project, from the user's message to the uploaded code changes. The
 * message is written to the session's store first, then the agent is given the current
 * conversation, and its output goes batch by batch through a MessageSendTurn into the same store.
 * The operations gathered by that turn are sent over the editor socket only after the agent's
 * stream has ended. Everything after a suspension depends on the lifetime token, because the
 * session may be gone by then. Agent and stop calls share the project's base id as key.
 */
#include "Service/Session/SessionMessageSender.h"

#include "Base/Async/Throttle.h"
#include "Base/Core/Error.h"
#include "Service/Analytics/AICoderAnalytics.h"
#include "Service/Conversion/AgentMessageConversion.h"
#include "Service/Session/MessageSendTurn.h"
#include "Service/Streams/EditorSocketConnection.h"
#include "Foundation/Platforms/BundleInfo.h"

#include <algorithm>
#include <chrono>

namespace vorlix {

namespace {

// The store takes at most one batch of the agent's output per this interval, which bounds the
// transcript's refreshes to about sixty a second however fast the agent streams.
constexpr auto batchInterval = std::chrono::milliseconds(16);

// Keeps the order of the parts but drops any that are neither text nor image, so the result can be
// shorter than the input.
std::vector<Message::ContentBlock> storedContent(const std::vector<ContentBlockParam>& content)
{
    std::vector<Message::ContentBlock> blocks;
    for (const ContentBlockParam& part : content) {
        if (const auto* text = std::get_if<ContentBlockParam::Text>(&part.value))
            blocks.push_back(Message::ContentBlock::Text { text->text });
        else if (const auto* image = std::get_if<ContentBlockParam::Image>(&part.value))
            blocks.push_back(Message::ContentBlock::Image { image->mediaType, image->data });
    }
    return blocks;
}

// Reuses the stored message's id, so the agent and the store refer to the same message. Unlike the
// stored form, image data is base64 encoded here.
AIMessage agentUserMessage(const Message::ID& id, const std::vector<ContentBlockParam>& content)
{
    AIMessage message;
    message.id = id.base;
    message.role = AIMessage::Role::user;
    for (const ContentBlockParam& part : content) {
        if (const auto* text = std::get_if<ContentBlockParam::Text>(&part.value))
            message.content.push_back(AIMessage::ContentBlock::text(text->text));
        else if (const auto* image = std::get_if<ContentBlockParam::Image>(&part.value))
            message.content.push_back(AIMessage::ContentBlock::image(image->mediaType, base64Encode(image->data)));
    }
    return message;
}

} // namespace

SessionMessageSender::SessionMessageSender(
    VorlixClient& client, std::function<SessionStorage&()> store, const SessionSpeculativeChanges& speculativeChanges)
    : m_client(client)
    , m_store(std::move(store))
    , m_speculativeChanges(speculativeChanges)
    , m_aiCoder(std::make_unique<AICoder>(std::make_shared<AICoderAnalytics>(client.analyticsReference()),
          AIProxySettings::fromEnvironment(BundleInfo::main().identifier)))
{
}

SessionMessageSender::~SessionMessageSender() = default;

Task<std::pair<Message::ID, AIUsage>> SessionMessageSender::sendMessage(ClassicProject::ID projectID,
    std::vector<ContentBlockParam> content, AISnapshotContent snapshot, AIInstructions instructions, bool startsNewConversation,
    Commit::ID commitID, EditorSocketConnection* connection, AIModel model, StatusCallback onStatus, std::stop_token stop)
{
    std::optional<std::string> lastStatus;
    // Passes on changes only: the batch loop may report the same text many times, yet the callback
    // hears it once. An empty status clears the display.
    const auto report = [&onStatus, &lastStatus](std::optional<std::string> status) {
        if (status == lastStatus)
            return;
        lastStatus = status;
        if (onStatus)
            onStatus(std::move(status));
    };
    const std::weak_ptr<bool> alive = m_lifetime.token();
    Clock& clock = Clock::current();
    // An unknown project fails here, before any event is tracked or anything is stored.
    if (!m_store().projects().value().contains(projectID))
        throw VorlixClientError::clientError();

    const auto imageCount = std::count_if(
        content.begin(), content.end(), [](const ContentBlockParam& part) { return std::holds_alternative<ContentBlockParam::Image>(part.value); });
    const std::optional<std::string> usageModel = model.analyticsName();
    JSON properties = { { "image_count", imageCount } };
    if (usageModel)
        properties["model"] = *usageModel;
    m_client.analytics().track("Message Send Started", properties, AnalyticsFeature::vorlixAI());

    // Read before the user's message is recorded, so the "last" ids below describe the state this
    // turn builds on.
    const SessionStorage::CommitHistory history = m_store().commitHistory(projectID);
    MessageSendTurn::Start start { projectID, Message::ID(), commitID, startsNewConversation, std::nullopt, std::nullopt, std::nullopt, snapshot };
    // Walks from newest to oldest and takes each id from the first commit that has one, so the two
    // can come from different commits. With commits A (message and snapshot), B (message only) and
    // C (neither), the message is B's, the snapshot A's, and the last commit C.
    for (auto commit = history.current.rbegin(); commit != history.current.rend(); ++commit) {
        if (!start.lastMessageID && commit->messageID)
            start.lastMessageID = commit->messageID;
        if (!start.lastSnapshotID && commit->projectSnapshotID)
            start.lastSnapshotID = commit->projectSnapshotID;
    }
    if (!history.current.empty())
        start.lastCommitID = history.current.back().id;
    // Copied out because start is moved into the turn on the next line.
    const Message::ID userMessageID = start.userMessageID;
    MessageSendTurn turn(std::move(start), clock);
    turn.recordUserMessage(m_store(), turn.userMessage(storedContent(content)), turn.userCommit());

    // The agent hears the current conversation only: from its opening commit (or the oldest
    // one) to the newest, without the new message.
    std::vector<AIMessage> agentHistory;
    if (!startsNewConversation && !history.current.empty()) {
        auto opening = std::find_if(history.current.rbegin(), history.current.rend(), [](const Commit& c) { return c.startsNewConversation; });
        // A reverse iterator's base() points one past its element, hence the step back. With five
        // commits and openings at indexes 0 and 3, the search stops at 3, base() is 4, and commits
        // 3 and 4 are used.
        const auto first = opening == history.current.rend() ? history.current.begin() : std::prev(opening.base());
        std::vector<Message::ID> ids;
        for (auto commit = first; commit != history.current.end(); ++commit) {
            if (commit->messageID)
                ids.push_back(*commit->messageID);
        }
        const SessionStorage::MessageMap view = m_speculativeChanges.messagesView(ids);
        // Iterates over ids rather than the view to keep commit order; messages absent from the
        // view are skipped.
        for (const Message::ID& id : ids) {
            if (const auto found = view.find(id); found != view.end())
                agentHistory.push_back(makeAIMessage(found->second));
        }
    }

    report("Thinking\u2026");
    // The snapshot is passed without a move because the batch loop still compares against it.
    AICoder::OutputChannel channel = co_await m_aiCoder->respond(agentUserMessage(userMessageID, content), std::move(agentHistory), snapshot,
        instructions, model, projectID.base, stop);
    SessionLifetime::require(alive);

    ThrottledBatches<AICoder::Output> batches(std::move(channel), batchInterval, clock);
    while (auto batch = co_await batches.next(stop)) {
        SessionLifetime::require(alive);
        // The agent's tools have changed the project's code by now.
        if (!batch->empty() && batch->back().second.code != snapshot.code)
            report("Updating code\u2026");
        // An agent error takes the whole turn back out of the store before the send fails.
        if (auto error = turn.handleBatch(m_store(), *batch)) {
            turn.undo(m_store());
            // The turn is over for this send; the agent should not go on working for nobody.
            m_aiCoder->stopResponse(projectID.base);
            properties["error_type"] = "ai";
            m_client.analytics().track("Message Send Failed", properties, AnalyticsFeature::vorlixAI());
            throw VorlixClientError::aiCoderError(std::make_exception_ptr(*error));
        }
    }
    // Needed besides the check in the loop, since the final wait, which yields no batch, skips the
    // loop body.
    SessionLifetime::require(alive);

    report("Saving changes\u2026");
    std::exception_ptr uploadFailure;
    try {
        co_await connection->applyChanges(turn.operations(), stop);
    } catch (...) {
        uploadFailure = std::current_exception();
    }
    // Cancellation leaves unchanged and is not tracked as a failure. The lifetime check comes
    // next, so a failed upload in a session that has ended surfaces as CancelledError, not as a
    // networking error. Unlike an agent error, a failed upload does not undo the turn.
    if (uploadFailure && isCancellation(uploadFailure))
        std::rethrow_exception(uploadFailure);
    SessionLifetime::require(alive);
    if (uploadFailure) {
        properties["error_type"] = "networking";
        m_client.analytics().track("Message Send Failed", properties, AnalyticsFeature::vorlixAI());
        throw VorlixClientError::networking(uploadFailure);
    }
    m_client.analytics().track("Message Send Finished", properties, AnalyticsFeature::vorlixAI());
    report(std::nullopt);
    co_return std::pair { userMessageID, turn.usage(usageModel) };
}

void SessionMessageSender::stopMessage(const ClassicProject::ID& projectID)
{
    // Starts as an empty object so that the event still carries one when the model has no
    // analytics name. The model is the client's current one, which can differ from the one given
    // to sendMessage.
    JSON properties = JSON::object();
    if (const auto usageModel = m_client.model().analyticsName())
        properties["model"] = *usageModel;
    m_client.analytics().track("Message Send Stopped", properties, AnalyticsFeature::vorlixAI());
    m_aiCoder->stopResponse(projectID.base);
}

} // namespace vorlix
