// What an agent run is started with: the callbacks for its lines, its failure and its silences,
// and the lookups the turn requests use.
#include "AppServer/Server/AgentSessionRegistry.h"
#include "AppServer/Server/AppServer.h"
#include "AppServer/Server/AppServerAgentSession.h"
#include "AppServer/Server/ProjectRegistry.h"
#include "Base/Async/Detach.h"
#include "Base/Async/Sleep.h"
#include "Platform/CrashReporter/CrashReporter.h"

#include <QPointer>

#include <chrono>

namespace vorlix {

namespace {

// Parameters are taken by value so the coroutine's frame owns them while it is suspended. A line
// that comes after the server is gone is dropped.
Task<> forwardLine(QPointer<AppServer> server, std::string line, AgentProject::ID projectID)
{
    if (!server)
        co_return;
    co_await server->agentOutputLineReceived(std::move(line), std::move(projectID));
}

// A null error is passed on as it is; agentRunFailed is where it gets ignored.
Task<> forwardFailure(QPointer<AppServer> server, std::exception_ptr error, AgentProject::ID projectID)
{
    if (server)
        server->agentRunFailed(std::move(error), projectID);
    co_return;
}

Task<> forwardCheckpoint(QPointer<AppServer> server, Clock::Duration idle, AgentProject::ID projectID, std::stop_token stop)
{
    // Checked before the server is touched, so a run already stopped reports no inactivity.
    checkCancellation(stop);
    if (server)
        server->reportAgentInactivity(projectID, idle);
    co_return;
}

} // namespace

AppServer::AgentRunCallbacks AppServer::agentRunCallbacks(const AgentProject::ID& projectID)
{
    // The callbacks can outlive the server. QPointer turns null once the QObject is destroyed, and
    // each forwarding function tests it before calling in.
    const QPointer<AppServer> server(this);
    // These lambdas are not coroutines themselves: they hand copies of their captures to the
    // functions above, so a returned task does not depend on the callback object staying alive.
    return AgentRunCallbacks {
        .onOutput = [server, projectID](std::string line) { return forwardLine(server, std::move(line), projectID); },
        .onExit = [server, projectID](std::exception_ptr error) { return forwardFailure(server, std::move(error), projectID); },
        .onCheckpoint = [server, projectID](Clock::Duration idle, std::stop_token stop) {
            return forwardCheckpoint(server, idle, projectID, std::move(stop));
        },
    };
}

Task<> AppServer::agentOutputLineReceived(std::string line, AgentProject::ID projectID, std::stop_token stop)
{
    co_await handleAgentOutputLine(std::move(line), std::move(projectID), std::move(stop));
}

void AppServer::agentRunFailed(std::exception_ptr error, const AgentProject::ID& projectID)
{
    // A null error means the run ended without a failure, so there is nothing to handle.
    if (error)
        handleAgentFailure(std::move(error), projectID);
}

void AppServer::reportAgentInactivity(const AgentProject::ID& projectID, Clock::Duration idle)
{
    // Any running turn of the project counts: the report is about the project's agent.
    if (!m_agentSessions->session(projectID))
        return;
    // Whole seconds: the fraction is dropped, not rounded.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(idle).count();
    // An idle time of 90.7 seconds is sent as 90, and one under a second as 0.
    CrashReporter::captureMessage(std::string(inactivityCheckpointMessage),
        { { "projectID", projectID.rawValue() }, { "cumulativeIdleSeconds", static_cast<std::int64_t>(seconds) } });
}

// Searches the project's conversations in order and returns the first match's model. An unknown
// project and an unknown conversation both give an empty result, so callers cannot tell them apart
// and need a fallback of their own.
std::optional<AIModel::Family> AppServer::conversationModel(const AgentProject::ID& projectID, const Conversation::ID& conversationID) const
{
    const auto* record = m_projectRegistry->record(projectID);
    if (!record)
        return std::nullopt;
    for (const auto& conversation : record->conversations) {
        if (conversation.id == conversationID)
            return conversation.model;
    }
    return std::nullopt;
}

} // namespace vorlix
