#include "Support/Agents/AgentPrograms.h"

#include "AI/Agent/AgentResources.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace vorlix::test {

namespace {

constexpr const char* apiKeyVariable = "ANTHROPIC_API_KEY";
// Keeps the program from reaching any host but its model endpoint.
constexpr const char* quietVariable = "CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC";

std::optional<std::string> variable(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

void restore(const char* name, const std::optional<std::string>& value)
{
    value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name);
}

} // namespace

std::filesystem::path installedAgentProgram(const std::string& name)
{
    return std::filesystem::path(VORLIX_AGENTS_DIR) / "node_modules" / ".bin" / name;
}

AgentProgramResources::AgentProgramResources(const std::filesystem::path& root)
    : m_resources(variable(AgentResources::variable))
    , m_apiKey(variable(apiKeyVariable))
    , m_quiet(variable(quietVariable))
{
    const auto resources = root / "resources";
    const auto bundle = resources / AgentResources::agentsFolder;
    std::filesystem::create_directories(bundle);
    for (const char* name : { "claude", "codex" }) {
        const auto program = installedAgentProgram(name);
        EXPECT_TRUE(std::filesystem::exists(program)) << "The program " << name << " is missing at " << program << ": run scripts/setup.";
        std::filesystem::create_symlink(program, bundle / name);
    }
    std::ofstream(bundle / "vorlixMCP") << "#!/bin/sh\nexit 0\n";
    std::filesystem::permissions(bundle / "vorlixMCP", std::filesystem::perms::owner_all);
    ::setenv(AgentResources::variable, resources.c_str(), 1);
    ::setenv(quietVariable, "1", 1);
    ::unsetenv(apiKeyVariable);
}

AgentProgramResources::~AgentProgramResources()
{
    restore(AgentResources::variable, m_resources);
    restore(apiKeyVariable, m_apiKey);
    restore(quietVariable, m_quiet);
}

void writeOfflineCodexConfiguration(const std::filesystem::path& folder, int retries)
{
    EXPECT_TRUE(std::filesystem::exists(installedAgentProgram("codex")))
        << "The Codex program is missing at " << installedAgentProgram("codex") << ": run scripts/setup.";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "config.toml") << "check_for_update_on_startup = false\n"
                                             "[analytics]\nenabled = false\n"
                                             "[features]\napps = false\nplugins = false\n"
                                             "[model_providers.vorlix-openai]\nwire_api = \"responses\"\n"
                                             "request_max_retries = "
                                          << retries << "\nstream_max_retries = " << retries << "\n";
}

} // namespace vorlix::test
