#pragma once

#include "App/Home/SelectionTracker.h"
#include "Base/Async/Task.h"
#include "Service/Records/ProjectReference.h"
#include "Service/Session/ObservedField.h"
#include "Service/Session/VorlixClient.h"

#include <QMessageBox>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <unordered_set>

class QWidget;

namespace vorlix {

class AgentProjectController;

// The two confirmations of the browser's table or grid: whether a classic project is copied
// with or without its conversation history, and whether the pending projects are deleted. Each
// is raised by its pending value and clears it however it closes; the work a button starts
// runs to its end even when the view goes. Main thread only.
class ConfirmationDialogs : public QObject {
public:
    using References = std::unordered_set<ProjectReference>;

    ConfirmationDialogs(QWidget* host, SelectionTracker& selectionTracker, ObservedField<std::optional<ClassicProject>>& pendingDuplicateProject,
        ObservedField<References>& pendingDeleteProjects, VorlixClient::Session* session, std::shared_ptr<AgentProjectController> controller);
    ~ConfirmationDialogs() override;

    static QString duplicateTitle(const std::optional<ClassicProject>& project);
    // The delete question as the browser and the project list's Delete command both ask it: the
    // title given, "This operation cannot be undone.", "Delete" (which runs `confirmed`) and
    // "Cancel". It goes on either, and when it closes.
    static QMessageBox* openDeleteConfirmation(QWidget* host, const QString& title, std::function<void()> confirmed);
    // Deletes the projects, then takes them out of the tracker's selection if `owner`, which
    // holds the tracker, is still there.
    static Task<> deleteAndDeselect(References references, QPointer<QObject> owner, SelectionTracker* tracker,
        VorlixClient::Session* session, std::shared_ptr<AgentProjectController> controller, std::stop_token stop = {});
    static QString deleteTitle(const References& references, const VorlixClient::Session* session, const AgentProjectController* controller);

    // On show while their value is pending.
    QMessageBox* duplicateDialog() const { return m_duplicate; }
    QMessageBox* deleteDialog() const { return m_delete; }

private:
    void showDuplicate();
    void showDelete();

    QWidget* m_host;
    SelectionTracker& m_selectionTracker;
    ObservedField<std::optional<ClassicProject>>& m_pendingDuplicateProject;
    ObservedField<References>& m_pendingDeleteProjects;
    VorlixClient::Session* m_session;
    std::shared_ptr<AgentProjectController> m_controller;
    QPointer<QMessageBox> m_duplicate;
    QPointer<QMessageBox> m_delete;
    std::vector<ObservableSubscription> m_watches;
};

} // namespace vorlix
