#include "AppServer/Agents/AppServerAgentSession.h"

#include "Base/Async/BatchQueue.h"
#include "Base/Async/Detach.h"
#include "Base/Core/Error.h"

#include <chrono>
#include <utility>

namespace vorlix {

namespace {

// The agent's lines between its output path (any thread) and the one consumer that hands them
// to the server. Unbounded and never dropping; the consumer takes everything queued at once, so
// a burst of output costs one lock per line and one wake-up in all.
using LineQueue = BatchQueue<std::string>;

const Logger& sessionLogger()
{
    static const Logger logger("VorlixAppServer", "AppServer");
    return logger;
}

// Sets the event however the coroutine that holds it ends.
struct SetOnExit {
    Event event;
    ~SetOnExit() { event.set(); }
};

Task<> watchInactivity(std::shared_ptr<AgentInactivityMonitor> monitor, AppServerAgentSession::OnCheckpoint onCheckpoint,
    std::shared_ptr<std::stop_source> stop, Event finished)
{
    SetOnExit guard { std::move(finished) };
    co_await monitor->run(std::move(onCheckpoint), stop->get_token());
}

// Hands the lines over one at a time: the next waits for the callback of the one before.
//
// Activity is noted once per batch taken, not per line: a batch is what the agent printed since
// the last take, all of it by the moment of the take, and the watch counts minutes. Reading the
// clock for every line was a quarter of the cost of a line.
Task<> deliverLines(std::shared_ptr<LineQueue> lines, std::shared_ptr<AgentInactivityMonitor> monitor,
    AppServerAgentSession::OnOutput onOutput, Event delivered)
{
    SetOnExit guard { std::move(delivered) };
    for (;;) {
        auto batch = co_await lines->nextBatch();
        if (!batch)
            co_return;
        monitor->recordActivity();
        for (auto& line : *batch) {
            try {
                co_await onOutput(std::move(line));
            } catch (...) {
                logDetachedFailure(sessionLogger(), "agent output handler", std::current_exception());
            }
        }
        lines->recycle(std::move(*batch));
    }
}

Task<> runAgent(std::shared_ptr<AgentConnection> agent, std::shared_ptr<LineQueue> lines, AppServerAgentSession::RunningTask monitorTask,
    Event delivered, AppServerAgentSession::OnExit onExit, std::shared_ptr<std::stop_source> stop, Event finished)
{
    SetOnExit guard { std::move(finished) };
    // The sink never waits for the server: it only queues the line, moved once from what the
    // handler was given.
    AgentConnection::OutputHandler sink = [lines](std::string&& line) { lines->push(std::move(line)); };
    std::exception_ptr failure;
    try {
        co_await agent->run(std::move(sink), stop->get_token());
    } catch (...) {
        failure = std::current_exception();
    }
    monitorTask.cancel();
    lines->finish();
    // Every line the agent printed goes through onOutput before the exit is told.
    co_await delivered.wait();
    try {
        co_await onExit(failure);
    } catch (...) {
        logDetachedFailure(sessionLogger(), "agent exit handler", std::current_exception());
    }
}

} // namespace

const std::vector<Clock::Duration>& AppServerAgentSession::inactivityCheckpoints()
{
    using std::chrono::minutes;
    static const std::vector<Clock::Duration> checkpoints { minutes(5), minutes(10), minutes(20), minutes(40), minutes(80) };
    return checkpoints;
}

AppServerAgentSession::AppServerAgentSession(AgentProject::ID id, std::optional<Conversation::ID> conversation, AIModel::Family family)
    : projectID(std::move(id))
    , conversationID(std::move(conversation))
    , modelFamily(family)
{
}

void AppServerAgentSession::start(
    std::shared_ptr<AgentConnection> connection, OnOutput onOutput, OnExit onExit, OnCheckpoint onCheckpoint, Clock& clock)
{
    if (runTask || !connection)
        return;
    agent = connection;
    auto lines = std::make_shared<LineQueue>();
    auto monitor = AgentInactivityMonitor::make(inactivityCheckpoints(), clock);
    Event delivered;
    detach(deliverLines(lines, monitor, std::move(onOutput), delivered), sessionLogger());

    RunningTask watch;
    detach(watchInactivity(std::move(monitor), std::move(onCheckpoint), watch.m_stop, watch.m_finished), sessionLogger());
    inactivityMonitorTask = watch;

    RunningTask run;
    detach(runAgent(std::move(connection), std::move(lines), std::move(watch), std::move(delivered), std::move(onExit), run.m_stop,
               run.m_finished),
        sessionLogger());
    runTask = std::move(run);
}

void AppServerAgentSession::send(const std::vector<ContentPart>& parts)
{
    if (agent)
        agent->send(parts);
}

std::vector<AgentParseResult> AppServerAgentSession::interpretOutput(std::string_view line)
{
    if (!agent)
        return {};
    // The agent waits for the user only where the user alone can answer; tools run unasked.
    static const AgentConnection::PermissionPolicy policy = [](const ToolPermissionRequest& request) {
        return request.isQuestion() ? AgentConnection::PermissionDecision::askUser : AgentConnection::PermissionDecision::allow;
    };
    return agent->interpretOutput(line, policy);
}

void AppServerAgentSession::answerQuestion(const ToolPermissionRequest& request, const std::map<std::string, std::string>& answers)
{
    if (auto* permissions = agent ? agent->permissionAnswers() : nullptr)
        permissions->answer(request, answers);
}

std::optional<ToolPermissionRequest> AppServerAgentSession::removePendingPermissionRequest(const std::string& id)
{
    auto found = pendingPermissionRequests.find(id);
    if (found == pendingPermissionRequests.end())
        return std::nullopt;
    auto request = std::move(found->second);
    pendingPermissionRequests.erase(found);
    return request;
}

void AppServerAgentSession::requestStop()
{
    pendingPermissionRequests.clear();
    if (agent)
        agent->requestStop();
    if (inactivityMonitorTask)
        inactivityMonitorTask->cancel();
    inactivityMonitorTask.reset();
    // Not cancelled: the run drains the agent's last lines and tells its exit.
    runTask.reset();
}

void AppServerAgentSession::forceStop()
{
    pendingPermissionRequests.clear();
    if (agent)
        agent->forceStop();
    if (inactivityMonitorTask)
        inactivityMonitorTask->cancel();
    if (runTask) {
        runTask->cancel();
        stoppedRun = runTask;
    }
    inactivityMonitorTask.reset();
    runTask.reset();
    if (agent)
        m_droppedAgentTurnResult = agent->latestTurnResult();
    agent.reset();
}

std::optional<TurnResult> AppServerAgentSession::latestTurnResult() const
{
    return agent ? agent->latestTurnResult() : m_droppedAgentTurnResult;
}

void AppServerAgentSession::appendUserMessage(const std::vector<ContentPart>& parts)
{
    messages.push_back(ContentPart::userMessage(parts));
}

void AppServerAgentSession::upsertMessage(AIMessage message)
{
    for (auto& existing : messages) {
        if (existing.id == message.id) {
            existing = std::move(message);
            return;
        }
    }
    messages.push_back(std::move(message));
}

void AppServerAgentSession::finishStreamingMessages()
{
    for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
        if (it->role != AIMessage::Role::assistant)
            continue;
        it->endTurn = true;
        const auto now = Clock::current().wallNow();
        for (auto& block : it->content)
            block.stopIfInProgress(now);
        return;
    }
}

void AppServerAgentSession::endTurnAtLastUserMessage()
{
    for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
        if (it->role == AIMessage::Role::user) {
            it->endTurn = true;
            return;
        }
    }
}

} // namespace vorlix
