#pragma once

#include "AI/Agent/AgentConnection.h"
#include "AI/Agent/AgentParameters.h"
#include "AppServer/Agents/AppServerEnvironment.h"
#include "Support/AppServer/ForwardingAgent.h"

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>

namespace vorlix::test {

// A conversation's agent as the server's environment makes it, with its question on a fork (a
// commit's title) answered by the test: the answer is given what the agent was made with. Every
// other capability is the agent's own, so what it stored reads as it would. Nothing is started
// ahead of the commit that asks: the query is asked as a whole.
class TitleAnsweringAgent final : public ForwardingAgent, public AgentConnection::ForkedQuery {
public:
    // None answers through the agent's own fork.
    using Answer = std::function<Task<std::optional<std::string>>(const AgentParameters& parameters, std::stop_token stop)>;
    using Make = std::function<std::shared_ptr<AgentConnection>(AgentParameters parameters)>;

    TitleAnsweringAgent(std::shared_ptr<AgentConnection> agent, AgentParameters parameters, Answer answer)
        : ForwardingAgent(std::move(agent))
        , m_parameters(std::move(parameters))
        , m_answer(std::move(answer))
    { }

    // What the environment's conversation agents become: `make`'s, their titles answered by
    // `answer` (or by their own fork when it is empty).
    static Make wrapping(Make make, Answer answer = {})
    {
        return [make = std::move(make), answer = std::move(answer)](AgentParameters parameters) -> std::shared_ptr<AgentConnection> {
            auto agent = make(parameters);
            if (!agent)
                return nullptr;
            return std::make_shared<TitleAnsweringAgent>(std::move(agent), std::move(parameters), answer);
        };
    }
    // The environment with its conversation agents' titles answered by `answer`.
    static AppServerEnvironment answering(AppServerEnvironment environment, Answer answer)
    {
        environment.conversationAgent = wrapping(std::move(environment.conversationAgent), std::move(answer));
        return environment;
    }

    AgentConnection::ForkedQuery* forkedQuery() override { return m_answer || forwarded().forkedQuery() ? this : nullptr; }

    Task<std::optional<std::string>> askOnFork(std::string prompt, std::string conversationID, std::stop_token stop) override
    {
        if (m_answer)
            return m_answer(m_parameters, std::move(stop));
        return forwarded().forkedQuery()->askOnFork(std::move(prompt), std::move(conversationID), std::move(stop));
    }

private:
    AgentParameters m_parameters;
    Answer m_answer;
};

} // namespace vorlix::test
