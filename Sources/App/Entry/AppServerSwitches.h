#pragma once

#include "ProjectClient/Controller/ProjectServerSwitches.h"

#include <QPointer>

namespace vorlix {

class AppServer;

// The switches of the in-process project server, held weakly.
class AppServerSwitches : public ProjectServerSwitches {
public:
    explicit AppServerSwitches(AppServer& server);

    void stopLocalNetworkListener() override;
    void startRelayHostUnderHostName() override;
    void stopRelayHost() override;
    void broadcastGitHubConnected(bool isConnected) override;

private:
    QPointer<AppServer> m_server;
};

} // namespace vorlix
