#include "AI/Agent/AgentHandle.h"

namespace vorlix {

namespace {

// The run keeps its connection alive in the coroutine's own frame, not in the closure that
// started it, which the caller may drop while the run goes on.
Task<> runShared(std::shared_ptr<AgentConnection> connection, AgentConnection::OutputHandler onOutput, std::stop_token stop)
{
    co_await connection->run(std::move(onOutput), stop);
}

} // namespace

AgentHandle AgentHandle::make(std::shared_ptr<AgentConnection> connection)
{
    return AgentHandle {
        .run = [connection](
                   OutputHandler onOutput, std::stop_token stop) { return runShared(connection, std::move(onOutput), std::move(stop)); },
        .send = [connection](std::vector<ContentPart> message) { connection->send(std::move(message)); },
        .forceStop = [connection] { connection->forceStop(); },
        .requestStop = [connection] { connection->requestStop(); },
        .updateConversationID =
            [connection](std::string conversationID) {
                if (auto* identity = connection->conversationIdentity())
                    identity->updateConversationID(std::move(conversationID));
            },
        .sendRawData =
            [connection](std::string bytes) {
                if (auto* input = connection->rawDataInput())
                    input->sendRawData(std::move(bytes));
            },
    };
}

} // namespace vorlix
