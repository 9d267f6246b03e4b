/*
 * Gathers registry changes over a turn of the event loop, saves them, then turns them into
 * messages for project-list and transcript subscribers. schedule() posts a single
 * publishPending(), which takes the changes out of the registry, saves and sends; publishNow()
 * does so directly and lets a failed save throw. The registry points back at this object from
 * constructor to destructor, so it must outlive it.
 */
#include "AppServer/Registry/RegistryPublisher.h"

#include "AppServer/Ports/ProjectListPublisher.h"
#include "AppServer/Ports/TranscriptPublisher.h"
#include "AppServer/Registry/ProjectRegistry.h"
#include "Base/Async/Detach.h"
#include "Base/Async/PostTo.h"
#include "Base/Core/Error.h"

#include <exception>
#include <vector>

namespace vorlix {

RegistryPublisher::RegistryPublisher(Services services)
    : m_services(std::move(services))
{
    m_services.registry.m_publisher = this;
    if (m_services.registry.hasChanges())
        schedule();
}

RegistryPublisher::~RegistryPublisher()
{
    auto& registry = m_services.registry;
    // Cleared before the save, so that the registry no longer points at an object being destroyed.
    registry.m_publisher = nullptr;
    if (!registry.hasChanges())
        return;
    saveOrLog(registry.takeChanges());
}

void RegistryPublisher::schedule()
{
    if (m_scheduled)
        return;
    m_scheduled = true;
    postTo(this, [this] { publishPending(); });
}

void RegistryPublisher::publishPending()
{
    // Lowered before the work: schedule() returns early while it is set, so a change made during
    // the save or the sends can post another pass.
    m_scheduled = false;
    auto& registry = m_services.registry;
    // publishNow() may have taken the changes since this was posted; it leaves the posted call in
    // place.
    if (!registry.hasChanges())
        return;
    const auto changes = registry.takeChanges();
    saveOrLog(changes);
    send(changes);
}

void RegistryPublisher::publishNow()
{
    auto& registry = m_services.registry;
    const auto changes = registry.takeChanges();
    registry.save();
    send(changes);
}

void RegistryPublisher::saveOrLog(const ProjectRegistry::Changes& changes)
{
    try {
        m_services.registry.save();
    } catch (...) {
        const auto failure = describeFailure(std::current_exception());
        for (const auto& description : changes.descriptions)
            m_services.logger.error("Could not save the registry after {}: {}", description, failure);
    }
}

void RegistryPublisher::send(const ProjectRegistry::Changes& changes)
{
    const auto& registry = m_services.registry;
    std::vector<ProjectListSubscription::ServerMessage> list;
    // The record is looked up now, not as it was when marked: a project changed and then removed
    // in one turn gives one Delete and no Upsert.
    for (const auto& project : changes.projects) {
        const auto* record = registry.record(project.projectID);
        if (record && project.list)
            list.emplace_back(ProjectListSubscription::ServerMessage::Upsert { project.projectID, *record });
        else if (!record && project.removed)
            list.emplace_back(ProjectListSubscription::ServerMessage::Delete { project.projectID });
    }
    if (!list.empty())
        m_services.projectList.broadcastProjectList(list);
    // A second pass, so that the list batch goes out before any conversations.
    for (const auto& project : changes.projects) {
        if (!project.conversations)
            continue;
        // A project without a record has no conversations left to show.
        const auto* record = registry.record(project.projectID);
        m_services.transcripts.broadcastTranscript(
            TranscriptServerMessage::ConversationsChanged { record ? record->conversations : std::vector<Conversation> {} }, project.projectID);
    }
}

} // namespace vorlix
