#pragma once

#include "AppServer/Records/AppServerConnectionID.h"
#include "ProjectProtocol/Protocol/AppServerSubscriptionID.h"
#include "Base/Async/Event.h"
#include "Base/Async/Task.h"
#include "Base/Core/Data.h"
#include "Base/Core/UUID.h"
#include "Service/Records/AgentProject.h"
#include "Service/Records/AppIcon.h"

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <optional>
#include <stop_token>
#include <unordered_map>

namespace vorlix {

class AppServerConnections;

// The project icons clients subscribe to (AppServer's icons): the icon of each project as the
// server last learned it, and one stream per icon subscription that sends it as metadata and
// chunks of at most chunkSize bytes. A change of the icon restarts every stream of the project
// from its metadata. Main thread only, owned by the server.
class IconStreams : public QObject {
public:
    using ConnectionID = AppServerConnectionID;

    static constexpr std::int64_t chunkSize = 65536;

    explicit IconStreams(AppServerConnections& connections);
    ~IconStreams() override;

    const AppIcon* cachedIcon(const AgentProject::ID& projectID) const;
    // Stores the icon (or drops it) and restarts the project's streams when it changed.
    void setCachedIcon(const AgentProject::ID& projectID, std::optional<AppIcon> icon);
    // Forgets the project's icon without telling its streams (the project is gone).
    void removeProject(const AgentProject::ID& projectID);
    // Ends the subscription's send under way and starts a new one, which sends after the caller
    // has returned to the event loop.
    void restartIconSend(
        const ConnectionID& connectionID, const AppServerSubscriptionID& subscriptionID, const AgentProject::ID& projectID);
    void iconDidChange(const AgentProject::ID& projectID);
    // PNG bytes as HEIC; nothing where no HEIC encoder is available (then PNG is sent).
    static std::optional<Data> compressedIconData(const Data& imageData);

private:
    // The icon transfers, run by the task restartIconSend starts.
    void sendIcon(const ConnectionID& connectionID, const AppServerSubscriptionID& subscriptionID, const AgentProject::ID& projectID,
        std::stop_token stop);
    void iconSendDidFinish(const ConnectionID& connectionID, const AppServerSubscriptionID& subscriptionID, const UUID& generation);
    static Task<> runIconSend(QPointer<IconStreams> streams, Event started, ConnectionID connectionID,
        AppServerSubscriptionID subscriptionID, AgentProject::ID projectID, UUID generation, std::stop_token stop);

    AppServerConnections& m_connections;
    std::unordered_map<AgentProject::ID, AppIcon> m_cachedIcons;
};

} // namespace vorlix
