/*
 * Runs the real agent programs against throwaway folders to check AgentAuth's version query and
 * its two sign-outs. The fixture links both programs into a temporary resource folder before each
 * test, and the tests then wait up to sixty seconds for each task.
 */
#include "AI/ClaudeCode/ClaudeCodeAuth.h"
#include "AI/Codex/CodexAuth.h"

#include "Base/Files/AppPaths.h"
#include "Support/AwaitTask.h"

#include "AgentAuthTestsSupport.h"

#include <QRegularExpression>
#include <QString>

#include <gtest/gtest.h>

using namespace vorlix;
using namespace vorlix::test;

namespace {

namespace fs = std::filesystem;

fs::path pinnedAgent(const std::string& name)
{
    const auto path = fs::path(VORLIX_AGENTS_DIR) / "node_modules" / ".bin" / name;
    // exists follows links, so a link whose target is gone counts as missing too and stops the
    // test during set-up.
    if (!fs::exists(path))
        throw std::runtime_error("The pinned agent " + path.string() + " is missing: run scripts/setup");
    return path;
}

class AgentAuthPeer : public ::testing::Test {
protected:
    AgentResources m_resources;

    void SetUp() override
    {
        m_resources.link("claude", pinnedAgent("claude"));
        m_resources.link("codex", pinnedAgent("codex"));
    }
};

} // namespace

TEST_F(AgentAuthPeer, ClaudeCodeReportsItsVersionAsOneWord)
{
    const auto version = awaitTask(AgentAuth::claudeCodeVersion(), std::chrono::seconds(60));
    ASSERT_TRUE(version);
    // Both ends are anchored: "1.2.3" matches, while "1.2.3 extra" does not.
    EXPECT_TRUE(QRegularExpression("^\\d+\\.\\d+\\.\\d+$").match(QString::fromStdString(*version)).hasMatch()) << *version;
}

// Claude Code's logout succeeds with nothing signed in, even in a folder never created.
TEST_F(AgentAuthPeer, ClaudeCodeLogoutInAThrowawayFolderSucceeds)
{
    // Checked before the sign-out, so that the logout is known to start without a folder.
    EXPECT_FALSE(fs::exists(*AgentAuth::configDirectoryURL("ClaudeConfig")));
    EXPECT_TRUE(awaitTask(AgentAuth::signOutOfClaudeCode(), std::chrono::seconds(60)));
    EXPECT_FALSE(AgentAuth::hasClaudeCodeAuth());
}

// Codex's logout refuses a home that does not exist and succeeds in an empty one.
TEST_F(AgentAuthPeer, CodexLogoutNeedsAnExistingHome)
{
    const auto folder = *AgentAuth::configDirectoryURL("CodexConfig");
    EXPECT_FALSE(awaitTask(AgentAuth::signOutOfCodex(), std::chrono::seconds(60)));
    // The folder is the only thing that changes between the refused logout and the accepted one.
    fs::create_directories(folder);
    EXPECT_TRUE(awaitTask(AgentAuth::signOutOfCodex(), std::chrono::seconds(60)));
    EXPECT_FALSE(AgentAuth::hasCodexAuth());
}
