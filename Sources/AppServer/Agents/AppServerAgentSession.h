#pragma once

#include "AI/Agent/AgentConnection.h"
#include "AI/Agent/ContentPart.h"
#include "AI/Agent/ToolPermissionRequest.h"
#include "AI/Model/AIMessage.h"
#include "AI/Model/AIModel.h"
#include "AI/Model/TurnResult.h"
#include "ProjectProtocol/Protocol/Conversation.h"
#include "AppServer/Agents/AgentInactivityMonitor.h"
#include "Base/Async/Clock.h"
#include "Base/Async/Event.h"
#include "Base/Async/Task.h"
#include "Service/Environment/AppInfo.h"
#include "Service/Records/AgentProject.h"

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace vorlix {

class PreparedTurnCommit;

// The runtime of one agent turn of one project (the turn runner's AgentSession): the agent's
// connection, the run that feeds the agent's lines to the server one at a time, the inactivity
// watch and the conversation as it stands. The connection reads the lines and answers its
// agent's protocol; the session only says how permission requests are decided. Lives on the main thread in the server's
// AgentSessionRegistry; a project has at most one, and the next turn gets a new one.
//
// The run and the watch are detached tasks that hold only what they captured (the connection,
// the line queue, the monitor, the callbacks), never the session: dropping the session stops
// nothing, and stopping is always explicit (requestStop, forceStop).
class AppServerAgentSession {
public:
    // The three callbacks of a run. onOutput gets each line in order, the next only after the
    // previous call has ended; onExit gets the run's failure (or none) after the last onOutput.
    using OnOutput = std::function<Task<>(std::string line)>;
    using OnExit = std::function<Task<>(std::exception_ptr error)>;
    using OnCheckpoint = AgentInactivityMonitor::Handler;

    // A detached task that ends only when asked to (or by itself).
    class RunningTask {
    public:
        void cancel() const { m_stop->request_stop(); }
        bool isFinished() const { return m_finished.isSet(); }
        // Waits for the end of the task; `stop` ends only this wait.
        Task<> finished(std::stop_token stop = {}) const { return m_finished.wait(std::move(stop)); }

    private:
        friend class AppServerAgentSession;
        std::shared_ptr<std::stop_source> m_stop = std::make_shared<std::stop_source>();
        Event m_finished;
    };

    // The silences after which the watch reports: 5, 10, 20, 40 and 80 minutes apart.
    static const std::vector<Clock::Duration>& inactivityCheckpoints();

    AppServerAgentSession(AgentProject::ID projectID, std::optional<Conversation::ID> conversationID, AIModel::Family modelFamily);

    const AgentProject::ID projectID;
    std::optional<Conversation::ID> conversationID;
    const AIModel::Family modelFamily;
    std::shared_ptr<AgentConnection> agent;
    std::optional<RunningTask> runTask;
    // The run forceStop cancelled: its program may still be ending, saving its conversation,
    // and the project's next turn waits for that (AgentSessionRegistry keeps it).
    std::optional<RunningTask> stoppedRun;
    std::optional<RunningTask> inactivityMonitorTask;
    std::vector<AIMessage> messages;
    std::optional<AppInfo> remoteAppInfo;
    std::optional<AIModel::Family> turnModel;
    std::map<std::string, ToolPermissionRequest> pendingPermissionRequests;
    // What the commit of this turn started ahead (its title query's program): it goes with the
    // session, or sooner when the turn ends without that commit.
    std::shared_ptr<PreparedTurnCommit> preparedCommit;

    // Stores the connection and starts its run; a session already running keeps its own
    // connection and run and this call changes nothing.
    void start(std::shared_ptr<AgentConnection> connection, OnOutput onOutput, OnExit onExit, OnCheckpoint onCheckpoint,
        Clock& clock = Clock::current());
    // Hands the parts to the agent; a failure of the connection reaches the caller. Nothing before start.
    void send(const std::vector<ContentPart>& parts);
    // One line of the run's output read by the connection, which answers what it may: a question
    // of the agent for the user is handed over, every other permission request is granted.
    std::vector<AgentParseResult> interpretOutput(std::string_view line);
    // The question's answers given to the agent; nothing without an agent that takes them.
    void answerQuestion(const ToolPermissionRequest& request, const std::map<std::string, std::string>& answers);
    std::optional<ToolPermissionRequest> removePendingPermissionRequest(const std::string& id);
    // Asks the agent to finish its work and end. The run goes on until it does: its lines still
    // reach onOutput and onExit still comes; only the inactivity watch stops at once.
    void requestStop();
    // Ends the agent now (sign-out, shutdown): the connection's force stop, both tasks
    // cancelled, the connection dropped.
    void forceStop();

    // The latest turn result the agent's output reported (kept when the agent is dropped).
    std::optional<TurnResult> latestTurnResult() const;

    void appendUserMessage(const std::vector<ContentPart>& parts);
    // Replaces the message with the same id, else appends it.
    void upsertMessage(AIMessage message);
    // Closes the turn on the last assistant message: it ends the turn and its open blocks stop
    // at one common time.
    void finishStreamingMessages();
    // Closes the turn on the last user message (a turn that produced no assistant message).
    void endTurnAtLastUserMessage();

private:
    std::optional<TurnResult> m_droppedAgentTurnResult;
};

} // namespace vorlix
