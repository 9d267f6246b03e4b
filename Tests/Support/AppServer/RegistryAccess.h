#pragma once

#include "AppServer/Connection/AppServerConnections.h"
#include "AppServer/FanOut/FanOut.h"
#include "AppServer/Handler/RequestRouter.h"
#include "AppServer/Projects/ProjectFiles.h"
#include "AppServer/Server/AppServer.h"
#include "AppServer/Metadata/MetadataSync.h"
#include "AppServer/Registry/ProjectRegistry.h"
#include "AppServer/Registry/ProjectSessions.h"
#include "AppServer/Simulator/SimulatorSessions.h"
#include "AppServer/Tools/ProjectBuildDescriber.h"
#include "AppServer/Turns/TurnRunner.h"
#include "AppServer/Server/AgentProvisioning.h"

namespace vorlix {

class TurnRunner;

// The server's registry as the server itself holds it, for what a test does behind the
// server's back: dropping records while an operation waits.
struct AppServerTestAccess {
    static ProjectRegistry& registry(AppServer& server) { return *server.m_projectRegistry; }
    // The client connections and the running turns, which tests read and steer directly.
    static AppServerConnections& connections(AppServer& server) { return *server.m_connections; }
    static AgentSessionRegistry& agentSessions(AppServer& server) { return *server.m_agentSessions; }
    static const AppServerConnections& connections(const AppServer& server) { return *server.m_connections; }
    static const AgentSessionRegistry& agentSessions(const AppServer& server) { return *server.m_agentSessions; }
    // The turn runner, for what a test asks of a turn directly (TurnRunnerAccess.h).
    static TurnRunner& turnRunner(AppServer& server);
    // The request router, which a test's own request handler passes requests on to.
    static RequestRouter& requestRouter(AppServer& server) { return *server.m_requestRouter; }
    // The services a test asks directly: the fan-out to the clients and the project files (and
    // their reminders).
    static FanOut& fanOut(AppServer& server) { return *server.m_fanOut; }
    static ProjectFiles& projectFiles(AppServer& server) { return *server.m_projectFiles; }
    // The simulator sessions, which a test asks directly; what it sees or replaces of what reaches
    // them it puts in front of them through the server's environment (SimulatorOperationsFake.h).
    static SimulatorSessions& simulatorSessions(AppServer& server) { return *server.m_simulatorSessions; }
    // The build description the tool catalog hands out.
    static ProjectBuildDescriber& buildDescriber(AppServer& server) { return *server.m_buildDescriber; }
    // What the server's agents are given of the user's MCP servers when nothing else is set:
    // the service's list.
    static Task<std::vector<ResolvedUserMCPServer>> serviceMCPServers(AppServer& server, std::stop_token stop)
    {
        return AgentProvisioning::fetchMCPServers(server.m_session, server.m_logger, std::move(stop));
    }
    static AppServerEnvironment& environment(AppServer& server) { return server.m_environment; }
};

namespace test {

inline ProjectRegistry& registry(AppServer& server)
{
    return AppServerTestAccess::registry(server);
}

// The sessions of the server's projects in use and their git chains, for what a test does behind
// the server's back: taking the sessions at teardown, waiting on a project's git chain.
inline ProjectSessions& projectSessions(AppServer& server)
{
    return server.projectSessions();
}

inline AppServerConnections& connections(AppServer& server)
{
    return AppServerTestAccess::connections(server);
}

inline AgentSessionRegistry& agentSessions(AppServer& server)
{
    return AppServerTestAccess::agentSessions(server);
}

inline const AppServerConnections& connections(const AppServer& server)
{
    return AppServerTestAccess::connections(server);
}

inline const AgentSessionRegistry& agentSessions(const AppServer& server)
{
    return AppServerTestAccess::agentSessions(server);
}


inline SimulatorSessions& simulatorSessions(AppServer& server)
{
    return AppServerTestAccess::simulatorSessions(server);
}

// The simulator sessions' operations as clients' requests and closing connections reach them,
// through whatever the server's environment put in front of them.
inline SimulatorOperations& simulatorOperations(AppServer& server)
{
    return AppServerTestAccess::simulatorSessions(server).operations();
}

inline ProjectBuildDescriber& buildDescriber(AppServer& server)
{
    return AppServerTestAccess::buildDescriber(server);
}

} // namespace test

} // namespace vorlix
