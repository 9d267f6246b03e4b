// A turn's changes committed under a title the conversation's own model writes, then pushed:
// to the service's remote for projects it hosts, to the checked-out branch for GitHub imports.
#include "AI/Agent/AgentConnection.h"
#include "AppServer/Ports/TranscriptPublisher.h"
#include "AppServer/Ports/AgentReminders.h"
#include "AppServer/Ports/AgentTurnSetup.h"
#include "AppServer/Ports/ProjectHistoryUpdates.h"
#include "AppServer/Ports/GitRemoteAccess.h"
#include "AppServer/Ports/TurnCommitSteps.h"
#include "AppServer/Turns/TurnCommitter.h"
#include "AppServer/Repository/OriginHeaders.h"
#include "AppServer/Registry/AppServerProjectSession.h"
#include "AppServer/Agents/AppServerEnvironment.h"
#include "AppServer/Registry/ProjectRegistry.h"
#include "AppServer/Registry/ProjectSessions.h"
#include "AppServer/Registry/ShortProjectID.h"
#include "Base/Async/LoggingFailure.h"
#include "Base/Async/Race.h"
#include "Base/Async/Detach.h"
#include "Base/Text/Text.h"
#include "Foundation/Utilities/DisplayDescription.h"

#include <QPointer>
#include <QString>

#include <fmt/format.h>

#include <algorithm>
#include <utility>

namespace vorlix {

namespace {

bool isPreviewingRestore(const AgentReminders& projectFiles, const AgentProject::ID& projectID)
{
    return !projectFiles.restoreState(projectID).isIdle();
}

void logFailure(const Logger& logger, const std::string& shortID)
{
    logger.error("Git commit/push failed for project {}: {}", shortID, describeFailure(std::current_exception()));
}

std::string commitFailureText(const std::exception_ptr& failure)
{
    return "The changes could not be committed to the project's history: " + displayDescription(failure);
}

// The names as the user reads them: whole, quoted, a control or direction character (which
// made such a name in the first place, often enough) shown as a replacement character.
std::string leftOutText(const std::vector<ProjectFilePath>& paths)
{
    constexpr std::size_t named = 5;
    std::string names;
    for (std::size_t i = 0; i < std::min(paths.size(), named); ++i) {
        if (i > 0)
            names += ", ";
        QString shown;
        for (const char32_t c : QString::fromStdString(paths[i].rawValue()).toUcs4())
            shown += isControlOrBidiControl(c) ? QChar(0xfffd) : QString::fromUcs4(&c, 1);
        // Appended piece by piece: g++ 12 at -O3 sees a false overflow in a chained +.
        names += '"';
        names += shown.toStdString();
        names += '"';
    }
    if (paths.size() > named)
        names += fmt::format(" and {} more", paths.size() - named);
    std::string text = "Git refuses these files, so they were left out of the project's history: ";
    text += names;
    text += ". Any other changes were committed. Rename or delete these files to have them committed.";
    return text;
}

// Its steps end once the committer, and the server with it, is gone.
struct CommitJob {
    QPointer<TurnCommitter> turns;
    AgentProject::ID projectID;
    AgentProjectGitRepository repository;
    Logger logger;
    std::optional<std::string> title;
    bool isLocalOnly = false;
    bool isImported = false;
    std::string serviceRemote;
};

Task<> pushImported(CommitJob job, std::string shortID, std::stop_token stop)
{
    if (!job.turns) {
        job.logger.info("Skipping push for project {}; no GitHub credentials available", shortID);
        co_return;
    }
    const auto headers = co_await job.turns->remotes().gitHubAuthHeaders(job.projectID, stop);
    if (!headers) {
        job.logger.info("Skipping push for project {}; no GitHub credentials available", shortID);
        co_return;
    }
    // The session's repository keeps the service's header; only this push carries GitHub's,
    // and only to the host the project's "origin" names.
    try {
        const auto github = co_await OriginHeaders::bound(job.repository, *headers, stop);
        co_await github.pushCurrentBranchIfNonDefault(stop);
    } catch (...) {
        if (isCancellation(std::current_exception()))
            throw;
        logFailure(job.logger, shortID);
        co_return;
    }
    if (job.turns)
        job.turns->history().scheduleGitHubBranchRefresh(job.projectID);
}

Task<> runCommitJob(CommitJob job, std::stop_token stop)
{
    const auto shortID = shortProjectID(job.projectID.rawValue());
    // Looked at again: a preview may have begun while earlier git work ran.
    if (job.turns && isPreviewingRestore(job.turns->reminders(), job.projectID)) {
        job.logger.info("Skipping project commit for {}; restore preview is active", shortID);
        co_return;
    }
    std::vector<ProjectFilePath> leftOut;
    try {
        leftOut = co_await job.repository.commitCompletedTurn(job.title, stop);
    } catch (...) {
        if (isCancellation(std::current_exception()))
            throw;
        logFailure(job.logger, shortID);
        // The files stay as the turn left them, but nothing reaches the history or the remote
        // until the cause is gone: the user is told why, not only the log.
        if (job.turns)
            job.turns->transcripts().broadcastTranscriptMessage(commitFailureText(std::current_exception()), job.projectID);
        co_return;
    }
    if (!leftOut.empty()) {
        job.logger.info("Left {} paths git refuses out of the commit of project {}", leftOut.size(), shortID);
        if (job.turns)
            job.turns->transcripts().broadcastTranscriptMessage(leftOutText(leftOut), job.projectID);
    }
    bool hasCommits = false;
    try {
        if (job.turns)
            co_await job.turns->history().broadcastRestoreTimeline(job.projectID, job.repository, stop);
        if (job.turns) {
            co_await loggingFailure(job.turns->history().refreshCurrentBranch(job.projectID, job.repository, stop), job.logger,
                "Failed to read the current branch of project {}: {}", shortID);
        }
        hasCommits = co_await job.repository.hasCommittedHistory(stop);
    } catch (...) {
        if (isCancellation(std::current_exception()))
            throw;
        logFailure(job.logger, shortID);
        co_return;
    }
    if (!hasCommits) {
        job.logger.info("Skipping push for project {}; no commits were created", shortID);
        co_return;
    }
    if (job.isLocalOnly) {
        job.logger.info("Configuring remote and pushing changes for project {}…", shortID);
        try {
            co_await job.repository.configureRemote(job.serviceRemote, stop);
            co_await job.repository.pushToRemote(stop);
        } catch (...) {
            if (isCancellation(std::current_exception()))
                throw;
            logFailure(job.logger, shortID);
            co_return;
        }
        job.logger.info("Pushed changes for project {}", shortID);
    } else if (job.isImported) {
        co_await pushImported(std::move(job), shortID, stop);
    }
}

// The query's answer, or none once the time limit has passed: the turn still counts as running
// until its commit is made, so a hanging query must not hold it.
Task<std::optional<std::string>> noTitle()
{
    co_return std::nullopt;
}

template<class Ask>
Task<std::optional<std::string>> boundedTitle(std::string shortID, Logger logger, Ask ask, std::stop_token stop)
{
    try {
        co_return co_await withTimeout(TurnCommitter::commitTitleTimeout, std::move(ask), stop);
    } catch (const TimeoutError&) {
        logger.info("The commit title of project {} took too long; committing under the default message", shortID);
    }
    co_return std::nullopt;
}

bool sameStart(const AgentParameters& a, const AgentParameters& b)
{
    return a.projectURL == b.projectURL && a.additionalDirectoryURLs == b.additionalDirectoryURLs && a.configDirectoryURL == b.configDirectoryURL
        && a.oauthToken == b.oauthToken && a.baseURL == b.baseURL && a.model == b.model;
}

// The agent's prepared query, asked the commit title prompt.
class PreparedForkedTitle final : public PreparedCommitTitle {
public:
    explicit PreparedForkedTitle(std::unique_ptr<AgentConnection::ForkedQuery::Prepared> query)
        : m_query(std::move(query))
    { }
    Task<std::optional<std::string>> answer(std::stop_token stop) override
    {
        return m_query->ask(std::move(stop));
    }

private:
    std::unique_ptr<AgentConnection::ForkedQuery::Prepared> m_query;
};

} // namespace

// The query prepared for a conversation's commit, with what it was started with; its run secret
// ends with it.
struct TurnCommitter::PreparedTitle final : PreparedTurnCommit {
    PreparedTitle(QPointer<TurnCommitter> committer, CommitTitleQuery query, std::string runSecret)
        : PreparedTurnCommit(query.conversationID)
        , committer(std::move(committer))
        , query(std::move(query))
        , runSecret(std::move(runSecret))
    { }
    ~PreparedTitle() override { end(); }

    // Its program is gone, or about to be, and its secret with it.
    void end()
    {
        prepared.reset();
        if (committer && !runSecret.empty())
            committer->m_services.agentSetup.revokeRunSecret(std::exchange(runSecret, {}));
    }

    QPointer<TurnCommitter> committer;
    CommitTitleQuery query;
    std::string runSecret;
    std::unique_ptr<PreparedCommitTitle> prepared;
};

TurnCommitter::TurnCommitter(Services services)
    : m_services(std::move(services))
{ }

TurnCommitter::~TurnCommitter() = default;

const std::string& TurnCommitter::commitTitlePrompt()
{
    static const std::string prompt = "Write a git commit title for changes in the latest turn.\n"
                                      "Only describe file changes from the latest turn, even if earlier turns\n"
                                      "also changed files that are still present in the working tree.\n"
                                      "If the latest turn made no file changes, return an empty commit_title tag.\n"
                                      "\n"
                                      "Requirements:\n"
                                      "- Imperative mood.\n"
                                      "- Max 72 characters.\n"
                                      "- Avoid engineering jargon, abbreviations, and developer shorthand.\n"
                                      "- No surrounding quotes.\n"
                                      "- Do not call tools.\n"
                                      "- Return exactly this and nothing else:\n"
                                      "  <commit_title>your title</commit_title>\n"
                                      "\n"
                                      "Example:\n"
                                      "User: Make the background blue\n"
                                      "Assistant: I'll change the background to blue.\n"
                                      "Assistant: Edited ContentView.swift\n"
                                      "Assistant: Done! The background is now blue.\n"
                                      "Output: <commit_title>Change background to blue</commit_title>";
    return prompt;
}

Task<std::optional<std::string>> TurnCommitter::runCommitTitleQuery(CommitTitleQuery query, std::stop_token stop)
{
    // Held by this frame until the answer is in.
    const auto agent = m_services.agents.conversationAgent(std::move(query.parameters));
    auto* forked = agent ? agent->forkedQuery() : nullptr;
    if (!forked)
        co_return std::nullopt;
    co_return co_await forked->askOnFork(commitTitlePrompt(), query.conversationID.rawValue(), stop);
}

std::unique_ptr<PreparedCommitTitle> TurnCommitter::prepareCommitTitleQuery(CommitTitleQuery query)
{
    const auto agent = m_services.agents.conversationAgent(std::move(query.parameters));
    auto* forked = agent ? agent->forkedQuery() : nullptr;
    auto prepared = forked ? forked->prepareOnFork(commitTitlePrompt(), query.conversationID.rawValue()) : nullptr;
    if (!prepared)
        return nullptr;
    return std::make_unique<PreparedForkedTitle>(std::move(prepared));
}

CommitTitleQuery TurnCommitter::titleQuery(const AgentProject::ID& projectID, const Conversation::ID& conversationID, const std::string& runSecret) const
{
    auto parameters = m_services.agentSetup.agentBaseParameters(
        projectID, m_services.registry.conversationModel(projectID, conversationID).value_or(Conversation::legacyDefaultModel));
    parameters.conversationID = conversationID.rawValue();
    parameters.additionalEnvironment = m_services.agentSetup.agentEnvironment(projectID.rawValue(), runSecret);
    return CommitTitleQuery { .parameters = std::move(parameters), .conversationID = conversationID };
}

std::shared_ptr<PreparedTurnCommit> TurnCommitter::prepareTurnCommit(const AgentProject::ID& projectID, const Conversation::ID& conversationID)
{
    if (isPreviewingRestore(m_services.reminders, projectID))
        return nullptr;
    const auto runSecret = m_services.agentSetup.issueRunSecret(projectID);
    auto entry = std::make_shared<PreparedTitle>(QPointer<TurnCommitter>(this), titleQuery(projectID, conversationID, runSecret), runSecret);
    entry->prepared = prepareCommitTitleQuery(entry->query);
    if (!entry->prepared)
        return nullptr;
    m_preparedTitles.insert_or_assign(projectID, entry);
    return entry;
}

std::shared_ptr<TurnCommitter::PreparedTitle> TurnCommitter::takePreparedTitle(const AgentProject::ID& projectID, const Conversation::ID& conversationID)
{
    const auto found = m_preparedTitles.find(projectID);
    if (found == m_preparedTitles.end())
        return nullptr;
    auto entry = found->second.lock();
    m_preparedTitles.erase(found);
    if (!entry || !entry->prepared)
        return nullptr;
    // What the query would be started with now: another conversation, a model chosen since or
    // a new sign-in asks afresh.
    const auto now = m_services.agentSetup.agentBaseParameters(
        projectID, m_services.registry.conversationModel(projectID, conversationID).value_or(Conversation::legacyDefaultModel));
    if (entry->query.conversationID != conversationID || !sameStart(now, entry->query.parameters)) {
        entry->end();
        return nullptr;
    }
    return entry;
}

Task<> TurnCommitter::commitTurnChanges(AgentProject::ID projectID, std::optional<Conversation::ID> conversationID,
    std::optional<std::string> commitTitle, std::stop_token stop)
{
    const auto shortID = shortProjectID(projectID.rawValue());
    if (isPreviewingRestore(m_services.reminders, projectID)) {
        m_services.logger.info("Skipping project commit for {}; restore preview is active", shortID);
        co_return;
    }
    m_services.commitSteps.openProjectSession(projectID);
    auto session = m_services.commitSteps.session(projectID);
    const auto* record = m_services.registry.record(projectID);
    if (!conversationID && record)
        conversationID = record->conversationID;
    QPointer<TurnCommitter> self(this);
    const Logger logger = m_services.logger;

    auto title = std::move(commitTitle);
    if (auto prepared = !title && conversationID ? takePreparedTitle(projectID, *conversationID) : nullptr) {
        // Started while the turn ran, and asked only now that its result is in. Its program
        // and secret end once the answer is in, or the wait is given up.
        auto ask = [prepared](std::stop_token inner) { return prepared->prepared->answer(std::move(inner)); };
        try {
            title = co_await boundedTitle(shortID, m_services.logger, std::move(ask), stop);
        } catch (...) {
            prepared->end();
            throw;
        }
        prepared->end();
        if (!self)
            co_return;
        record = m_services.registry.record(projectID);
    } else if (!title && conversationID) {
        const auto runSecret = m_services.agentSetup.issueRunSecret(projectID);
        auto query = titleQuery(projectID, *conversationID, runSecret);
        auto ask = [self, query = std::move(query)](std::stop_token inner) -> Task<std::optional<std::string>> {
            if (!self)
                return noTitle();
            return self->runCommitTitleQuery(query, std::move(inner));
        };
        // The query's agent has ended (or never started) when the title is in, and its secret
        // ends with it.
        try {
            title = co_await boundedTitle(shortID, m_services.logger, std::move(ask), stop);
        } catch (...) {
            if (self)
                m_services.agentSetup.revokeRunSecret(runSecret);
            throw;
        }
        if (!self)
            co_return;
        m_services.agentSetup.revokeRunSecret(runSecret);
        record = m_services.registry.record(projectID);
    }

    CommitJob job { .turns = self,
        .projectID = projectID,
        .repository = session->gitRepository,
        .logger = m_services.logger,
        .title = std::move(title),
        .isLocalOnly = record && !record->githubImport,
        .isImported = record && record->githubImport,
        .serviceRemote = m_services.remotes.serviceGitRemoteURL(projectID.rawValue()) };
    auto operation = [job = std::move(job), stop]() mutable { return runCommitJob(std::move(job), stop); };
    co_await loggingFailure(session->enqueueGitOperation(std::move(operation), stop), logger, "turn commit failed: {}");
}

Task<> TurnCommitter::commitInterruptedTurn(AgentProject::ID projectID, Conversation::ID conversationID, std::stop_token stop)
{
    // A project removed meanwhile has nothing left to commit into.
    if (!m_services.registry.contains(projectID) || !m_services.commitSteps.session(projectID))
        co_return;
    // As a finished turn's commit: pushed after it, and shown on the restore timeline.
    co_await commitTurnChanges(std::move(projectID), std::move(conversationID), std::string(interruptedTurnCommitTitle), std::move(stop));
}

} // namespace vorlix
