#include "AppServer/Server/AppServer.h"

#include "AppServer/FanOut/FanOut.h"
#include "AppServer/Metadata/MetadataSync.h"
#include "AppServer/Registry/ProjectRegistry.h"
#include "AppServer/Repository/UnpublishedWork.h"
#include "AppServer/Registry/ShortProjectID.h"
#include "AppServer/Lifetime/SignOutStep.h"
#include "Base/Async/Detach.h"
#include "Base/Core/Error.h"
#include "Base/Settings/UserDefaults.h"
#include "Foundation/Settings/TranscriptSyncingSetting.h"

#include <QPointer>

#include <system_error>

namespace vorlix {

namespace {

namespace fs = std::filesystem;

// One step of each service (its endWork or its close), in reverse order of making: a service
// ends before those it uses. Stops once the server is gone.
Task<> eachInReverse(
    QPointer<AppServer> server, std::vector<SignOutStep*> steps, Task<> (SignOutStep::*step)(std::stop_token), std::stop_token stop)
{
    for (auto service = steps.rbegin(); service != steps.rend(); ++service) {
        co_await ((*service)->*step)(stop);
        if (!server)
            co_return;
    }
}

// Removes the folder or file with everything in it; a failure (a missing entry among them) is
// no reason to stop.
void removeEntry(const fs::path& path)
{
    std::error_code error;
    fs::remove_all(path, error);
}

} // namespace

Task<> AppServer::prepareForSignOut(std::stop_token stop)
{
    QPointer<AppServer> self(this);
    const Logger logger = m_logger;
    const fs::path base = m_environment.baseDirectoryURL;

    // Nothing may write into a project while it is deleted: the agents stop first (an agent's
    // App Store Connect prompt is answered no), then every project's git work ends, then the
    // registry is on disk.
    co_await eachInReverse(self, m_signOutSteps, &SignOutStep::endWork, stop);
    if (!self)
        co_return;

    const std::vector<AgentProject::ID> projectIDs = m_projectRegistry->projectIDs();

    bool transcriptsSynced = false;
    if (settingValue<TranscriptSyncingSetting>(*m_environment.defaults)) {
        transcriptsSynced = true;
        for (const auto& projectID : projectIDs) {
            const auto* record = m_projectRegistry->record(projectID);
            if (!record)
                continue;
            auto coordinator = m_metadataSync->coordinator(projectID);
            if (!coordinator) {
                transcriptsSynced = transcriptsSynced && record->conversations.empty();
                continue;
            }
            MetadataSyncCoordinator::ProjectConversations conversations { record->conversations, record->conversationID };
            const bool synced = co_await coordinator->syncAllTranscripts(std::move(conversations), stop);
            if (!self)
                co_return;
            transcriptsSynced = transcriptsSynced && synced;
        }
        if (!transcriptsSynced)
            logger.error("Preserving local transcripts — remote sync failed for one or more projects");
    }

    // A turn or git work may have started while the syncs ran.
    co_await eachInReverse(self, m_signOutSteps, &SignOutStep::endWork, stop);
    if (!self)
        co_return;

    std::error_code error;
    for (fs::directory_iterator it(base / "Projects", error); !error && it != fs::directory_iterator(); it.increment(error)) {
        const fs::path folder = it->path();
        if (co_await holdsUnpublishedWork(folder, logger, stop))
            logger.error("Preserving local project {}… — its history has not reached its remote", shortProjectID(folder.filename().string()));
        else
            removeEntry(folder);
    }
    if (!self)
        co_return;
    // Goes only when every project in it went.
    fs::remove(base / "Projects", error);
    for (const char* entry : { "Builds", "DistributeBuilds", "Metadata", "Projects.json" })
        removeEntry(base / entry);
    if (transcriptsSynced) {
        for (const auto& path : AppServerEnvironment::agentSignOutRemovals(base))
            removeEntry(path);
    }

    for (auto step = m_signOutSteps.rbegin(); step != m_signOutSteps.rend(); ++step)
        (*step)->forgetUser();

    std::vector<ProjectListSubscription::ServerMessage> deletions;
    for (const auto& projectID : projectIDs)
        deletions.emplace_back(ProjectListSubscription::ServerMessage::Delete { projectID });
    m_fanOut->broadcastProjectList(deletions);
}

Task<> AppServer::shutdown(std::stop_token stop)
{
    QPointer<AppServer> self(this);
    co_await eachInReverse(self, m_signOutSteps, &SignOutStep::endWork, stop);
    if (!self)
        co_return;
    co_await eachInReverse(self, m_signOutSteps, &SignOutStep::close, stop);
}

} // namespace vorlix
