#pragma once

#include "App/Kit/OpenProject.h"
#include "Base/Observation/Observable.h"
#include "UIShared/Bindings/Binding.h"

#include <QMessageBox>
#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace vorlix {

class ProjectChangeWatch;
class ProjectStateManager;

// The project window's word that the last answer to a classic project imported frameworks apps
// cannot use: an alert over the window while the project holds such a list. Closing it clears
// the list, so the same report is not shown twice. Main thread.
class UnsupportedFrameworksAlert final : public QObject {
public:
    static constexpr const char* title = "Unsupported Frameworks";
    // What the alert says of these module names.
    static std::string message(const std::vector<std::string>& frameworks);

    UnsupportedFrameworksAlert(std::shared_ptr<ProjectStateManager> stateManager, Binding<OpenProject> project, QWidget* window);
    ~UnsupportedFrameworksAlert() override;

    QMessageBox* alert() const { return m_alert; }

private:
    void refresh();
    void closed();

    std::shared_ptr<ProjectStateManager> m_stateManager;
    Binding<OpenProject> m_project;
    QPointer<QWidget> m_window;
    ProjectChangeWatch* m_watch;
    ObservableSubscription m_projectWatch;
    QPointer<QMessageBox> m_alert;
    std::optional<std::vector<std::string>> m_shown;
    bool m_isClosing = false;
};

} // namespace vorlix
