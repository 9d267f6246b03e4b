#pragma once

#include "AI/Agent/AgentParseResult.h"
#include "AI/Agent/ContentPart.h"
#include "AI/Agent/ToolPermissionRequest.h"
#include "AI/Model/StoredConversationLoadResult.h"
#include "AI/Model/TurnResult.h"
#include "Base/Async/Task.h"
#include "Base/Core/Date.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace vorlix {

// One agent program driven for one session, whichever program it is. Failures of run arrive as
// AgentError. Every operation but run, interpretOutput and latestTurnResult may be called while
// run is under way; those two are called by the one consumer of the run's lines, in order.
//
// The connection reads its agent's output into the results every agent shares and answers its
// agent's own protocol (acknowledgements, permission requests) itself, so whoever drives it
// never learns which program it is. What only some agents can do is asked for, not assumed:
// each optional capability is an interface of its own that the connection hands out, or null
// when the agent has none.
class AgentConnection {
public:
    // Each line the agent prints, without its terminator, in order.
    using OutputHandler = std::function<void(std::string line)>;

    // What becomes of a permission request of the agent.
    enum class PermissionDecision {
        // Granted on the spot with the tool's own input.
        allow,
        // Handed over as a ControlRequest result; the agent waits until it is answered through
        // PermissionAnswers.
        askUser,
    };
    // The caller's rule for the agent's permission requests.
    using PermissionPolicy = std::function<PermissionDecision(const ToolPermissionRequest&)>;

    // The stored conversation a run continues.
    class ConversationIdentity {
    public:
        // Takes effect at the next run.
        virtual void updateConversationID(std::string conversationID) = 0;
        virtual std::optional<std::string> conversationID() const = 0;

    protected:
        ~ConversationIdentity() = default;
    };

    // Answers to the permission requests the policy handed over. Each request is answered once.
    class PermissionAnswers {
    public:
        // Grants the request with the tool's own input.
        virtual void allow(const ToolPermissionRequest& request) = 0;
        // Grants a question with the user's answers (question → answer) put into its input.
        virtual void answer(const ToolPermissionRequest& request, const std::map<std::string, std::string>& answers) = 0;
        // Refuses the request; the agent hears the reason.
        virtual void deny(const ToolPermissionRequest& request, std::string reason) = 0;

    protected:
        ~PermissionAnswers() = default;
    };

    // The conversations the agent keeps on disk for the project it works in, read back. Reads
    // files and blocks: call these off the main thread. They only read what the connection was
    // made with, so any thread may call them, also while a run is under way.
    class StoredTranscripts {
    public:
        // One conversation of the project as a list shows it: when it began and when its last
        // message came, each as its file says (nothing where it does not), and when the file
        // itself was last written, which tells apart two conversations begun at one instant.
        struct ConversationSummary {
            std::string conversationID;
            std::optional<Date> createdAt;
            std::optional<Date> lastMessageAt;
            std::optional<Date> fileWrittenAt {};
        };
        // What a restored transcript does to a file the agent already holds for it.
        enum class Existing { kept, replaced };

        // The file the agent keeps a conversation in; nothing when the identifier cannot name
        // one (it must be a single path component) or, where the file is searched for, none is there.
        virtual std::optional<std::filesystem::path> transcriptFile(const std::string& conversationID) const = 0;
        // The whole conversation; empty when its file is missing or unreadable.
        virtual StoredConversationLoadResult loadConversation(const std::string& conversationID) const = 0;
        // The last `turnLimit` turns, read from the end of the file. Nothing when this agent's
        // files can only be read whole: the caller loads the conversation and cuts it.
        virtual std::optional<StoredConversationTail> loadConversationTail(
            const std::string& conversationID, std::int64_t turnLimit) const = 0;
        // The agent writes a conversation's title into its transcript while a turn goes on, so
        // the stored file is where a title comes from.
        virtual bool recordsTitles() const = 0;
        // Every conversation the agent keeps for this project alone and a list shows (not the
        // agent's own side sessions), in no particular order; none where its files are not kept
        // per project.
        virtual std::vector<ConversationSummary> projectConversations() const = 0;
        // The identifiers of every conversation file the agent holds where it would look for one
        // of this project's, whether or not it is listed.
        virtual std::set<std::string> storedConversationIDs() const = 0;
        // Puts a conversation back where the agent reads it, from its transcript's bytes, with the
        // name and date it keeps beside it where it keeps any. False when the bytes or the
        // identifier name no file of this agent; a file kept stays as it is. Throws when writing
        // fails.
        virtual bool restoreConversation(
            const std::string& conversationID, const std::string& bytes, const std::string& name, Date updatedAt, Existing existing) const
            = 0;

    protected:
        ~StoredTranscripts() = default;
    };

    // A one-off question about a conversation, asked on a fork of it: the conversation itself
    // is left as it was. The commit title of a turn is asked this way.
    class ForkedQuery {
    public:
        // A query whose program is started before it is asked; dropped unasked, its program is
        // ended.
        class Prepared {
        public:
            virtual ~Prepared() = default;
            // What askOnFork answers for the prepared prompt, about the conversation as it stands
            // now. Asked once.
            virtual Task<std::optional<std::string>> ask(std::stop_token stop = {}) = 0;
        };

        // The answer's text; nothing for every failure and for a query that takes too long.
        virtual Task<std::optional<std::string>> askOnFork(std::string prompt, std::string conversationID, std::stop_token stop = {}) = 0;
        // The same query on a fork of the conversation, its program started now and asked later;
        // none where nothing can be started ahead, and then askOnFork asks as a whole.
        virtual std::unique_ptr<Prepared> prepareOnFork(std::string /*prompt*/, std::string /*conversationID*/) { return nullptr; }

    protected:
        ~ForkedQuery() = default;
    };

    virtual ~AgentConnection() = default;

    // Runs the agent until its output ends; a stop of ours is no failure.
    virtual Task<> run(OutputHandler onOutput, std::stop_token stop = {}) = 0;
    // Queues one user message.
    virtual void send(std::vector<ContentPart> message) = 0;
    // Lets the agent finish what it was sent, then ends its input.
    virtual void requestStop() = 0;
    // Ends the agent at once.
    virtual void forceStop() = 0;

    // One line the run printed, in order, as the results it means for the conversation (none,
    // one, or several that apply in this order). What the agent's own protocol asks is answered
    // here: acknowledgements always, a permission request as the policy decides; a request
    // answered here gives no result.
    virtual std::vector<AgentParseResult> interpretOutput(std::string_view line, const PermissionPolicy& policy) = 0;
    // The outcome of the latest turn the output reported.
    virtual std::optional<TurnResult> latestTurnResult() const = 0;

    virtual ConversationIdentity* conversationIdentity() { return nullptr; }
    virtual PermissionAnswers* permissionAnswers() { return nullptr; }
    virtual const StoredTranscripts* storedTranscripts() const { return nullptr; }
    virtual ForkedQuery* forkedQuery() { return nullptr; }
};

} // namespace vorlix
