/*
 * Checks where agent programs are looked up, using small executable scripts in temporary folders.
 * The first test settles the resource folder itself, and the second sets the order in which the
 * places for a single program are tried. Both change environment variables of the whole process,
 * so each lookup depends on the values set just before it.
 */
#include "AI/Agent/AgentResources.h"
#include "Support/ScopedVariable.h"
#include "Support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace vorlix {
namespace {

namespace fs = std::filesystem;

TEST(AgentResources, TheProgramsAreFoundBesideTheProgramUnlessTheVariableNamesAnAbsoluteFolder)
{
    // The link leads to the running test program, so the expected folder does not depend on the
    // current directory.
    const fs::path beside = fs::read_symlink("/proc/self/exe").parent_path() / "Resources";
    ::unsetenv(AgentResources::variable);
    EXPECT_EQ(AgentResources::folder(), beside);
    ::setenv(AgentResources::variable, "relative/Resources", 1);
    // A relative value is ignored as if the variable were not set.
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

void writeProgram(const fs::path& path)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "#!/bin/sh\n";
    fs::permissions(path, fs::perms::owner_all);
}

// An installation ships no agent programs: each user's own are found where that user set them up,
// never through a path of the machine the application was built on.
TEST(AgentResources, AnAgentProgramNotShippedIsTheOneTheUserSetUp)
{
    const fs::path root = test::temporaryRoot();
    const fs::path resources = root / "installed" / "Resources";
    // Also creates the agents folder, which the link to codex below needs.
    writeProgram(resources / AgentResources::agentsFolder / "vorlixMCP");
    test::ScopedVariable resourcesVariable(AgentResources::variable, resources.string());
    const fs::path setUp = root / "home/.cache/vorlix/agents/node_modules/.bin";
    const fs::path named = root / "agents elsewhere";
    const fs::path onPath = root / "bin";
    const fs::path nowhere = root / "empty";
    fs::create_directories(nowhere);

    // One lookup of "claude": the programs present, the two variables and the path expected, or
    // nullopt when none is to be found.
    struct Case {
        const char* name;
        std::vector<fs::path> programs;
        std::optional<std::string> agentsVariable;
        std::string path;
        std::optional<fs::path> found;
    };
    const fs::path shipped = resources / AgentResources::agentsFolder / "claude";
    // Together the rows fix the order: the shipped program wins over the set-up one, an absolute
    // folder named by the user wins over the usual set-up folder, and that one wins over PATH. In
    // the PATH row the program is in the last of three entries, so the search must go on past the
    // first two.
    const Case cases[] = {
        { "none anywhere", {}, std::nullopt, nowhere.string(), std::nullopt },
        { "set up by scripts/setup", { setUp / "claude", onPath / "claude" }, std::nullopt, onPath.string(), setUp / "claude" },
        { "set up in the folder the user named", { setUp / "claude", named / "node_modules/.bin/claude" }, named.string(), nowhere.string(),
            named / "node_modules/.bin/claude" },
        { "a relative folder named is not looked in", { setUp / "claude" }, "agents", nowhere.string(), setUp / "claude" },
        { "installed on the user's PATH", { onPath / "claude" }, std::nullopt, "relative:" + nowhere.string() + ":" + onPath.string(),
            onPath / "claude" },
        { "shipped with the application", { shipped, setUp / "claude" }, std::nullopt, onPath.string(), shipped },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& program : c.programs)
            writeProgram(program);
        test::ScopedVariable agents("VORLIX_AGENTS_DIR", c.agentsVariable);
        test::ScopedVariable path("PATH", c.path);
        EXPECT_EQ(AgentResources::executableURL("claude"), c.found);
        // Each row has to start clean: a "claude" left in the set-up folder would win over the one
        // on PATH two rows later.
        for (const auto& program : c.programs)
            fs::remove(program);
    }

    // A link the application left that leads nowhere is passed over; the application's own tool
    // is never looked for outside its resources.
    fs::create_symlink("/nonexistent/node_modules/.bin/codex", resources / AgentResources::agentsFolder / "codex");
    writeProgram(setUp / "codex");
    writeProgram(onPath / "vorlixMCP");
    // With the shipped copy removed, the only vorlixMCP left is the one on PATH, which the lookup
    // must not return.
    fs::remove(resources / AgentResources::agentsFolder / "vorlixMCP");
    test::ScopedVariable agents("VORLIX_AGENTS_DIR", std::nullopt);
    test::ScopedVariable path("PATH", onPath.string());
    // PATH holds no codex, so this result can come only from the set-up folder.
    EXPECT_EQ(AgentResources::executableURL("codex"), setUp / "codex");
    EXPECT_EQ(AgentResources::executableURL("vorlixMCP"), std::nullopt);
}

} // namespace
} // namespace vorlix
