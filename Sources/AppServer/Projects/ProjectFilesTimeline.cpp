// Work that several paths of the server share once a project's history, conversations, name
// or icon change: the restore timeline sent to every watcher, a conversation's new name, a
// metadata sync, and the project's new name and icon on the service.
#include "AppServer/Projects/ProjectFiles.h"

#include "AppServer/Connection/AppServerConnections.h"
#include "AppServer/FanOut/FanOut.h"
#include "AppServer/Metadata/MetadataSync.h"
#include "AppServer/Registry/ProjectRegistry.h"
#include "AppServer/Registry/ShortProjectID.h"
#include "AppServer/Ports/SessionAgentProjects.h"
#include "ProjectProtocol/Subscriptions/RestoreTimelineSubscription.h"
#include "Base/Async/Detach.h"
#include "Base/Async/LoggingFailure.h"
#include "Base/Core/Error.h"

#include <QPointer>

namespace vorlix {

namespace {

Task<> pushIcon(QPointer<ProjectFiles> files, AgentProject::ID projectID)
{
    if (files)
        co_await files->pushProjectIconToServer(std::move(projectID));
}

Task<> renameOnService(QPointer<ProjectFiles> files, ProjectFiles::Services services, AgentProject::ID projectID, std::string name)
{
    if (!files)
        co_return;
    const Logger logger = services.logger;
    co_await loggingFailure(services.agentProjects.updateAgentProject(projectID, std::move(name), std::nullopt, std::nullopt), logger,
        "Failed to sync project rename to server: {}");
}

} // namespace

Task<> ProjectFiles::broadcastRestoreTimeline(AgentProject::ID projectID, AgentProjectGitRepository repository, std::stop_token stop)
{
    QPointer<ProjectFiles> self(this);
    tell(Step::restoreTimelineSent, projectID);
    // Read once for every watcher, however many there are.
    const auto timeline = co_await restoreTimelineContent(std::move(repository), std::move(stop));
    if (!self)
        co_return;
    self->m_services.fanOut.publish(SubscriptionTraits<RestoreTimelineSubscription>::kind, timeline, [&projectID](const JSON& parameters) {
        const auto found = parameters.find("projectID");
        return found != parameters.end() && found->is_string() && found->get<std::string>() == projectID.rawValue();
    });
}

void ProjectFiles::renameConversation(const AgentProject::ID& projectID, const Conversation::ID& conversationID, std::string name)
{
    // Saved and sent even when the name is the same: the metadata may still lack it.
    auto pass = m_projectRegistry.pass("renaming a conversation of project " + shortProjectID(projectID.rawValue()));
    if (!m_projectRegistry.renameConversation(projectID, conversationID, std::move(name), pass))
        return;
    // Told before the metadata repository hears of the name.
    pass.end();
    syncMetadataInBackground(projectID, [id = conversationID.rawValue()](MetadataSyncCoordinator& coordinator, auto conversations) {
        return coordinator.syncRename(std::move(conversations), id);
    });
}

void ProjectFiles::syncMetadataInBackground(const AgentProject::ID& projectID, MetadataSyncOperation operation)
{
    m_services.metadataSync.syncInBackground(projectID, std::move(operation));
}

void ProjectFiles::syncActiveConversationInBackground(const AgentProject::ID& projectID)
{
    syncMetadataInBackground(projectID, [](MetadataSyncCoordinator& coordinator, MetadataSyncCoordinator::ProjectConversations conversations) {
        return coordinator.syncActiveConversation(std::move(conversations));
    });
}

void ProjectFiles::renameProjectOnService(const AgentProject::ID& projectID, std::string name)
{
    detach(renameOnService(QPointer<ProjectFiles>(this), m_services, projectID, std::move(name)), m_services.logger);
}

void ProjectFiles::pushProjectIconInBackground(const AgentProject::ID& projectID)
{
    detach(pushIcon(QPointer<ProjectFiles>(this), projectID), m_services.logger);
}

} // namespace vorlix
