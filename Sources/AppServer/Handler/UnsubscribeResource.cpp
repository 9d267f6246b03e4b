// "unsubscribeResource": the identifier leaves the connection's stream and every table that
// holds it, in table order; each project-bound subscription lets go of its project's session
// as it goes, so the session closes with the last subscription of any connection that needs
// it. Nothing is answered or logged, whether the identifier was known or not.
#include "AppServer/Handler/RequestRouter.h"

#include "AppServer/Connection/AppServerConnections.h"
#include "AppServer/Server/AppServer.h"
#include "AppServer/Simulator/SimulatorSessions.h"

namespace vorlix {

namespace {

using Kind = AppServerConnections::ProjectBoundKind;

// In the order of the connection's tables; the simulator's comes after them.
constexpr Kind sessionKinds[] = { Kind::fileText, Kind::fileData, Kind::restoreTimeline, Kind::projectContent, Kind::transcript };

// Every step looks the connection up anew: the releases let other work run, its closing too.
// The connections and the simulator sessions are the server's, reached only while it is there.
Task<> unsubscribeOn(QPointer<AppServer> server, AppServerConnections* connections, SimulatorSessions* simulator,
    AppServerSubscriptionID id, AppServer::ConnectionID connectionID, std::stop_token stop)
{
    connections->removeFromStream(connectionID, id);
    connections->removeIcon(connectionID, id);
    connections->removeProjectList(connectionID, id);
    for (const Kind kind : sessionKinds) {
        if (!server)
            co_return;
        if (auto projectID = connections->removeProjectBound(connectionID, id, kind))
            co_await server->releaseProjectSessionIfUnused(std::move(*projectID), stop);
    }
    if (!server)
        co_return;
    if (auto projectID = connections->removeProjectBound(connectionID, id, Kind::simulator)) {
        co_await simulator->port().removeSimulatorSubscriber(*projectID, stop);
        if (!server)
            co_return;
        co_await server->releaseProjectSessionIfUnused(std::move(*projectID), stop);
    }
    if (server)
        connections->removeGitHubConnected(connectionID, id);
}

} // namespace

Task<> RequestRouter::unsubscribe(AppServerSubscriptionID subscriptionID, ConnectionID connectionID, std::stop_token stop)
{
    return unsubscribeOn(
        QPointer<AppServer>(&m_server), &m_connections, &m_simulator.sessions, std::move(subscriptionID), connectionID, std::move(stop));
}

} // namespace vorlix
