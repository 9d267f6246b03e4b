#pragma once

#include "AI/InApp/AICoder.h"
#include "AI/Model/AIModel.h"
#include "AI/Model/AIUsage.h"
#include "Base/Async/Task.h"
#include "Service/Classic/Commit.h"
#include "Service/Records/ContentBlockParam.h"
#include "Service/Records/Message.h"
#include "Service/Session/SessionLifetime.h"
#include "Service/Session/SessionSpeculativeChanges.h"
#include "Service/Session/SessionStorage.h"
#include "Service/Session/VorlixClient.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <stop_token>
#include <utility>
#include <vector>

namespace vorlix {

class EditorSocketConnection;

// Sends the messages of classic projects to the in-process agent it owns and writes each turn
// into the store held at that moment (given as a function at construction); the conversation
// the agent hears is read through the pending changes. Main thread only.
class SessionMessageSender {
public:
    SessionMessageSender(VorlixClient& client, std::function<SessionStorage&()> store, const SessionSpeculativeChanges& speculativeChanges);
    ~SessionMessageSender();
    SessionMessageSender(const SessionMessageSender&) = delete;
    SessionMessageSender& operator=(const SessionMessageSender&) = delete;

    // Told, on the main thread, what a running send is doing: a short progress line, or none.
    using StatusCallback = std::function<void(std::optional<std::string> status)>;

    AICoder& aiCoder() const { return *m_aiCoder; }

    // What the session's operation of the same name does.
    Task<std::pair<Message::ID, AIUsage>> sendMessage(ClassicProject::ID projectID, std::vector<ContentBlockParam> content,
        AISnapshotContent snapshot, AIInstructions instructions, bool startsNewConversation, Commit::ID commitID,
        EditorSocketConnection* connection, AIModel model, StatusCallback onStatus = {}, std::stop_token stop = {});
    void stopMessage(const ClassicProject::ID& projectID);

private:
    VorlixClient& m_client;
    std::function<SessionStorage&()> m_store;
    const SessionSpeculativeChanges& m_speculativeChanges;
    std::unique_ptr<AICoder> m_aiCoder;
    SessionLifetime m_lifetime;
};

} // namespace vorlix
