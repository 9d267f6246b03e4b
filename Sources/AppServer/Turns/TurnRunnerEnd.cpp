// How a turn ends when its agent fails, and what every ending shares.
#include "AI/Agent/AgentError.h"
#include "AppServer/Ports/TranscriptPublisher.h"
#include "AppServer/Ports/TurnCommits.h"
#include "AppServer/Registry/ProjectSessions.h"
#include "AppServer/Turns/TurnRunner.h"
#include "AppServer/Agents/AppServerAgentSession.h"
#include "AppServer/Registry/AppServerProjectSession.h"
#include "AppServer/Registry/ProjectRegistry.h"
#include "AppServer/Records/ServiceSession.h"
#include "Base/Async/Detach.h"
#include "Service/Endpoints/MessageCreditEndpoints.h"
#include "Service/Transport/VorlixClientError.h"
#include "Platform/CrashReporter/CrashReporter.h"

namespace vorlix {

namespace {

// What the user is shown for a failure.
std::string failureDisplayText(const std::exception_ptr& error)
{
    const std::exception* exception = exceptionIn(error);
    if (const auto* ours = dynamic_cast<const Error*>(exception))
        return ours->displayDescription();
    return exception ? std::string(exception->what()) : std::string("Unknown error");
}

// What the agent wrote on its standard error, for the failures of its process.
std::string standardErrorExtra(const std::exception_ptr& error)
{
    const auto* agentError = findInChain<AgentError>(error);
    if (!agentError)
        return "(none)";
    switch (agentError->errorCase()) {
    case AgentError::Case::failedToStart:
    case AgentError::Case::processExited:
    case AgentError::Case::processSignaled:
        return agentError->standardErrorText().value_or("(none)");
    default:
        return "(none)";
    }
}

// A report nobody waits for: whatever keeps it from the service, the application information
// missing included, goes to the crash reporter, and nothing is retried.
Task<> reportAgentSend(ServiceSession session, std::string projectID, std::optional<AppInfo> remoteApp, std::optional<AIModel::Family> family)
{
    try {
        const auto app = AppInfo::current();
        if (!app)
            throw VorlixClientError::missingPlatformInfo();
        co_await trackAgentSend(session.client(), *app, std::move(projectID), std::move(remoteApp), family);
    } catch (...) {
        if (!isCancellation(std::current_exception()))
            CrashReporter::captureError(std::current_exception());
    }
}

} // namespace

void TurnRunner::handleAgentFailure(std::exception_ptr error, const AgentProject::ID& projectID)
{
    auto session = m_agentSessions.session(projectID);
    if (!session)
        return;
    // The run of a turn that already completed ends on its own: not a failure of the turn.
    if (!session->runTask && session->latestTurnResult())
        return;
    const auto text = failureDisplayText(error);
    CrashReporter::captureError(error,
        CrashReporter::Extras { { "stderr", standardErrorExtra(error) }, { "projectID", projectID.rawValue() }, { "errorDescription", text } });
    endTurnWithError(projectID, std::move(session), text, std::nullopt, AgentErrorReport::transcriptOnly);
}

void TurnRunner::endTurnWithError(const AgentProject::ID& projectID, std::shared_ptr<AgentSession> session, const std::string& message,
    const std::optional<std::string>& errorType, AgentErrorReport report)
{
    // An agent left running would go on changing the project for a turn that has ended, and
    // a later turn would find its output.
    session->forceStop();
    // A failed turn is not committed: what was started for its commit ends now.
    session->preparedCommit.reset();
    // A newer turn's session stays, and nothing of this turn's end reaches its clients.
    if (m_agentSessions.session(projectID) != session)
        return;
    session->finishStreamingMessages();
    const auto lastOf = [&](AIMessage::Role role) -> const AIMessage* {
        for (auto it = session->messages.rbegin(); it != session->messages.rend(); ++it)
            if (it->role == role)
                return &*it;
        return nullptr;
    };
    const auto* assistant = lastOf(AIMessage::Role::assistant);
    if (!assistant)
        session->endTurnAtLastUserMessage();
    if (!session->conversationID) {
        // The agent failed before it named the conversation: nothing of the turn reached a
        // window, and no stored transcript will ever hold it. The windows that show a new
        // conversation get the turn's messages, so the user sees what they wrote and can send
        // it again.
        const auto* record = m_services.registry.record(projectID);
        if (!record || !record->conversationID) {
            for (const auto& shown : session->messages)
                m_services.transcripts.broadcastTranscript(
                    TranscriptServerMessage::MessageUpsert { AppServerTranscriptMessage(shown) }, projectID);
        }
    } else if (assistant) {
        m_services.transcripts.enqueueTranscriptEvent(projectID, session->conversationID, *assistant);
    } else if (const auto* user = lastOf(AIMessage::Role::user)) {
        m_services.transcripts.enqueueTranscriptEvent(projectID, session->conversationID, *user);
    }
    // Nothing of a failed turn is committed: what the agent left stays in the working tree,
    // and the next turn's commit takes it (only a stop checkpoints its turn).
    m_agentSessions.removeSession(projectID);
    if (auto projectSession = m_services.sessions.session(projectID))
        projectSession->shouldAutoRunAfterTurn = true;
    m_services.transcripts.broadcastSendState(AppServerSendState::idle, projectID);
    const auto text = agentErrorText(message, errorType);
    if (report == AgentErrorReport::crashReporter && shouldReportAgentError(text))
        CrashReporter::captureMessage(text);
    m_services.transcripts.broadcastTranscriptMessage(text, projectID);
}

bool TurnRunner::endAgentSessionIfCurrent(const AgentProject::ID& projectID, const std::shared_ptr<AgentSession>& session)
{
    if (m_agentSessions.session(projectID) != session)
        return false;
    m_agentSessions.removeSession(projectID);
    m_services.transcripts.broadcastSendState(AppServerSendState::idle, projectID);
    return true;
}

void TurnRunner::trackAgentSend(const AgentProject::ID& projectID, std::optional<AppInfo> remoteApp, std::optional<AIModel::Family> family)
{
    detach(reportAgentSend(m_services.session, projectID.rawValue(), std::move(remoteApp), family), m_services.logger);
}

} // namespace vorlix
