#pragma once

#include "ProjectProtocol/Subscriptions/Subscription.h"
#include "ProjectProtocol/Subscriptions/TranscriptSubscription.h"
#include "Service/Records/AgentProject.h"
#include "Service/Records/Message.h"
#include "Service/Records/ProjectReference.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace vorlix {

// The messages a project's transcript view shows, as client messages, per project. The view
// asks on every render, and a long transcript changes one message at a time (a streamed
// answer, a sent prompt): each message is converted again only when the transcript wrote it
// anew, the pending message only after its text or its turn's end changed. A message that
// stays keeps its object, so readers can tell what changed by identity. Main thread only.
class ShownTranscriptMessages {
public:
    using TranscriptRef = std::shared_ptr<Subscription<TranscriptSubscription>>;
    using Messages = std::vector<std::shared_ptr<const Message>>;
    struct Pending {
        std::string text;
        bool endTurn = false;
        bool operator==(const Pending&) const = default;
    };

    // The live transcript's messages when `showsTranscript`, then the pending message. The list
    // is kept between calls and changed where its messages did, so a long transcript is not
    // copied on every render; valid until the next call for any project.
    const Messages& messages(const AgentProject::ID& projectID, const TranscriptRef& transcript, bool showsTranscript,
        const std::optional<Pending>& pending, const ProjectReference& reference);
    void forget(const AgentProject::ID& projectID) { m_entries.erase(projectID); }

private:
    struct Converted {
        std::uint64_t revision = 0;
        std::shared_ptr<const Message> message;
    };
    struct Entry {
        // Held weakly: a view's reads must not keep a closed transcript alive.
        std::weak_ptr<Subscription<TranscriptSubscription>> transcript;
        std::uint64_t generation = 0;
        bool showsTranscript = false;
        std::optional<ProjectReference> reference;
        std::vector<Converted> converted;
        std::optional<Pending> pending;
        std::shared_ptr<const Message> pendingMessage;
        // The converted messages, then the pending one.
        Messages shown;
    };
    // The first place whose message was converted anew, or the number of messages when none was.
    static std::size_t convert(Entry& entry, const TranscriptMessageList& source, const ProjectReference& reference);

    std::unordered_map<AgentProject::ID, Entry> m_entries;
};

} // namespace vorlix
