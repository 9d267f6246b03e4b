#pragma once

#include "AppServer/Connection/FairEventStream.h"
#include "ProjectProtocol/Protocol/AppServerHello.h"
#include "ProjectProtocol/Subscriptions/FileSubscriptions.h"
#include "ProjectProtocol/Subscriptions/ProjectContentSubscription.h"
#include "ProjectProtocol/Subscriptions/RestoreTimelineSubscription.h"
#include "ProjectProtocol/Subscriptions/SimulatorSubscription.h"
#include "ProjectProtocol/Subscriptions/TranscriptSubscription.h"
#include "Base/Async/SerialChain.h"
#include "Base/Async/TaskHandle.h"
#include "Base/Core/Date.h"
#include "Base/Core/UUID.h"
#include "Base/JSON/JSONCoding.h"
#include "Service/Records/AgentProject.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace vorlix {

// What the server keeps of one client connection while it is open (AppServer::ConnectionState).
// Each kind of subscription that outlives its first message has a table of its own, keyed by the
// client's identifier; one identifier may appear in several tables when the client used it for
// several kinds.
struct AppServerConnectionState {
    // Every identifier a subscription request registered, whatever its kind, with the size of
    // the parameters it carried, which the caps count.
    struct Registration {
        std::size_t parameterBytes = 0;
    };

    // A client holds one subscription per project its grid shows (the icons), a few per open
    // project and one per open file: a few thousand at the very most. More would only be a
    // peer making the server hold and match whatever it asks.
    static constexpr std::size_t maximumSubscriptions = 8192;
    // Parameters name a project, a file, a conversation: tens of bytes each, so this is far
    // above what the largest real set of subscriptions holds.
    static constexpr std::size_t maximumParameterBytes = std::size_t(4) << 20;
    // Refused subscriptions whose refusal waits in the queue or was sent, each holding a place
    // there until the client lets it go; past this many, refusals are only logged.
    static constexpr std::size_t maximumRefusedSubscriptions = 64;

    std::unordered_map<AppServerSubscriptionID, Registration> subscriptions {};
    std::size_t subscriptionParameterBytes = 0;
    std::unordered_set<AppServerSubscriptionID> refusedSubscriptions {};
    // Project-icon subscriptions with the transfer that sends the icon in chunks while one
    // runs, so that closing the connection ends it.
    struct IconSubscriptionState {
        AgentProject::ID projectID;
        bool preferCompressed = false;
        std::optional<TaskHandle> sendTask {};
        // Tells a finished or superseded transfer from the current one.
        std::optional<UUID> sendGeneration {};
    };
    std::unordered_map<AppServerSubscriptionID, IconSubscriptionState> iconSubscriptions {};
    std::unordered_set<AppServerSubscriptionID> projectListSubscriptionIDs {};
    std::unordered_map<AppServerSubscriptionID, FileTextSubscription> fileTextSubscriptions {};
    std::unordered_map<AppServerSubscriptionID, FileDataSubscription> fileDataSubscriptions {};
    std::unordered_map<AppServerSubscriptionID, RestoreTimelineSubscription> restoreTimelineSubscriptions {};
    std::unordered_map<AppServerSubscriptionID, ProjectContentSubscription> projectContentSubscriptions {};
    std::unordered_map<AppServerSubscriptionID, TranscriptSubscription> transcriptSubscriptions {};
    std::unordered_map<AppServerSubscriptionID, SimulatorSubscription> simulatorSubscriptions {};
    std::unordered_set<AppServerSubscriptionID> gitHubConnectedSubscriptionIDs {};
    // Shared with a consumer waiting on it, which may outlive the state.
    std::shared_ptr<FairEventStream> stream = std::make_shared<FairEventStream>();
    Date connectedAt {};
    AppServerConnectionSource source = AppServerConnectionSource::Local {};
    // Each request waits for the one before it, whatever its outcome.
    SerialChain pendingTaskChain {};
};

} // namespace vorlix
