#include "AI/Agent/AgentResources.h"
#include "Support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace vorlix {
namespace {

namespace fs = std::filesystem;

TEST(AgentResources, TheProgramsAreFoundBesideTheProgramUnlessTheVariableNamesAnAbsoluteFolder)
{
    const fs::path beside = fs::read_symlink("/proc/self/exe").parent_path() / "Resources";
    ::unsetenv(AgentResources::variable);
    EXPECT_EQ(AgentResources::folder(), beside);
    ::setenv(AgentResources::variable, "relative/Resources", 1);
    EXPECT_EQ(AgentResources::folder(), beside);

    const fs::path chosen = test::temporaryRoot() / "resources";
    fs::create_directories(chosen / AgentResources::agentsFolder);
    const fs::path claude = chosen / AgentResources::agentsFolder / "claude";
    std::ofstream(claude) << "#!/bin/sh\n";
    ::setenv(AgentResources::variable, chosen.c_str(), 1);
    EXPECT_EQ(AgentResources::folder(), chosen);
    EXPECT_EQ(AgentResources::executableURL("claude"), std::nullopt) << "not executable yet";
    fs::permissions(claude, fs::perms::owner_all);
    EXPECT_EQ(AgentResources::executableURL("claude"), claude);
    ::unsetenv(AgentResources::variable);
}

} // namespace
} // namespace vorlix
