// "unsubscribeResource": the identifier leaves the connection's stream and every table that
// holds it, in table order; each project-bound subscription lets go of its project's session
// as it goes, so the session closes with the last subscription of any connection that needs
// it. Nothing is answered or logged, whether the identifier was known or not.
#include "AppServer/Handler/RequestRouter.h"

#include "AppServer/Connection/AppServerConnections.h"
#include "AppServer/Ports/SimulatorProjects.h"
#include "AppServer/Simulator/SimulatorSessions.h"

#include <QPointer>

namespace vorlix {

namespace {

using Kind = AppServerConnections::ProjectBoundKind;

// In the order of the connection's tables; the simulator's comes after them.
constexpr Kind sessionKinds[] = { Kind::fileText, Kind::fileData, Kind::restoreTimeline, Kind::projectContent, Kind::transcript };

// Every step looks the connection up anew: the releases let other work run, its closing too.
// The connections, the simulator sessions and the projects are the server's, reached only while
// the router, which goes with the server, is there.
Task<> unsubscribeOn(QPointer<RequestRouter> router, AppServerConnections* connections, SimulatorSessions* simulator,
    SimulatorProjects* projects, AppServerSubscriptionID id, AppServerConnectionID connectionID, std::stop_token stop)
{
    connections->removeFromStream(connectionID, id);
    connections->removeIcon(connectionID, id);
    connections->removeProjectList(connectionID, id);
    for (const Kind kind : sessionKinds) {
        if (!router)
            co_return;
        if (auto projectID = connections->removeProjectBound(connectionID, id, kind))
            co_await projects->releaseProjectSessionIfUnused(std::move(*projectID), stop);
    }
    if (!router)
        co_return;
    if (auto projectID = connections->removeProjectBound(connectionID, id, Kind::simulator)) {
        co_await simulator->operations().removeSimulatorSubscriber(*projectID, stop);
        if (!router)
            co_return;
        co_await projects->releaseProjectSessionIfUnused(std::move(*projectID), stop);
    }
    if (router)
        connections->removeGitHubConnected(connectionID, id);
}

} // namespace

Task<> RequestRouter::unsubscribe(AppServerSubscriptionID subscriptionID, ConnectionID connectionID, std::stop_token stop)
{
    return unsubscribeOn(QPointer<RequestRouter>(this), &m_connections, &m_simulator.sessions, &m_projects, std::move(subscriptionID),
        connectionID, std::move(stop));
}

} // namespace vorlix
