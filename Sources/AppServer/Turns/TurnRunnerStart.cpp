// A client's message starts an agent turn: the project's session is made and registered at
// once, so a second message is refused while this one is still starting, and the agent is
// created only while that session is still the project's.
#include "AppServer/Connection/AppServerConnectionState.h"
#include "AppServer/Connection/AppServerConnections.h"
#include "AppServer/Agents/AgentSessionRegistry.h"
#include "AppServer/Registry/ProjectSessions.h"
#include "AppServer/Turns/TurnRunner.h"
#include "AppServer/Agents/AppServerAgentSession.h"
#include "AppServer/Agents/AppServerEnvironment.h"
#include "AppServer/Registry/AppServerProjectSession.h"
#include "AppServer/Registry/ProjectRegistry.h"
#include "AppServer/Registry/ShortProjectID.h"
#include "AppServer/Ports/AgentTurnSetup.h"
#include "AppServer/Ports/RemoteSync.h"
#include "AppServer/Ports/TranscriptPublisher.h"
#include "AppServer/Records/ServiceSession.h"
#include "AppServer/Turns/TurnReminders.h"
#include "Base/Async/Race.h"
#include "Base/Process/ProvenService.h"
#include "Platform/CrashReporter/CrashReporter.h"

#include <QPointer>

#include <chrono>

namespace vorlix {

namespace {

using AgentSession = TurnRunner::AgentSession;

constexpr std::string_view turnStillFinishing = "Previous turn is still finishing. Please try again.";

// A stopped agent is killed after its process's grace period; this is well past it.
constexpr auto stoppedAgentEndLimit = std::chrono::seconds(10);

const std::string& gitHubProjectPrompt()
{
    static const std::string prompt
        = "## GitHub Project\n"
          "This project is imported from a GitHub repository. The bundled `gh` CLI and `git` remote credentials are pre-authenticated as "
          "the Vorlix GitHub App installation; pull requests and other writes will be authored by `vorlix-app[bot]`. Don't run `gh auth` "
          "commands, set `GH_TOKEN` / `GH_USER` / `GH_HOST` yourself, or change the URL of the `origin` remote \u2014 credentials are "
          "provisioned for the existing URL.\n\n"
          "Before each turn, the current branch is fast-forwarded from `origin` when possible (skipped if the local branch has commits "
          "the remote doesn't). After every turn, file changes you make are automatically committed on the user's behalf, and if the "
          "current branch is a feature branch, it is pushed to `origin`. Do not run `git add`, `git commit`, `git pull`, or `git push` "
          "yourself unless there is a specific reason to deviate from the automatic flow.\n\n"
          "When the user asks you to open a pull request, the branch is already committed and pushed \u2014 call `gh pr create` directly "
          "with a title and body derived from the commits on the branch, then show the user the URL it prints. Don't precede it with "
          "`git status`, `git log`, `git diff`, `git push`, or remote checks. Don't add any attribution to yourself (such as \"Generated "
          "with Claude Code\" or a \"Co-Authored-By\" trailer) in the PR title, body, or commit messages unless the user specifically "
          "requests it.";
    return prompt;
}

bool isCurrent(const QPointer<TurnRunner>& turns, const AgentProject::ID& projectID, const std::shared_ptr<AgentSession>& session)
{
    return turns && turns->agentSessions().session(projectID) == session;
}

// The callbacks hold the session weakly and act only while it is the project's: a line or an
// exit of an agent whose turn has ended must not reach the next turn's session.
Task<> forwardLine(QPointer<TurnRunner> turns, AgentProject::ID projectID, std::weak_ptr<AgentSession> weak, std::string line)
{
    const auto session = weak.lock();
    if (!session || !isCurrent(turns, projectID, session))
        co_return;
    co_await turns->handleAgentOutputLine(std::move(line), projectID);
}

// The secret a run's agent was given ends with the run: when its exit is told, and at the
// latest when the last holder of the run lets go of it (a start that never ran its agent).
class RunSecretEnd {
public:
    RunSecretEnd(QPointer<TurnRunner> turns, std::optional<std::string> secret) : m_turns(std::move(turns)), m_secret(std::move(secret)) { }
    ~RunSecretEnd() { end(); }
    RunSecretEnd(const RunSecretEnd&) = delete;
    RunSecretEnd& operator=(const RunSecretEnd&) = delete;

    void end()
    {
        // Once the runner is gone, so are the secrets and the socket that checked them.
        if (m_secret && m_turns)
            m_turns->agentSetup().revokeRunSecret(*m_secret);
        m_secret.reset();
    }

private:
    QPointer<TurnRunner> m_turns;
    std::optional<std::string> m_secret;
};

Task<> forwardExit(QPointer<TurnRunner> turns, AgentProject::ID projectID, std::weak_ptr<AgentSession> weak, std::exception_ptr error)
{
    const auto session = weak.lock();
    if (!error || !session || !isCurrent(turns, projectID, session))
        co_return;
    turns->handleAgentFailure(error, projectID);
}

Task<> reportInactivity(QPointer<TurnRunner> turns, AgentProject::ID projectID, Clock::Duration idle)
{
    if (turns)
        turns->reportAgentInactivity(projectID, idle);
    co_return;
}

std::string failureText(const std::exception_ptr& error)
{
    const std::exception* exception = exceptionIn(error);
    if (const auto* ours = dynamic_cast<const Error*>(exception))
        return ours->displayDescription();
    return exception ? std::string(exception->what()) : std::string("Unknown error");
}

// A start that cannot go on drops the session it registered (while it is still the
// project's) and leaves the queued notes for the next message.
void abandonStart(
    const QPointer<TurnRunner>& turns, const AgentProject::ID& projectID, const std::shared_ptr<AgentSession>& session, turnReminders::Taken taken)
{
    if (!turns)
        return;
    if (isCurrent(turns, projectID, session)) {
        turns->agentSessions().removeSession(projectID);
        turns->transcripts().broadcastSendState(AppServerSendState::idle, projectID);
    }
    turnReminders::putBack(turns->reminders(), projectID, std::move(taken));
}

Task<> allFinished(std::vector<AgentSession::RunningTask> runs, std::stop_token stop)
{
    for (const auto& run : runs)
        co_await run.finished(stop);
}

// Waits for the programs of the project's stopped turns to end: each saves its conversation
// as it ends, and the next turn's program resumes from what it saved.
Task<> stoppedAgentsEnded(std::vector<AgentSession::RunningTask> runs, Logger logger, std::string projectID, std::stop_token stop)
{
    if (runs.empty())
        co_return;
    // Named, not a temporary inside co_await: g++ 12 mishandles closures made there.
    auto work = [runs](std::stop_token inner) { return allFinished(runs, std::move(inner)); };
    try {
        auto waiting = withTimeout(stoppedAgentEndLimit, std::move(work), std::move(stop));
        co_await std::move(waiting);
    } catch (const TimeoutError&) {
        // Waiting on would only hold this turn up: the program was killed long ago, or never ends.
        logger.error("The agent of a stopped turn of project {} has not ended; the next turn starts anyway", projectID);
    }
}

} // namespace

Task<> TurnRunner::sendMessage(ClientMessage::SendMessage request, ConnectionID connectionID, std::stop_token stop)
{
    const AgentProject::ID projectID = request.projectID;
    if (m_agentSessions.session(projectID)) {
        m_services.transcripts.broadcastTranscriptMessage(std::string(turnStillFinishing), projectID);
        co_return;
    }
    // A new project's scaffold is described to the agent instead of its files.
    if (!request.conversationID && !m_services.reminders.hasPendingReminder(projectID, AgentReminder::Source::newProjectScaffold))
        m_services.reminders.noteProjectFiles(projectID);
    auto taken = turnReminders::take(m_services.reminders, projectID, std::move(request.parts));
    const auto family = storedModelFamily(projectID, request.conversationID).value_or(request.model.value_or(AIModel::Family::sonnet));

    QPointer<TurnRunner> self(this);
    std::shared_ptr<AgentSession> session;
    try {
        session = co_await agentSession(projectID, request.conversationID, family, stop);
    } catch (...) {
        if (self)
            turnReminders::putBack(m_services.reminders, projectID, std::move(taken));
        throw;
    }
    if (!self)
        co_return;
    // Another connection's message for the project got the same session while its
    // conversation was read: that turn goes on, this one is refused.
    if (session->turnModel || m_agentSessions.session(projectID) != session) {
        m_services.transcripts.broadcastTranscriptMessage(std::string(turnStillFinishing), projectID);
        turnReminders::putBack(m_services.reminders, projectID, std::move(taken));
        co_return;
    }

    session->turnModel = family;
    session->remoteAppInfo.reset();
    if (auto connection = m_services.connections.state(connectionID)) {
        if (const auto* remote = std::get_if<AppServerConnectionSource::Remote>(&connection->source.value))
            session->remoteAppInfo = remote->appInfo;
    }
    if (auto projectSession = m_services.sessions.session(projectID))
        projectSession->shouldAutoRunAfterTurn = false;
    m_services.transcripts.broadcastSendState(AppServerSendState::sending, projectID);
    session->appendUserMessage(taken.parts);
    m_services.transcripts.enqueueTranscriptEvent(projectID, session->conversationID, session->messages.back());

    AgentParameters parameters;
    const std::string serviceAddress = m_services.session.environment.apiBaseURL().toString(QUrl::FullyEncoded).toStdString();
    try {
        co_await stoppedAgentsEnded(
            m_agentSessions.takeStoppedRuns(projectID), m_services.logger, shortProjectID(projectID.rawValue()), stop);
        if (!isCurrent(self, projectID, session)) {
            abandonStart(self, projectID, session, std::move(taken));
            co_return;
        }
        // The pull, the agent and its queries all carry the session's credentials to the
        // service: while a local service that went has not been proved again, none starts, and
        // the turn ends saying why.
        co_await ProvenService::address(serviceAddress, stop);
        if (!isCurrent(self, projectID, session)) {
            abandonStart(self, projectID, session, std::move(taken));
            co_return;
        }
        co_await m_services.sync.syncWithRemote(projectID, stop);
        // A stop of the turn while the project was pulled removed its session: no agent for it.
        if (!isCurrent(self, projectID, session)) {
            abandonStart(self, projectID, session, std::move(taken));
            co_return;
        }
        const auto* record = m_services.registry.record(projectID);
        const bool imported = record && record->githubImport;
        TurnRequest turn { .family = family,
            .conversationID = session->conversationID ? std::optional(session->conversationID->rawValue()) : std::nullopt,
            .customInstructions = std::move(request.customInstructions),
            .additionalSystemPrompt = imported ? std::optional(gitHubProjectPrompt()) : std::nullopt };
        parameters = co_await m_services.agentSetup.agentParameters(projectID, std::move(turn), stop);
    } catch (const ProvenService::NotProven& error) {
        if (!self)
            co_return;
        if (isCurrent(self, projectID, session))
            self->endTurnWithError(projectID, session, error.displayDescription(), std::nullopt, AgentErrorReport::transcriptOnly);
        turnReminders::putBack(self->reminders(), projectID, std::move(taken));
        co_return;
    } catch (...) {
        // A start stopped half-way would otherwise leave a session without an agent, and every
        // later message of the project would be refused.
        abandonStart(self, projectID, session, std::move(taken));
        throw;
    }
    const auto runEnd = std::make_shared<RunSecretEnd>(self, AgentTurnSetup::runSecret(parameters));
    if (!isCurrent(self, projectID, session)) {
        abandonStart(self, projectID, session, std::move(taken));
        co_return;
    }

    const std::weak_ptr<AgentSession> weak = session;
    session->start(
        m_services.agents.createAgent(std::move(parameters)),
        [self, projectID, weak](std::string line) { return forwardLine(self, projectID, weak, std::move(line)); },
        [self, projectID, weak, runEnd](std::exception_ptr error) {
            // The exit is told once the agent's process has ended.
            runEnd->end();
            return forwardExit(self, projectID, weak, std::move(error));
        },
        [self, projectID](Clock::Duration idle, std::stop_token) { return reportInactivity(self, projectID, idle); });
    try {
        session->send(taken.parts);
        // A conversation known from the start: its commit's title query starts while the agent works.
        prepareTurnCommit(*session);
    } catch (...) {
        // An agent that never got the message would hold the project's session for good.
        endTurnWithError(projectID, session, failureText(std::current_exception()), std::nullopt, AgentErrorReport::transcriptOnly);
        turnReminders::putBack(m_services.reminders, projectID, std::move(taken));
    }
}

} // namespace vorlix
