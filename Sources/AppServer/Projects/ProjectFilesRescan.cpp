/*
 * Lists a project's folder again and passes on what differs from the last listing. rescanProject
 * brackets the work with two step notices, rescanFolder hands it to the session's rescans, and
 * scanFolder compares the new listing with the session's file tree, replaces the tree and
 * broadcasts the deltas. The touched paths then decide which follow-ups run: name, platforms,
 * icon, accent color and file texts. The session and this object can both go away during a wait,
 * so the code holds a guarded pointer and looks the session up again after the listing.
 */
#include "AppServer/Projects/ProjectFiles.h"

#include "AppServer/Connection/AppServerConnections.h"
#include "AppServer/Projects/ProjectDescription.h"
#include "AppServer/Registry/ProjectFileScan.h"
#include "AppServer/Projects/ProjectIcon.h"
#include "AppServer/Projects/ProjectTracking.h"
#include "AppServer/FanOut/FanOut.h"
#include "AppServer/Registry/AppServerProjectSession.h"
#include "AppServer/Registry/ProjectRegistry.h"
#include "AppServer/Registry/ProjectSessions.h"
#include "AppServer/Registry/ShortProjectID.h"
#include "AppServer/Simulator/SimulatorSessions.h"
#include "AppServer/Lifetime/ServerLifetime.h"
#include "AppServer/Ports/SessionAgentProjects.h"
#include "ProjectProtocol/Subscriptions/ProjectContentSubscription.h"
#include "Base/Async/Background.h"
#include "Base/Async/LoggingFailure.h"
#include "Base/Core/Error.h"

#include <QPointer>

#include <set>

namespace vorlix {

namespace {

// What a batch of deltas touched, by the paths the rescan looks for.
struct TouchedFiles {
    bool description = false;
    bool xcodeProject = false;
    bool icon = false;
    bool accentColor = false;
    std::set<ProjectFilePath> modified;

    // Flags are only ever set, so one matching delta in a batch is enough, and the follow-up runs
    // once however many paths match.
    explicit TouchedFiles(const std::vector<AppServerFileTreeDelta>& deltas)
    {
        for (const auto& delta : deltas) {
            // Both branches of the visitor set this, so it is not null afterwards. It points into
            // the delta, which outlives the loop body.
            const ProjectFilePath* path = nullptr;
            std::visit(
                [&](const auto& change) {
                    using Change = std::decay_t<decltype(change)>;
                    if constexpr (std::is_same_v<Change, AppServerFileTreeDelta::Removed>) {
                        path = &change.path;
                    } else {
                        path = &change.entry.path;
                        // A deleted description leaves the name and platforms as they were.
                        if (change.entry.path.rawValue() == project_description::fileName)
                            description = true;
                        // Other changes still set the flags, but only a modified file has its text
                        // sent at the end of scanFolder.
                        if constexpr (std::is_same_v<Change, AppServerFileTreeDelta::Modified>)
                            modified.insert(change.entry.path);
                    }
                },
                delta.value);
            const std::string_view text = path->rawValue();
            // The slash matches files within a bundle, such as App.xcodeproj/project.pbxproj, and
            // ends_with matches the bundle itself. App.xcodeproj.bak matches neither.
            if (text.ends_with(".xcscheme") || text.find(".xcodeproj/") != std::string_view::npos || text.ends_with(".xcodeproj")
                || text.find(".xcworkspace/") != std::string_view::npos || text.ends_with(".xcworkspace"))
                xcodeProject = true;
            // The prefix covers files inside the bundle, such as AppIcon.icon/icon.json. Removed
            // paths count too, so deleting an icon also triggers a push.
            if (text == project_icon::appIconImagePath || text.starts_with(project_icon::bundleName))
                icon = true;
            if (text.ends_with("AccentColor.colorset/Contents.json"))
                accentColor = true;
        }
    }
};

} // namespace

Task<> ProjectFiles::rescanProject(AgentProject::ID projectID, std::stop_token stop)
{
    // Taken before the wait, because `this` may be destroyed during it and must not be touched
    // afterwards. The end notice also goes out when there was no session or nothing had changed.
    QPointer<ProjectFiles> self(this);
    tell(Step::rescanBegan, projectID);
    co_await rescanFolder(projectID, stop);
    if (self)
        self->tell(Step::rescanEnded, projectID);
}

Task<> ProjectFiles::rescanFolder(AgentProject::ID projectID, std::stop_token stop)
{
    auto session = m_services.sessions.session(projectID);
    if (!session)
        co_return;
    // The closure carries a guarded pointer and the ID rather than `this` or the session, so it
    // keeps neither alive and checks for the object when it starts.
    auto scan = session->rescans.run(
        [self = QPointer<ProjectFiles>(this), projectID, stop]() -> Task<> {
            if (self)
                co_await self->scanFolder(projectID, stop);
        },
        stop);
    // Not held while it waits: a release meanwhile must be able to let it go.
    session.reset();
    co_await std::move(scan);
}

Task<> ProjectFiles::scanFolder(AgentProject::ID projectID, std::stop_token stop)
{
    QPointer<ProjectFiles> self(this);
    auto session = m_services.sessions.session(projectID);
    if (!session)
        co_return;
    // Copied out so that the waits below need no session.
    const auto folder = session->projectURL;
    const auto repository = session->gitRepository;
    session.reset();

    // A folder that is no repository yet still has files to show.
    co_await ignoringFailure(refreshCurrentBranch(projectID, repository, stop));
    ensureAlive(self);

    // A large project takes a while to list: not on the server's thread.
    auto scanFolder = [folder] { return scanProjectFiles(folder); };
    // The closure owns its copy of the folder path, so the background work touches neither the
    // session nor this object.
    auto scan = co_await runInBackground(std::move(scanFolder), stop);
    ensureAlive(self);
    // Looked up afresh: the project may have been removed while the folder was being listed, and
    // then the listing is dropped.
    session = self->m_services.sessions.session(projectID);
    if (!session)
        co_return;
    // The comparison must come before the next line, which overwrites the old tree and empties
    // scan. No wait lies between the lookup and the replacement, so the tree compared is the tree
    // replaced.
    const auto deltas = fileTreeDelta(session->fileTree, scan);
    session->fileTree = std::move(scan);
    // With no difference the pass ends here: no broadcast, no follow-ups and no new update time.
    if (deltas.empty())
        co_return;
    session->shouldAutoRunAfterTurn = true;
    // Not held past here: a release meanwhile must be able to let it go.
    session.reset();
    self->m_services.fanOut.broadcastProjectContent(
        { ProjectContentSubscription::ServerMessage(ProjectContentSubscription::ServerMessage::FileTree { deltas }) }, projectID);
    const TouchedFiles touched(deltas);

    // The project list hears of what the rescan changes in the record once, at the end of this
    // pass, before the files' texts go out.
    auto pass = self->m_projectRegistry.pass("rescanning " + shortProjectID(projectID.rawValue()));
    if (touched.description) {
        const auto name = co_await project_description::appDisplayName(folder / project_description::fileName, stop);
        ensureAlive(self);
        // Fetched after the wait, since a record pointer taken earlier might no longer be valid.
        // If no name could be read the present one stays, and an unchanged name is neither
        // recorded nor sent to the service.
        const auto* record = self->m_projectRegistry.record(projectID);
        if (name && (!record || record->name != *name)) {
            self->m_projectRegistry.renameProject(projectID, *name, pass);
            self->renameProjectOnService(projectID, *name);
        }
    }

    if (touched.description || touched.xcodeProject) {
        const auto platforms = co_await self->m_services.simulator.operations().resolveSupportedPlatforms(projectID, folder, stop);
        ensureAlive(self);
        // The tracking's answer gates all that follows: on false, neither the record, the
        // subscribers nor the simulator hears of the platforms.
        if (platforms && self->m_projectTracking.setSupportedPlatforms(projectID, *platforms)) {
            self->m_projectRegistry.setSupportedPlatforms(projectID, *platforms, pass);
            self->m_services.fanOut.broadcastProjectContent(
                { ProjectContentSubscription::ServerMessage(
                    ProjectContentSubscription::ServerMessage::SupportedPlatformsChanged { *platforms }) },
                projectID);
            self->m_services.simulator.operations().supportedPlatformsDidChange(projectID, *platforms);
        }
    }

    // Detached, so the rest of the pass does not wait for the icon to be sent.
    if (touched.icon)
        self->pushProjectIconInBackground(projectID);

    if (touched.accentColor) {
        const auto color = co_await project_description::accentColorText(folder, stop);
        ensureAlive(self);
        self->m_projectRegistry.setAccentColor(projectID, color, pass);
    }

    // Changed now, in the session's copy of the project as in the record.
    if (self->m_projectRegistry.setUpdatedAt(projectID, touchedAt(self->m_services.agentProjects, projectID), pass))
        pass.end();

    // Last, because it waits: the record changes above are already made. The set lives in this
    // coroutine's frame and so outlasts the call.
    if (!touched.modified.empty())
        co_await self->publishFileText(projectID, touched.modified, stop);
}

} // namespace vorlix
