#pragma once

#include "Client/Records/Identifiers.h"
#include "Client/Session/VorlixClient.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace vorlix {

class EditorSocketConnection;
class ProjectStateManager;

// A container that keeps a classic project's edit stream open while it is on screen, through the
// send state's count of the stream's users, and hands the stream to the content it wraps. The
// content is built anew whenever the stream it gets changes: with the stream while this view
// holds the stream of its own project, with none otherwise (no project, not shown, or the
// moment after the project changed and before its stream is held). Main thread.
class ProjectConnectionView final : public QWidget {
public:
    using Content = std::function<std::unique_ptr<QWidget>(std::shared_ptr<EditorSocketConnection>)>;

    ProjectConnectionView(std::optional<ClassicProjectID> projectID, Content content, std::shared_ptr<ProjectStateManager> stateManager,
        VorlixClient::Session* session, QWidget* parent = nullptr);
    ~ProjectConnectionView() override;

    const std::optional<ClassicProjectID>& projectID() const { return m_projectID; }
    // Gives back the old project's stream at once; the new one is held on the next turn of the
    // event loop, as a restarted task would.
    void setProjectID(std::optional<ClassicProjectID> projectID);
    // The stream held now.
    const std::shared_ptr<EditorSocketConnection>& socketConnection() const { return m_socketConnection; }
    QWidget* contentView() const { return m_contentView; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void start();
    void hold(std::uint64_t generation);
    void stop();
    void rebuildContent();

    std::optional<ClassicProjectID> m_projectID;
    Content m_content;
    std::shared_ptr<ProjectStateManager> m_stateManager;
    VorlixClient::Session* m_session;
    std::shared_ptr<EditorSocketConnection> m_socketConnection;
    std::function<void()> m_release;
    // Each start and stop moves it on, so a hold queued by an earlier start is dropped.
    std::uint64_t m_generation = 0;
    bool m_isRunning = false;
    std::shared_ptr<EditorSocketConnection> m_contentStream;
    bool m_hasContent = false;
    QWidget* m_contentView = nullptr;
};

} // namespace vorlix
