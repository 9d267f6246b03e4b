/*
 * Asks for the icon subscription of an agent project once and reports its state changes by entry.
 * ensureIcon notes the entry and starts a detached coroutine, which hands the subscription's state
 * to watch when it arrives.
 */
#include "App/Home/ProjectIconRequests.h"

#include "ProjectClient/Controller/AgentProjectController.h"
#include "Base/Async/Detach.h"
#include "Base/Logging/Logger.h"

#include <QPointer>

namespace vorlix {

namespace {

const Logger& iconLogger()
{
    static const Logger shared("Vorlix", "ProjectIcons");
    return shared;
}

Task<> requestIcon(std::shared_ptr<AgentProjectController> controller, AgentProjectID projectID,
    std::function<void(Observable<ProjectIconSubscription::State>&)> watch)
{
    auto subscription = co_await controller->fileEditing().ensureIconSubscription(projectID);
    if (subscription)
        watch(subscription->observableState());
}

} // namespace

ProjectIconRequests::ProjectIconRequests(std::shared_ptr<AgentProjectController> controller, Changed changed, QObject* parent)
    : QObject(parent)
    , m_controller(std::move(controller))
    , m_changed(std::move(changed))
{ }

ProjectIconRequests::~ProjectIconRequests() = default;

void ProjectIconRequests::ensureIcon(const ProjectListItem& item)
{
    const auto projectID = item.agentProjectID();
    if (!projectID || !m_controller)
        return;
    const auto id = item.id();
    // Noted before the request starts, so repaints while it is under way do not start another.
    if (!m_requested.insert(id).second)
        return;
    // The request is detached and can outlive this object; the guarded pointer turns a late answer
    // into nothing.
    QPointer<ProjectIconRequests> self(this);
    detach(requestIcon(m_controller, *projectID,
               [self, id](Observable<ProjectIconSubscription::State>& state) {
                   if (self)
                       self->watch(id, state);
               }),
        iconLogger());
}

void ProjectIconRequests::watch(const ProjectListEntryID& id, Observable<ProjectIconSubscription::State>& state)
{
    // Reported once right away, for whatever state the subscription already holds.
    m_changed(id);
    m_watches.insert_or_assign(id, state.observe([this, id](const auto&) { m_changed(id); }));
}

} // namespace vorlix
