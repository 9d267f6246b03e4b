#pragma once

#include "ProjectClient/Records/ProjectFileNode.h"
#include "Base/Async/Clock.h"
#include "Base/Async/TaskHandle.h"
#include "Service/Records/AgentProject.h"
#include "UIShared/Files/FileList.h"

#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QMenu;
class QMessageBox;
class QToolButton;

namespace vorlix {

class AgentProjectController;
class FocusedValuePublisher;
struct AppServerFileSystemInfo;

// The project's files beside the editor: the shared file list over the project's tree, with
// the selection and open folders kept in the project's client state, files added through the
// open panel or dropped onto folders, rows dragged out as files, "Show in Finder" and moving
// to the Trash after a confirmation that names what goes. Without file-system access (a
// project on another machine) only the tree, the filter, selection and the Trash remain.
// Main thread.
class ProjectFileList final : public QWidget {
public:
    using List = FileList<ProjectFileNode, QUrl>;
    using Coordinator = FileDropCoordinator<ProjectFilePath, QUrl>;

    struct AddFilesEntry {
        QString title;
        ProjectFilePath target;
    };
    // How the window's desktop helpers are reached; tests put their own in.
    struct Desktop {
        // Shows the open panel; the chosen items arrive through the callback.
        std::function<void(std::function<void(std::vector<QUrl>)> chosen)> chooseFiles;
        // Selects the files in the file manager.
        std::function<void(const std::vector<QUrl>& files)> revealFiles;
    };

    ProjectFileList(AgentProject::ID projectID, std::shared_ptr<AgentProjectController> controller, bool allowsFileManagement,
        QWidget* parent = nullptr, Clock& clock = Clock::current());
    ~ProjectFileList() override;

    void setAllowsFileManagement(bool allowsFileManagement);
    // Takes the project's tree, selection and open folders as they are now.
    void refresh();

    // The header button's folder: the root's directory named exactly "App", else the root.
    static ProjectFilePath addFilesButtonTarget(const std::vector<ProjectFileNode>& rootFiles);
    static AddFilesEntry addFilesEntry(const std::set<ProjectFilePath>& selection, const std::vector<ProjectFileNode>& rootFiles);
    static QString deleteConfirmationTitle(const std::set<ProjectFilePath>& paths);
    static constexpr const char* deleteConfirmationMessage = "You can restore this item from the Trash.";

    // The Add Files actions: the folder is remembered, then the open panel is shown.
    void addFiles(ProjectFilePath target);
    // Imports the chosen files into the folder; a failure is shown in the "Import Failed" alert.
    void importChosenFiles(std::vector<QUrl> urls, ProjectFilePath target);
    // Asks to move the paths to the Trash; nothing happens before the confirmation.
    void requestDeletion(std::set<ProjectFilePath> paths);
    // The Delete command (the key in the tree, or Edit ▸ Delete while the tree has the focus):
    // asks about the selected files; nothing while none is selected.
    void deleteSelection();
    // The confirmation's answer.
    void confirmDeletion();
    void cancelDeletion();
    QMenu* makeContextMenu(const std::set<ProjectFilePath>& selection);

    bool hasFileSystemAccess() const;
    bool allowsFileManagement() const { return m_allowsFileManagement; }
    List* list() const { return m_list; }
    QToolButton* addFilesButton() const { return m_addFiles; }
    Coordinator& dropCoordinator() { return m_dropCoordinator; }
    const std::set<ProjectFilePath>& pendingDeletePaths() const { return m_pendingDeletePaths; }
    QMessageBox* deleteConfirmation() const;
    const std::optional<ProjectFilePath>& importTargetDirectory() const { return m_importTargetDirectory; }
    const std::optional<std::string>& importError() const { return m_importError; }
    QMessageBox* importAlert() const;
    Desktop desktop;

private:
    static Task<> takeDrops(QPointer<ProjectFileList> self, Coordinator* coordinator, std::stop_token stop);
    static Task<> takeAutoExpansions(QPointer<ProjectFileList> self, Coordinator* coordinator, std::stop_token stop);
    static Task<> runImport(QPointer<ProjectFileList> self, AppServerFileSystemInfo info, std::vector<std::filesystem::path> files,
        ProjectFilePath target);
    void expand(const std::set<ProjectFilePath>& paths);
    void showImportError(std::string description);
    void revealInFileManager(const std::set<ProjectFilePath>& paths);
    void updateFileManagement();
    bool isFocusInTree(const QWidget* widget) const;

    AgentProject::ID m_projectID;
    std::shared_ptr<AgentProjectController> m_controller;
    bool m_allowsFileManagement;
    Coordinator m_dropCoordinator;
    std::optional<ProjectFilePath> m_importTargetDirectory;
    std::optional<std::string> m_importError;
    std::set<ProjectFilePath> m_pendingDeletePaths;
    QToolButton* m_addFiles = nullptr;
    List* m_list;
    QPointer<QMessageBox> m_deleteConfirmation;
    QPointer<QMessageBox> m_importAlert;
    std::unique_ptr<TaskHandle> m_dropTask;
    std::unique_ptr<TaskHandle> m_expandTask;
    std::unique_ptr<FocusedValuePublisher> m_menuPublisher;
    QMetaObject::Connection m_focusWatch;
};

} // namespace vorlix
