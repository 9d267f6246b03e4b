/*
 * Shows a project file as one of three stacked pages: loading, unavailable or the preview. The
 * constructor and each real change of file go through start, which shows the loading page and puts
 * a new task in place of the old one. That task resolves a controller, awaits a local path and
 * hands the outcome to show. It holds the view only through a QPointer and checks its stop token
 * after the wait, so a slow load does not draw over a newer one.
 */
#include "App/ProjectEditor/FilePreviewView.h"

#include "App/Kit/BusyIndicator.h"
#include "ProjectClient/Controller/AgentProjectController.h"
#include "UIShared/Views/ContentUnavailableView.h"
#include "UIShared/Views/FilePreviewWidget.h"

#include <QStackedWidget>
#include <QVBoxLayout>

namespace vorlix {

FilePreviewView::FilePreviewView(ProjectReference project, ProjectFilePath filePath, std::shared_ptr<AgentProjectController> controller, QWidget* parent)
    : QWidget(parent)
    , m_project(std::move(project))
    , m_filePath(std::move(filePath))
    , m_controller(std::move(controller))
{
    setAccessibleName(QStringLiteral("File Preview"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_pages = new QStackedWidget(this);
    m_loading = new QWidget(m_pages);
    auto* loadingLayout = new QVBoxLayout(m_loading);
    auto* indicator = new BusyIndicator(24, m_loading);
    indicator->setAccessibleName(QStringLiteral("Loading"));
    loadingLayout->addWidget(indicator, 0, Qt::AlignCenter);
    m_pages->addWidget(m_loading);
    m_unavailable = contentUnavailableView(QStringLiteral("No Preview Available"), QStringLiteral("eye.slash"),
        QStringLiteral("This file can\u2019t be previewed."))
                        .release();
    m_unavailable->setAccessibleName(QStringLiteral("No Preview Available"));
    m_pages->addWidget(m_unavailable);
    m_preview = new FilePreviewWidget(m_pages);
    m_pages->addWidget(m_preview);
    layout->addWidget(m_pages);
    // Comes last, since show needs the pages built above.
    start();
}

FilePreviewView::~FilePreviewView() = default;

void FilePreviewView::setFile(ProjectReference project, ProjectFilePath filePath)
{
    if (project == m_project && filePath == m_filePath)
        return;
    m_project = std::move(project);
    m_filePath = std::move(filePath);
    start();
}

void FilePreviewView::start()
{
    show(Loading {});
    QPointer<FilePreviewView> self(this);
    // The task gets copies of the controller, project and path, so setFile may overwrite the
    // members while a load is still running.
    m_task = std::make_unique<TaskHandle>(this,
        [self, controller = m_controller, project = m_project, path = m_filePath](std::stop_token stop) {
            return load(self, controller, project, path, stop);
        });
}

// Static, with parameters by value: the coroutine's frame owns what it needs after the wait, when
// the view may already be gone.
Task<> FilePreviewView::load(QPointer<FilePreviewView> self, std::shared_ptr<AgentProjectController> controller, ProjectReference project,
    ProjectFilePath filePath, std::stop_token stop)
{
    const auto projectID = project.agentProjectID();
    const auto resolved = AgentProjectController::resolve(project, std::move(controller));
    // Without an agent project id or a controller there is nothing to ask, so the view goes to the
    // unavailable page before any wait.
    if (!projectID || !resolved) {
        if (self)
            self->show(Unavailable {});
        co_return;
    }
    std::optional<std::filesystem::path> path;
    // An exception of whatever kind ends like a missing path, on the unavailable page.
    try {
        path = co_await resolved->fileEditing().previewFilePath(*projectID, filePath, stop);
    } catch (...) {
        path.reset();
    }
    // A newer load has taken over, or the view went: nothing of this one is shown.
    if (stop.stop_requested() || !self)
        co_return;
    self->show(path ? LoadState(*path) : LoadState(Unavailable {}));
}

void FilePreviewView::show(LoadState state)
{
    m_loadState = std::move(state);
    // Points into the stored member, since the parameter has been moved from by now.
    if (const auto* path = std::get_if<std::filesystem::path>(&m_loadState)) {
        m_preview->setFilePath(*path);
        m_pages->setCurrentWidget(m_preview);
    } else if (std::holds_alternative<Unavailable>(m_loadState)) {
        m_pages->setCurrentWidget(m_unavailable);
    } else {
        m_pages->setCurrentWidget(m_loading);
    }
}

} // namespace vorlix
