#pragma once

#include "AI/ClaudeCode/ClaudeOutputParser.h"
#include "Support/Agents/AgentUnderTest.h"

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

} // namespace vorlix::test
