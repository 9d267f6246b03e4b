#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace vorlix::test {

// The pinned agent programs set up in a test's own folder the way the application starts
// them, for the tests that run a real program (through a driver or a whole project server).

// The program installed by scripts/setup ("claude", "codex").
std::filesystem::path installedAgentProgram(const std::string& name);

// The bundled resources the drivers start the programs from: the installed programs, and a
// stand-in agent-side tool that serves nothing (a program lists it as a failed MCP server and
// carries on). While it lives the drivers look there, and no API key of the test's own
// environment reaches Claude Code. Fails the test when a program is not installed.
class AgentProgramResources {
public:
    explicit AgentProgramResources(const std::filesystem::path& root);
    ~AgentProgramResources();
    AgentProgramResources(const AgentProgramResources&) = delete;
    AgentProgramResources& operator=(const AgentProgramResources&) = delete;

private:
    std::optional<std::string> m_resources;
    std::optional<std::string> m_apiKey;
    std::optional<std::string> m_quiet;
};

// A Codex configuration folder that keeps the program from reaching any host but its model
// provider's, with this many retries of a failed request or a broken stream (the provider's
// own settings allow several). Fails the test when the program is not installed.
void writeOfflineCodexConfiguration(const std::filesystem::path& folder, int retries = 1);

} // namespace vorlix::test
