#pragma once

#include "AI/Agent/AgentParameters.h"
#include "AI/ClaudeCode/ClaudeOutputParser.h"
#include "Base/Async/Task.h"
#include "Support/Agents/AgentPrograms.h"
#include "Support/Agents/AgentUnderTest.h"
#include "Support/HttpMessages.h"

#include <functional>
#include <memory>

namespace vorlix::test {

// Keeps a turn the way the project server does: the user's prompt first, then each parsed
// message put in place of the earlier one with its id, or added after the rest. Both drivers'
// parsers give the same results, so one recorder serves both.
class TurnRecorder {
public:
    using Result = ClaudeOutputParser::ParseResult;

    explicit TurnRecorder(const std::string& prompt);

    void record(std::string line, const Result& result);
    void addPrompt(AgentUnderTest::PermissionPrompt prompt) { m_turn.prompts.push_back(std::move(prompt)); }
    // The turn is over for the program: it reported the end or a failure.
    static bool endsTurn(const Result& result) { return result.is<Result::TurnComplete>() || result.is<Result::Error>(); }

    AgentUnderTest::Turn turn() const { return m_turn; }

private:
    void upsert(AIMessage message);

    AgentUnderTest::Turn m_turn;
};

// A turn's control made of the driver's two operations.
class DriverControl final : public AgentUnderTest::TurnControl {
public:
    DriverControl(std::function<void()> interrupt, std::function<void()> forceStop)
        : m_interrupt(std::move(interrupt))
        , m_forceStop(std::move(forceStop))
    { }
    void interrupt() override { m_interrupt(); }
    void forceStop() override { m_forceStop(); }

private:
    std::function<void()> m_interrupt;
    std::function<void()> m_forceStop;
};

// The user's servers as the drivers take them, each behind its bearer token.
std::vector<ResolvedUserMCPServer> resolvedUserServers(const std::vector<AgentUnderTest::UserServer>& servers);
// Turns an answer that stays open after its first text into one whose connection is cut there.
void cutAfterFirstText(HttpResponse& response);

// Runs one turn of a driver's agent: each printed line goes through `parse` (which may answer
// the program), the result is recorded and shown to the test, and the end of the turn closes
// the agent's input.
template<class Agent>
Task<AgentUnderTest::Turn> recordTurn(std::shared_ptr<Agent> agent, std::shared_ptr<AgentUnderTest::TurnControl> control,
    AgentUnderTest::TurnEvents events, std::string prompt, std::function<TurnRecorder::Result(const std::string&, TurnRecorder&)> parse)
{
    auto recorder = std::make_shared<TurnRecorder>(prompt);
    auto onOutput = [agent, control, events, recorder, parse](std::string line) {
        const TurnRecorder::Result result = parse(line, *recorder);
        recorder->record(std::move(line), result);
        if (const auto* partial = result.as<TurnRecorder::Result::PartialMessage>(); partial && events.onPartial)
            events.onPartial(partial->message, *control);
        if (TurnRecorder::endsTurn(result))
            agent->requestStop();
    };
    co_await agent->run(onOutput);
    co_return recorder->turn();
}

} // namespace vorlix::test
