// A classic project (one source text and a few settings) made into an agent project: its own
// folder, the service's record under the same identifier, the registry entry, and one commit
// of everything it came with, pushed to the service.
//
// An identifier the registry holds names another project and is refused before a file is
// written. A folder of the identifier that no registered project owns is what an upgrade that
// failed halfway left: it is reused, its "App.swift" and description replaced, so the upgrade can
// simply be run again.
#include "AppServer/Sync/ServiceProjectList.h"

#include "AI/InApp/Tools/AvailableCapability.h"
#include "AppServer/Ports/NewProjects.h"
#include "AppServer/Ports/ProjectHistoryUpdates.h"
#include "AppServer/Registry/ProjectSessions.h"
#include "AppServer/Ports/GitRemoteAccess.h"
#include "AppServer/Registry/AppServerProjectSession.h"
#include "AppServer/Lifetime/ServerLifetime.h"
#include "AppServer/Registry/ShortProjectID.h"
#include "Base/Async/Detach.h"
#include "Base/Files/AtomicFile.h"
#include "AppServer/Ports/SessionAgentProjects.h"
#include "XcodeProject/BaseProject/BaseProject.h"

#include <QPointer>

namespace vorlix {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view importCommitTitle = "<commit_title>Import from classic project</commit_title>";
constexpr std::string_view defaultMinOSVersion = "26.0";

// The requested capabilities the catalogue knows, in the order asked; a key without a message
// is dropped, as the system could not ask for the permission without one.
std::vector<BaseProject::Capability> capabilities(const std::vector<std::string>& keys, const std::map<std::string, std::string>& messages)
{
    std::vector<BaseProject::Capability> result;
    for (const auto& key : keys) {
        const auto message = messages.find(key);
        if (message == messages.end())
            continue;
        const auto known = AvailableCapability::lookup(key);
        if (!known)
            continue;
        std::optional<JSON> entitlements;
        if (known->entitlements) {
            entitlements = JSON::object();
            for (const auto& [name, value] : *known->entitlements)
                (*entitlements)[name] = value.plistValue();
        }
        result.emplace_back(key, message->second, known->infoPlistKeys, std::move(entitlements));
    }
    return result;
}

BaseProject upgradedDescription(const AppServerUpgradeClassicProjectPayload& payload)
{
    auto icon = payload.iconIsComposer ? BaseProject::AppIconSource::iconComposer(payload.iconData) : BaseProject::AppIconSource::png(payload.iconData);
    const SupportedPlatforms iPhoneOnly(true, false, false, false);
    return BaseProject(payload.name, std::nullopt, payload.version, "1", "app.vorlix.new." + payload.id.rawValue(),
        capabilities(payload.capabilityKeys, payload.capabilityMessages),
        payload.minOSVersion.empty() ? std::string(defaultMinOSVersion) : payload.minOSVersion, std::move(icon), payload.accentColor, {},
        iPhoneOnly, SystemAdditions {});
}

// The history and branch are sent only while the list lives: the history updates are the
// server's, there as long as it is.
struct UpgradeJob {
    QPointer<ServiceProjectList> list;
    ProjectHistoryUpdates* history;
    AgentProject::ID projectID;
    AgentProjectGitRepository repository;
    Logger logger;
    std::string remoteURL;
};

Task<> commitAndPushUpgrade(UpgradeJob job)
{
    const auto shortID = shortProjectID(job.projectID.rawValue());
    try {
        co_await job.repository.commitCompletedTurn(std::string(importCommitTitle));
        const bool hasCommits = co_await job.repository.hasCommittedHistory();
        if (!hasCommits) {
            job.logger.info("Skipping push for upgraded project {}; no commits were created", shortID);
            co_return;
        }
        co_await job.repository.configureRemote(job.remoteURL);
        // Never a bare force: a remote "main" this history lacks is kept as a restore branch.
        co_await job.repository.pushToRemote();
    } catch (...) {
        if (isCancellation(std::current_exception()))
            throw;
        job.logger.error("Git commit/push failed for upgraded project {}: {}", shortID, describeFailure(std::current_exception()));
        co_return;
    }
    job.logger.info("Pushed upgraded project {}", shortID);
    if (job.list)
        co_await job.history->broadcastRestoreTimeline(job.projectID, job.repository);
    if (job.list)
        co_await job.history->refreshCurrentBranch(job.projectID, job.repository);
}

} // namespace

Task<> ServiceProjectList::upgradeClassicProject(AppServerClientMessage::UpgradeClassicProject request, std::stop_token stop)
{
    QPointer<ServiceProjectList> self(this);
    const auto payload = std::move(request.payload);
    const AgentProject::ID projectID = payload.id;
    const fs::path folder = m_services.newProjects.upgradeFolder(projectID);

    m_services.newProjects.markUnregistered(folder);
    const fs::path appFolder = folder / BaseProject::appFolderName;
    fs::create_directories(appFolder);
    AtomicFile::write(appFolder / "App.swift", payload.code);
    upgradedDescription(payload).write(folder);

    AppServerProjectRecord record;
    record.name = payload.name;
    record.accentColor = payload.accentColor;

    m_logger.info("Registering upgraded agent project {} ({}…) on server", payload.name, shortProjectID(projectID.rawValue()));
    const auto created = co_await m_services.agentProjects.createAgentProject(projectID, payload.name, std::nullopt, stop);
    ensureAlive(self);
    m_services.newProjects.registerNewProject(projectID, std::move(record), created);

    auto session = m_services.sessions.projectSession(projectID);
    UpgradeJob job { self, &m_services.history, projectID, session->gitRepository, m_logger, m_services.remotes.serviceGitRemoteURL(projectID.rawValue()) };
    detach(session->enqueueGitOperation([job = std::move(job)] { return commitAndPushUpgrade(job); }), m_logger);
    detach(m_services.newProjects.clearUnregisteredMark(projectID, folder), m_logger);
}

} // namespace vorlix
