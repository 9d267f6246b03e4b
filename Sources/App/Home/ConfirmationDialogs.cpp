/*
 * Turns two observed pending values into dialogs and their answers into project work. Setting a
 * value raises its dialog; a button starts a detached task, and closing the dialog resets the
 * value, which allows the next request. The tasks can outlast this object, so they check a guarded
 * pointer after waiting and before they touch the selection tracker, which is held only by plain
 * pointer.
 */
#include "App/Home/ConfirmationDialogs.h"

#include "App/Home/ProjectList.h"

#include "ProjectClient/Controller/AgentProjectController.h"
#include "Base/Async/Detach.h"
#include "Service/Session/Session.h"
#include "UIShared/Views/Alert.h"

#include <QMessageBox>
#include <QPushButton>

#include <vector>

namespace vorlix {

namespace {

const Logger& dialogsLogger()
{
    // Built on first use and kept for the rest of the program, so a detached task can still log
    // after the dialogs are gone.
    static const Logger shared("Vorlix", "ProjectConfirmation");
    return shared;
}

// Copies the project and selects the copy alone; a failure leaves list and selection as they were.
Task<> duplicate(ClassicProject project, bool keepHistory, QPointer<ConfirmationDialogs> view, SelectionTracker* tracker, VorlixClient::Session* session)
{
    // One await per statement: g++ mishandles an await inside a conditional expression.
    ClassicProject::ID copy;
    // The project was taken by value, so the coroutine's own frame holds it while the dialog
    // closes and the pending value is cleared.
    if (keepHistory)
        copy = co_await session->duplicateProject(project.id);
    else
        copy = co_await session->remixProject(project.id);
    // The view may have gone during the wait, and the tracker pointer is good only as long as the
    // view is. The copy has been made by then; just the selection is skipped.
    if (!view)
        co_return;
    const ProjectListEntryID entry { ProjectReference(copy) };
    tracker->setSelection({ entry }, entry, entry);
}

} // namespace

ConfirmationDialogs::ConfirmationDialogs(QWidget* host, SelectionTracker& selectionTracker, ObservedField<std::optional<ClassicProject>>& pendingDuplicateProject,
    ObservedField<References>& pendingDeleteProjects, VorlixClient::Session* session, std::shared_ptr<AgentProjectController> controller)
    : QObject(host)
    , m_host(host)
    , m_selectionTracker(selectionTracker)
    , m_pendingDuplicateProject(pendingDuplicateProject)
    , m_pendingDeleteProjects(pendingDeleteProjects)
    , m_session(session)
    , m_controller(std::move(controller))
{
    m_watches.push_back(m_pendingDuplicateProject.changes().observe([this](std::uint64_t) { showDuplicate(); }));
    m_watches.push_back(m_pendingDeleteProjects.changes().observe([this](std::uint64_t) { showDelete(); }));
}

ConfirmationDialogs::~ConfirmationDialogs() = default;

QString ConfirmationDialogs::duplicateTitle(const std::optional<ClassicProject>& project)
{
    const QString name = project ? QString::fromStdString(project->name) : QStringLiteral("This project");
    return name + QStringLiteral(" will be duplicated. Do you want to keep or discard the conversation history?");
}

// Two or more projects are only counted, as in "delete 3 projects?"; a single one is named where
// its name can be found.
QString ConfirmationDialogs::deleteTitle(const References& references, const VorlixClient::Session* session, const AgentProjectController* controller)
{
    if (references.size() >= 2)
        return QStringLiteral("Are you sure that you want to delete %1 projects?").arg(references.size());
    if (references.empty())
        return QStringLiteral("Are you sure that you want to delete this project?");
    const ProjectReference& reference = *references.begin();
    // Stays as it is when there is no session or the session does not list the project.
    std::string name = "this project";
    if (const auto classicID = reference.classicProjectID()) {
        if (session) {
            // Held in a local, because `found` points into it.
            const auto projects = session->projects();
            if (const auto found = projects.find(*classicID); found != projects.end())
                name = found->second.name;
        }
    } else if (const auto agentID = reference.agentProjectID()) {
        // A reference that carries a server identity is looked up through that server's
        // controller; one without uses the controller passed in.
        const auto remote = reference.serverIdentity();
        const auto* holder = remote ? AgentProjectController::controller(*remote).get() : controller;
        // A host that went away knows no name either.
        name = holder ? holder->projectList().projectName(*agentID) : "Project";
    }
    return QStringLiteral("Are you sure that you want to delete ") + QString::fromStdString(name) + QStringLiteral("?");
}

Task<> ConfirmationDialogs::deleteAndDeselect(References references, QPointer<QObject> owner, SelectionTracker* tracker,
    VorlixClient::Session* session, std::shared_ptr<AgentProjectController> controller, std::stop_token stop)
{
    // The references are needed again below and so are not moved, unlike the controller and the
    // stop token. If the deletion throws, the coroutine ends here and the selection stays as it
    // was.
    co_await ProjectList::deleteProjects(references, session, std::move(controller), std::move(stop));
    if (!owner)
        co_return;
    // Read after the wait, so what the user selected meanwhile is kept. With A, B and C selected
    // and A and B deleted, C remains.
    auto selection = tracker->selectedProjects();
    std::erase_if(selection, [&](const ProjectListEntryID& id) { return references.contains(id.project); });
    tracker->setSelection(std::move(selection));
}

QMessageBox* ConfirmationDialogs::openDeleteConfirmation(QWidget* host, const QString& title, std::function<void()> confirmed)
{
    const auto alert = makeAlert(host,
        AlertContent { .objectName = QStringLiteral("delete-confirmation"),
            .text = title,
            .informativeText = QStringLiteral("This operation cannot be undone."),
            .buttons = { { QStringLiteral("Delete"), QMessageBox::DestructiveRole }, { QStringLiteral("Cancel"), QMessageBox::RejectRole } },
            // What cannot be undone is never the answer Return gives: Delete takes a click.
            .defaultButton = 1,
            .escapeButton = 1,
            .lifetime = AlertContent::Lifetime::deletedOnClose });
    auto* box = alert.box;
    // The buttons come back in the order they were listed: 0 is Delete, and the 1 given as default
    // and escape button is Cancel.
    auto* remove = alert.buttons[0];
    // The box is the connection's context, so the callback goes away with it. An empty `confirmed`
    // is accepted and Delete then just closes the box.
    QObject::connect(box, &QMessageBox::buttonClicked, box, [remove, confirmed = std::move(confirmed)](QAbstractButton* button) {
        if (button == remove && confirmed)
            confirmed();
    });
    // open() returns at once, so the caller gets a box already on show. It is deleted when closed,
    // so hold it in a QPointer.
    box->open();
    return box;
}

void ConfirmationDialogs::showDuplicate()
{
    const auto& pending = m_pendingDuplicateProject.value();
    // Also entered when the value is cleared, where there is nothing to ask. While a dialog is up,
    // a new value raises no second one.
    if (!pending || m_duplicate)
        return;
    const auto alert = makeAlert(m_host,
        AlertContent { .objectName = QStringLiteral("duplicate-confirmation"),
            .text = duplicateTitle(pending),
            .buttons = { { QStringLiteral("Keep"), QMessageBox::AcceptRole }, { QStringLiteral("Discard"), QMessageBox::AcceptRole },
                { QStringLiteral("Cancel"), QMessageBox::RejectRole } },
            .lifetime = AlertContent::Lifetime::deletedOnClose });
    auto* box = alert.box;
    auto* keep = alert.buttons[0];
    auto* discard = alert.buttons[1];
    // Keep and Discard share a role, so the buttons are told apart by pointer; Cancel matches
    // neither and starts nothing. This signal comes before finished(), so the pending project is
    // still set here.
    connect(box, &QMessageBox::buttonClicked, this, [this, keep, discard](QAbstractButton* button) {
        const auto project = m_pendingDuplicateProject.value();
        if (project && m_session && (button == keep || button == discard))
            detach(duplicate(*project, button == keep, QPointer(this), &m_selectionTracker, m_session), dialogsLogger());
    });
    // Every way out, Escape included, clears the pending project.
    connect(box, &QMessageBox::finished, this, [this] { m_pendingDuplicateProject.set(std::nullopt); });
    // The pointer turns null once the closed box is deleted, which lets a later request open a new
    // one.
    m_duplicate = box;
    box->open();
}

void ConfirmationDialogs::showDelete()
{
    const auto& pending = m_pendingDeleteProjects.value();
    if (pending.empty() || m_delete)
        return;
    // The callback is tied to the box and not to this object, hence the guarded pointer.
    auto* box = openDeleteConfirmation(m_host, deleteTitle(pending, m_session, m_controller.get()), [self = QPointer(this)] {
        if (!self)
            return;
        // A copy, because finished() empties the pending set while the deletion is still running.
        const auto references = self->m_pendingDeleteProjects.value();
        if (references.empty())
            return;
        // The deletion runs to its end whatever happens to the view; the selection it then
        // changes is the view's, so only while that is still there.
        detach(deleteAndDeselect(references, QPointer<QObject>(self.data()), &self->m_selectionTracker, self->m_session, self->m_controller),
            dialogsLogger());
    });
    // Connecting after the box has opened misses nothing: the user's answer arrives only once
    // control is back in the event loop.
    connect(box, &QMessageBox::finished, this, [this] { m_pendingDeleteProjects.set({}); });
    m_delete = box;
}

} // namespace vorlix
