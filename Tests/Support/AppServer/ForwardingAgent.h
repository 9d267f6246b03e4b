#pragma once

#include "AI/Agent/AgentConnection.h"

#include <memory>
#include <utility>

namespace vorlix::test {

// A conversation's agent as the server's environment makes it, every call passed on to it: a
// test's stand-in derives from this and changes only the capability it stands in for.
class ForwardingAgent : public AgentConnection {
public:
    explicit ForwardingAgent(std::shared_ptr<AgentConnection> agent) : m_agent(std::move(agent)) { }

    Task<> run(OutputHandler onOutput, std::stop_token stop) override { return m_agent->run(std::move(onOutput), std::move(stop)); }
    void send(std::vector<ContentPart> message) override { m_agent->send(std::move(message)); }
    void requestStop() override { m_agent->requestStop(); }
    void forceStop() override { m_agent->forceStop(); }
    std::vector<AgentParseResult> interpretOutput(std::string_view line, const PermissionPolicy& policy) override
    {
        return m_agent->interpretOutput(line, policy);
    }
    std::optional<TurnResult> latestTurnResult() const override { return m_agent->latestTurnResult(); }
    ConversationIdentity* conversationIdentity() override { return m_agent->conversationIdentity(); }
    PermissionAnswers* permissionAnswers() override { return m_agent->permissionAnswers(); }
    const StoredTranscripts* storedTranscripts() const override { return std::as_const(*m_agent).storedTranscripts(); }
    AgentConnection::ForkedQuery* forkedQuery() override { return m_agent->forkedQuery(); }

protected:
    AgentConnection& forwarded() const { return *m_agent; }

private:
    std::shared_ptr<AgentConnection> m_agent;
};

} // namespace vorlix::test
