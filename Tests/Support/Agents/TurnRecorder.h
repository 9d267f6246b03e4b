#pragma once

#include "AI/Agent/AgentConnection.h"
#include "AI/Agent/AgentParameters.h"
#include "Base/Async/Task.h"
#include "Support/Agents/AgentPrograms.h"
#include "Support/Agents/AgentUnderTest.h"
#include "Support/HttpMessages.h"

#include <functional>
#include <memory>

namespace vorlix::test {

// Keeps a turn the way the project server does: the user's prompt first, then each parsed
// message put in place of the earlier one with its id, or added after the rest. Both drivers'
// connections give the same results, so one recorder serves both.
class TurnRecorder {
public:
    using Result = AgentParseResult;

    explicit TurnRecorder(const std::string& prompt);

    void addLine(std::string line) { m_turn.lines.push_back(std::move(line)); }
    void record(const Result& result);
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

// Runs one turn of a driver's agent as the project server does: each printed line is read by
// the connection, every permission request is handed over and answered as the test says (all
// allowed without an answer of its own), each result is recorded and shown to the test, and the
// end of the turn closes the agent's input. `onLine` sees each line first.
Task<AgentUnderTest::Turn> recordTurn(std::shared_ptr<AgentConnection> agent, std::shared_ptr<AgentUnderTest::TurnControl> control,
    AgentUnderTest::TurnEvents events, std::string prompt, std::function<void(const std::string&, TurnRecorder&)> onLine = {});

} // namespace vorlix::test
