#pragma once

#include "Service/Records/AgentProject.h"
#include "ProjectClient/Controller/AgentProjectState.h"
#include "ProjectClient/Controller/FileContent.h"
#include "ProjectClient/Controller/FilePreviewFolder.h"
#include "ProjectProtocol/Connection/AppClient.h"
#include "ProjectProtocol/Connection/AppServerConnection.h"
#include "ProjectProtocol/Records/AgentAppIcon.h"
#include "ProjectProtocol/Protocol/ProjectFilePath.h"
#include "ProjectClient/Records/ProjectFileNode.h"
#include "ProjectProtocol/Subscriptions/FileSubscriptions.h"
#include "ProjectClient/Subscriptions/FileWriteScheduler.h"
#include "ProjectProtocol/Subscriptions/ProjectContentSubscription.h"
#include "ProjectProtocol/Subscriptions/ProjectIconSubscription.h"
#include "Base/Async/Clock.h"
#include "Base/Async/Task.h"
#include "Base/Async/TaskHandle.h"
#include "Service/Records/AppIcon.h"
#include "Service/Session/ObservedField.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <unordered_map>
#include <vector>

namespace vorlix {

class AgentProjectController;

// A project's files as this client edits them: the file list's selection and expansion, the
// open file with its local edit and scheduled write, file bytes and previews, and the app
// icon. Main thread only.
class ProjectFileEditing {
public:
    // What a view holds to read and write one value of a project's state.
    template<class T>
    struct Binding {
        std::function<T()> get;
        std::function<void(T)> set;
    };

    ProjectFileEditing(AgentProjectController& controller, Clock& clock);
    ProjectFileEditing(const ProjectFileEditing&) = delete;
    ProjectFileEditing& operator=(const ProjectFileEditing&) = delete;

    ObservedField<std::unordered_map<AgentProject::ID, std::shared_ptr<TaskHandle>>> openFileTasks;
    FileWriteScheduler writeScheduler;

    // Sends the scheduler's writes on the controller's connection of the moment.
    void installWriteSend();

    // A project of a server in this process only.
    std::optional<AppServerFileSystemInfo> fileSystemInfo(const AgentProject::ID& projectID) const;
    // Empty without a state or a file list.
    std::vector<ProjectFileNode> fileTree(const AgentProject::ID& projectID) const;
    // Both hold the controller weakly, so a view never keeps it alive.
    Binding<std::set<ProjectFilePath>> selectedPathsBinding(const AgentProject::ID& projectID);
    Binding<std::set<ProjectFilePath>> expandedPathsBinding(const AgentProject::ID& projectID);
    // Opens the selected file when exactly one file (folders aside) is selected.
    void setSelectedPaths(std::set<ProjectFilePath> paths, const AgentProject::ID& projectID);
    void openSelectedFile(const AgentProject::ID& projectID);
    std::optional<ProjectFilePath> openFilePath(const AgentProject::ID& projectID) const;
    // Typing keeps the text as the open file's local edit and schedules its write.
    Binding<std::string> fileTextBinding(const AgentProject::ID& projectID);
    void setFileText(std::string text, const AgentProject::ID& projectID);
    void scheduleFileWrite(const AgentProject::ID& projectID);
    // Writes the open file's local edit at once when a write of it is pending.
    void flushPendingWrite(const AgentProject::ID& projectID);
    // The paths that name no folder of the tree (absent ones stay).
    static std::set<ProjectFilePath> filesOnly(const std::set<ProjectFilePath>& paths, const std::vector<ProjectFileNode>& tree);
    // Makes `path` the project's open file and subscribes its text; a newer open wins over an
    // older one still under way, which gives its late subscription back. Never fails.
    Task<> openFile(AgentProject::ID projectID, ProjectFilePath path, std::stop_token stop = {});
    // Keeps selection, expansion and the open file consistent with a changed file list.
    void reconcileFileSelection(const AgentProject::ID& projectID);
    // Holds the controller weakly; reconciles on every change of the file list.
    SubscriptionEventHandler<ProjectContentSubscription> projectContentEventHandler(AgentProject::ID projectID);
    // Clears a file's local edit once the server's text has caught up with it; ends at the
    // first change after the project's open file is another one, or the controller is gone.
    void startLocalEditRetirement(std::shared_ptr<Subscription<FileTextSubscription>> subscription, AgentProject::ID projectID,
        std::shared_ptr<FileContent> fileContent);
    void deleteFiles(const AgentProject::ID& projectID, std::set<ProjectFilePath> paths);

    // None offline, on a refused subscription or when the connection ends first.
    Task<std::optional<Data>> fetchFileData(AgentProject::ID projectID, ProjectFilePath path, std::stop_token stop = {});
    // A file the system's preview can show: the project's own file when its server runs here,
    // else a private copy of its bytes; none for an empty or unavailable file.
    Task<std::optional<std::filesystem::path>> previewFilePath(AgentProject::ID projectID, ProjectFilePath path, std::stop_token stop = {});

    // The icon in the project's folder on this machine wins; otherwise the one the icon
    // subscription has received. Observed reads.
    std::optional<AgentAppIcon> appIcon(const AgentProject::ID& projectID) const;
    // Never subscribes.
    std::shared_ptr<Subscription<ProjectIconSubscription>> iconSubscription(const AgentProject::ID& projectID) const;
    // Subscribes for the first caller; none when the project is unknown, the controller is not
    // connected or the subscription fails.
    Task<std::shared_ptr<Subscription<ProjectIconSubscription>>> ensureIconSubscription(
        AgentProject::ID projectID, std::stop_token stop = {});
    // Throws StandardFileError for an unknown project or an icon that is not Base64, before
    // anything is sent; the update itself goes out on its own, and a send failure is dropped.
    void setProjectIcon(const AppIcon& icon, const AgentProject::ID& projectID);

private:
    Binding<std::set<ProjectFilePath>> pathSetBinding(const AgentProject::ID& projectID,
        std::function<std::set<ProjectFilePath>(AgentProjectState&)> get,
        std::function<void(AgentProjectController&, std::set<ProjectFilePath>)> set);
    static Task<> retireLocalEdit(std::shared_ptr<Subscription<FileTextSubscription>> subscription,
        std::weak_ptr<AgentProjectController> controller, AgentProject::ID projectID, std::shared_ptr<FileContent> fileContent);

    AgentProjectController& m_controller;
    FilePreviewFolder m_previewFolder;
};

} // namespace vorlix
