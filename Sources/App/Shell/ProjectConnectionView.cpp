#include "App/Shell/ProjectConnectionView.h"

#include "App/State/ProjectStateManager.h"
#include "Base/Logging/Console.h"
#include "Client/Streams/EditorSocketConnection.h"
#include "Foundation/Utilities/DisplayDescription.h"

#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace vorlix {

ProjectConnectionView::ProjectConnectionView(std::optional<ClassicProjectID> projectID, Content content,
    std::shared_ptr<ProjectStateManager> stateManager, VorlixClient::Session* session, QWidget* parent)
    : QWidget(parent)
    , m_projectID(std::move(projectID))
    , m_content(std::move(content))
    , m_stateManager(std::move(stateManager))
    , m_session(session)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    rebuildContent();
}

ProjectConnectionView::~ProjectConnectionView()
{
    stop();
}

void ProjectConnectionView::setProjectID(std::optional<ClassicProjectID> projectID)
{
    if (projectID == m_projectID)
        return;
    const bool wasRunning = m_isRunning;
    stop();
    m_projectID = std::move(projectID);
    rebuildContent();
    if (wasRunning)
        start();
}

void ProjectConnectionView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!m_isRunning)
        start();
}

void ProjectConnectionView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    stop();
    rebuildContent();
}

void ProjectConnectionView::start()
{
    m_isRunning = true;
    const std::uint64_t generation = ++m_generation;
    QTimer::singleShot(0, this, [self = QPointer(this), generation] {
        if (self)
            self->hold(generation);
    });
}

void ProjectConnectionView::hold(std::uint64_t generation)
{
    if (generation != m_generation || !m_isRunning)
        return;
    m_socketConnection.reset();
    if (!m_projectID || !m_stateManager || !m_session) {
        rebuildContent();
        return;
    }
    try {
        auto retained = m_stateManager->retainSocketConnection(*m_projectID, *m_session);
        m_socketConnection = std::move(retained.connection);
        m_release = std::move(retained.release);
    } catch (...) {
        Console::line("socket task ended with unexpected error: " + displayDescription(std::current_exception()));
    }
    rebuildContent();
}

void ProjectConnectionView::stop()
{
    m_isRunning = false;
    ++m_generation;
    m_socketConnection.reset();
    if (auto release = std::exchange(m_release, nullptr))
        release();
}

void ProjectConnectionView::rebuildContent()
{
    // The content only ever sees the stream of the project it is built for.
    std::shared_ptr<EditorSocketConnection> stream
        = m_socketConnection && m_projectID && m_socketConnection->projectID() == *m_projectID ? m_socketConnection : nullptr;
    if (m_hasContent && stream == m_contentStream)
        return;
    m_hasContent = true;
    m_contentStream = stream;
    if (m_contentView) {
        layout()->removeWidget(m_contentView);
        m_contentView->deleteLater();
        m_contentView = nullptr;
    }
    if (!m_content)
        return;
    if (auto made = m_content(std::move(stream))) {
        m_contentView = made.release();
        static_cast<QVBoxLayout*>(layout())->addWidget(m_contentView, 1, Qt::AlignCenter);
    }
}

} // namespace vorlix
