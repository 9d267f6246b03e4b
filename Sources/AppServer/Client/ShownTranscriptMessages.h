#pragma once

#include "AppServer/Subscriptions/Subscription.h"
#include "AppServer/Subscriptions/TranscriptSubscription.h"
#include "Client/Records/AgentProject.h"
#include "Client/Records/Message.h"
#include "Client/Records/ProjectReference.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace vorlix {

// The messages a project's transcript view shows, as client messages, per project. The view
// asks on every render: the transcript's part is converted again only after its subscription
// changed, the pending message only after its text or its turn's end did, so that a render
// costs one copy of the list. Main thread only.
class ShownTranscriptMessages {
public:
    using TranscriptRef = std::shared_ptr<Subscription<TranscriptSubscription>>;
    struct Pending {
        std::string text;
        bool endTurn = false;
        bool operator==(const Pending&) const = default;
    };

    // The live transcript's messages when `showsTranscript`, then the pending message.
    std::vector<Message> messages(const AgentProject::ID& projectID, const TranscriptRef& transcript, bool showsTranscript,
        const std::optional<Pending>& pending, const ProjectReference& reference);
    void forget(const AgentProject::ID& projectID) { m_entries.erase(projectID); }

private:
    struct Entry {
        // Held weakly: a view's reads must not keep a closed transcript alive.
        std::weak_ptr<Subscription<TranscriptSubscription>> transcript;
        std::uint64_t generation = 0;
        bool showsTranscript = false;
        std::vector<Message> converted;
        std::optional<Pending> pending;
        std::optional<Message> pendingMessage;
    };
    std::unordered_map<AgentProject::ID, Entry> m_entries;
};

} // namespace vorlix
