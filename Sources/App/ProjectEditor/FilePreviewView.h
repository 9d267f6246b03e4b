#pragma once

#include "ProjectProtocol/Protocol/ProjectFilePath.h"
#include "Base/Async/TaskHandle.h"
#include "Service/Records/ProjectReference.h"

#include <QPointer>
#include <QWidget>

#include <filesystem>
#include <memory>
#include <variant>

class QStackedWidget;

namespace vorlix {

class AgentProjectController;
class FilePreviewWidget;

// The preview of one project file that is not text: a progress indicator while the local copy
// is found, then the file's preview, or "No Preview Available". Main thread.
class FilePreviewView final : public QWidget {
public:
    struct Loading { };
    struct Unavailable { };
    using LoadState = std::variant<std::filesystem::path, Loading, Unavailable>;

    FilePreviewView(ProjectReference project, ProjectFilePath filePath, std::shared_ptr<AgentProjectController> controller, QWidget* parent = nullptr);
    ~FilePreviewView() override;

    // Another file or project starts again at loading; the same one changes nothing.
    void setFile(ProjectReference project, ProjectFilePath filePath);
    const LoadState& loadState() const { return m_loadState; }
    FilePreviewWidget* preview() const { return m_preview; }

private:
    static Task<> load(QPointer<FilePreviewView> self, std::shared_ptr<AgentProjectController> controller, ProjectReference project,
        ProjectFilePath filePath, std::stop_token stop);
    void start();
    void show(LoadState state);

    ProjectReference m_project;
    ProjectFilePath m_filePath;
    std::shared_ptr<AgentProjectController> m_controller;
    LoadState m_loadState = Loading {};
    QStackedWidget* m_pages;
    QWidget* m_loading;
    QWidget* m_unavailable;
    FilePreviewWidget* m_preview;
    std::unique_ptr<TaskHandle> m_task;
};

} // namespace vorlix
