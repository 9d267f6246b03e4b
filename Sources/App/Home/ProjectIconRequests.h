#pragma once

#include "App/Kit/ProjectListItem.h"
#include "ProjectProtocol/Subscriptions/ProjectIconSubscription.h"
#include "Base/Observation/Observable.h"

#include <QObject>

#include <functional>
#include <memory>
#include <unordered_map>
#include <unordered_set>

namespace vorlix {

class AgentProjectController;

// The icon streams of the agent projects a grid or table draws: asked for once per entry, the
// first time the entry is drawn, and watched from then on. The subscriptions are kept by the
// projects' states; this only hears of their changes and tells its view, which forgets the
// entry's drawn icon and repaints. Main thread.
class ProjectIconRequests final : public QObject {
public:
    using Changed = std::function<void(const ProjectListEntryID&)>;

    ProjectIconRequests(std::shared_ptr<AgentProjectController> controller, Changed changed, QObject* parent);
    ~ProjectIconRequests() override;

    // Nothing for a classic project, without a controller, or when asked before.
    void ensureIcon(const ProjectListItem& item);

private:
    void watch(const ProjectListEntryID& id, Observable<ProjectIconSubscription::State>& state);

    std::shared_ptr<AgentProjectController> m_controller;
    Changed m_changed;
    std::unordered_set<ProjectListEntryID> m_requested;
    std::unordered_map<ProjectListEntryID, ObservableSubscription> m_watches;
};

} // namespace vorlix
