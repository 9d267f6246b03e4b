#pragma once

namespace vorlix {

// What the windows switch on the project server of this process: its hosting for other
// machines, and what it tells its clients of the user's GitHub account. The application gives
// one per server; it holds the server weakly, so that each switch does nothing once the server
// is gone. Main thread.
class ProjectServerSwitches {
public:
    virtual ~ProjectServerSwitches() = default;

    // Serving on the local network (Bonjour) ends.
    virtual void stopLocalNetworkListener() = 0;
    // Serving through the relay starts under this machine's host name, or ends.
    virtual void startRelayHostUnderHostName() = 0;
    virtual void stopRelayHost() = 0;
    // Tells every client whether a GitHub account is linked.
    virtual void broadcastGitHubConnected(bool isConnected) = 0;
};

} // namespace vorlix
