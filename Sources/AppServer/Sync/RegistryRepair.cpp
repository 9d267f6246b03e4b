// Bringing loaded registry records up to date with their project folders, before a project-list
// snapshot: the older single-conversation form converted, the placeholder name replaced by the
// app's display name, and the date set to the newest file's. Records are never added or dropped.
#include "AppServer/Sync/ServiceProjectList.h"

#include "AppServer/Ports/ProjectFolders.h"
#include "AppServer/Projects/ProjectDescription.h"
#include "AppServer/Registry/ProjectFileScan.h"
#include "AppServer/Registry/ProjectRegistry.h"
#include "AppServer/Lifetime/ServerLifetime.h"
#include "Base/Async/Background.h"
#include "Base/Async/Clock.h"
#include "Base/Files/PathSafety.h"

#include <QPointer>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <vector>

namespace vorlix {

namespace {

namespace fs = std::filesystem;

// What one project's folder says, read off the actor.
struct FolderFacts {
    AgentProject::ID projectID;
    fs::path folder;
    bool wantsName = false;
    std::optional<std::string> displayName {};
    std::optional<Date> newestModification {};
};

void readFolder(FolderFacts& facts)
{
    if (facts.wantsName)
        if (auto description = project_description::read(facts.folder / project_description::fileName))
            facts.displayName = project_description::appDisplayName(*description);
    for (const auto& entry : scanProjectFiles(facts.folder))
        if (entry.modifiedAt && (!facts.newestModification || *entry.modifiedAt > *facts.newestModification))
            facts.newestModification = entry.modifiedAt;
}

} // namespace

Task<> ServiceProjectList::loadProjectsFromDisk(std::stop_token stop)
{
    QPointer<ServiceProjectList> self(this);
    bool changed = false;
    // The changes are told by the snapshot that follows the repair.
    auto pass = m_registry.pass("repairing the registry", ProjectRegistry::Telling::nobody);

    std::vector<FolderFacts> folders;
    for (const auto& [projectID, record] : m_registry.projects()) {
        if (record.conversationID && record.conversations.empty()) {
            Conversation conversation;
            conversation.id = *record.conversationID;
            conversation.createdAt = Clock::current().wallNow();
            conversation.lastMessageAt = Clock::current().wallNow();
            // Changing a record while walking the map is safe: the key exists, so no node moves.
            m_registry.restoreConversations(projectID, { std::move(conversation) }, record.conversationID, pass);
            changed = true;
        }
        // An identifier that names no folder of ours has nothing on disk to read.
        if (!PathSafety::isSingleComponent(projectID.rawValue()))
            continue;
        folders.push_back(FolderFacts { projectID, m_services.folders.projectDirectoryURL(projectID), record.name == adoptedProjectPlaceholderName });
    }

    // Every folder in one pass on a worker: the walk is the cost, and it runs at every
    // project-list subscription.
    auto read = [folders = std::move(folders)]() mutable {
        for (auto& facts : folders)
            readFolder(facts);
        return std::move(folders);
    };
    const auto facts = co_await runInBackground(std::move(read), stop);
    ensureAlive(self);

    // Each record is found again: one removed meanwhile is not made again.
    for (const auto& folder : facts) {
        const auto* current = m_registry.record(folder.projectID);
        if (!current || (!folder.displayName && !folder.newestModification))
            continue;
        if (folder.displayName && current->name == adoptedProjectPlaceholderName)
            m_registry.renameProject(folder.projectID, *folder.displayName, pass);
        // The folder's date wins even when it is older: the record is to say when the files changed.
        if (folder.newestModification)
            m_registry.setUpdatedAt(folder.projectID, folder.newestModification, pass);
        changed = true;
    }
    // Saved once, before the snapshot is read back from the file; a failed save fails the repair.
    if (changed)
        pass.end(ProjectRegistry::SaveFailure::thrown);
}

} // namespace vorlix
