#pragma once

#include "App/Kit/OpenProject.h"
#include "App/State/ProjectState.h"
#include "UIShared/Bindings/Binding.h"

#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QMessageBox;
class QWidget;

namespace vorlix {

class ProjectChangeWatch;
class ProjectStateManager;

// The project window's report of a failed send: an alert over the window while the project
// holds a send failure (for an agent project, the agent's error). Closing it clears the failure.
// Main thread.
class SendFailureAlert final : public QObject {
public:
    static constexpr std::size_t longestMessage = 1000;

    // What the alert says of one failure.
    struct Content {
        std::string title;
        std::string message;
        // "View Status Page" is offered: the failure looks like an outage of the AI service.
        bool offersStatusPage = false;
        bool operator==(const Content&) const = default;
    };
    static Content content(const ProjectState::MessageSendFailureError& failure);

    using OpenURL = std::function<void(const QUrl&)>;

    // `window` is what the alert is shown over; `statusPage` is the AI service's status page.
    SendFailureAlert(std::shared_ptr<ProjectStateManager> stateManager, Binding<OpenProject> project, QWidget* window, QUrl statusPage,
        OpenURL openURL = {});
    ~SendFailureAlert() override;

    // The alert while it is shown.
    QMessageBox* alert() const;

private:
    void refresh();
    void closed();

    std::shared_ptr<ProjectStateManager> m_stateManager;
    Binding<OpenProject> m_project;
    QPointer<QWidget> m_window;
    QUrl m_statusPage;
    OpenURL m_openURL;
    ProjectChangeWatch* m_watch;
    ObservableSubscription m_projectWatch;
    QPointer<QMessageBox> m_alert;
    std::optional<Content> m_shown;
    bool m_isClosing = false;
};

} // namespace vorlix
