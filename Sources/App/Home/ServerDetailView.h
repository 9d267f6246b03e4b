#pragma once

#include "ProjectClient/Connection/RemoteAppClient.h"
#include "Base/Async/Task.h"
#include "Service/Environment/AppInfo.h"
#include "Service/Records/ServerIdentity.h"
#include "Service/Relay/RelayWire.h"
#include "Service/Session/VorlixClient.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vorlix {

class AgentProjectController;
class TaskHandle;

// The detail of a machine found through the relay: "Connecting to …" while the encrypted
// connection to its project server is made, then that machine's projects in the ordinary
// project list, or "Connection Failed" with the error and "Retry". The controller made for a
// machine is registered for the rest of the process, so coming back to it shows its projects at
// once and never connects again; the view holds it only while it exists. Main thread.
class ServerDetailView : public QWidget {
public:
    // One connection attempt: a client of the machine's project server, or a failure.
    using Connect = std::function<Task<std::shared_ptr<RemoteAppClient>>(std::stop_token)>;
    // The project list over a controller.
    using MakeList = std::function<std::unique_ptr<QWidget>(std::shared_ptr<AgentProjectController>)>;
    enum class Shown { connecting, connected, failed };

    ServerDetailView(std::string taskID, ServerIdentity identity, std::string serverName, Connect connect, MakeList makeList,
        QWidget* parent = nullptr);
    ~ServerDetailView() override;

    // The action that connects to `host` through the relay of this environment with the
    // session's token: the relay connection, the key exchange over it, and a client that greets
    // the host as this machine (its host name, or "Mac"). Without `appInfo` every attempt fails
    // with AppInfo::MissingBundleInfo.
    static Connect connectThroughRelay(RelayHost host, VorlixClientEnvironment environment, std::string token,
        std::optional<AppInfo> appInfo = AppInfo::fromBundle(BundleInfo::main()));

    // The identity of the running attempt: the task's id, "-" and the retry count.
    QString taskIdentity() const;
    Shown shown() const { return m_shown; }
    const std::shared_ptr<AgentProjectController>& controller() const { return m_controller; }
    void retry();

private:
    static Task<> maintainConnection(QPointer<ServerDetailView> view, ServerIdentity identity, Connect connect, std::stop_token stop);
    void showState(Shown shown, QString error = {});

    std::string m_taskID;
    ServerIdentity m_identity;
    std::string m_serverName;
    Connect m_connect;
    MakeList m_makeList;
    std::shared_ptr<AgentProjectController> m_controller;
    int m_retryToken = 0;
    Shown m_shown = Shown::connecting;
    QPointer<QWidget> m_content;
    std::unique_ptr<TaskHandle> m_task;
};

} // namespace vorlix
