#include "AI/ClaudeCode/ClaudeCodeAuth.h"
#include "AI/Codex/CodexAuth.h"
#include "AI/Agent/AgentSignIn.h"
#include "Base/Async/Clock.h"

#include "Base/Files/AppPaths.h"
#include "Foundation/Platforms/BundleInfo.h"
#include "Support/AwaitTask.h"

#include "AgentAuthTestsSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <signal.h>
#include <sys/stat.h>

using namespace vorlix;
using namespace vorlix::test;

namespace {

namespace fs = std::filesystem;

// Stands in for an agent whose browser login needs a person: records its arguments, the
// credential variable and whether its input is a terminal, writes the credential file when
// STANDIN_CREDENTIALS names its text, and exits with STANDIN_STATUS.
constexpr const char* standIn = R"(#!/bin/sh
record="$STANDIN_RECORD"
printf '%s\n' "$@" > "$record.args"
printf 'CLAUDE_CONFIG_DIR=%s\nCODEX_HOME=%s\n' "$CLAUDE_CONFIG_DIR" "$CODEX_HOME" > "$record.env"
echo $$ > "$record.pid"
if [ -t 0 ]; then echo terminal > "$record.stdin"; else echo other > "$record.stdin"; fi
if [ -n "$STANDIN_CREDENTIALS" ]; then
    folder="${CLAUDE_CONFIG_DIR:-$CODEX_HOME}"
    printf '%s' "$STANDIN_CREDENTIALS" > "$folder/$STANDIN_CREDENTIAL_FILE"
fi
if [ -n "$STANDIN_HANG" ]; then sleep 600; fi
exit "${STANDIN_STATUS:-0}"
)";

const std::string claudeCredentials = R"({"oauthAccount":{"emailAddress":"me@example.com"}})";
// id_token payload {"email":"codex@example.com"}
const std::string codexCredentials
    = R"({"auth_mode":"chatgpt","tokens":{"refresh_token":"r","id_token":"h.eyJlbWFpbCI6ImNvZGV4QGV4YW1wbGUuY29tIn0.s"}})";

struct StandInRun {
    std::string status = "0";
    std::string credentials; // empty: none written
    std::string credentialFile;
};

class AgentAuthIntegration : public ::testing::Test {
protected:
    AgentResources m_resources;
    fs::path m_record = temporaryRoot() / "record";

    void SetUp() override
    {
        m_resources.install("claude", standIn);
        m_resources.install("codex", standIn);
        ::setenv("STANDIN_RECORD", m_record.c_str(), 1);
    }
    void TearDown() override
    {
        for (const char* name : { "STANDIN_RECORD", "STANDIN_STATUS", "STANDIN_CREDENTIALS", "STANDIN_CREDENTIAL_FILE", "STANDIN_HANG" })
            ::unsetenv(name);
    }

    void script(const StandInRun& run)
    {
        ::setenv("STANDIN_STATUS", run.status.c_str(), 1);
        ::setenv("STANDIN_CREDENTIALS", run.credentials.c_str(), 1);
        ::setenv("STANDIN_CREDENTIAL_FILE", run.credentialFile.c_str(), 1);
    }

    bool ran() const { return fs::exists(m_record.string() + ".args"); }
    std::string arguments() const { return fileText(m_record.string() + ".args"); }
};

mode_t modeOf(const fs::path& path)
{
    struct stat info { };
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 0777;
}

} // namespace

TEST_F(AgentAuthIntegration, SignInIsDecidedByTheCredentialsWhateverTheExitStatus)
{
    const fs::path claudeFolder = *AgentAuth::configDirectoryURL("ClaudeConfig");
    const fs::path codexFolder = *AgentAuth::configDirectoryURL("CodexConfig");
    EXPECT_EQ(claudeFolder, AppPaths::library() / "Vorlix" / "ClaudeConfig");
    struct Case {
        const char* name;
        bool codex;
        StandInRun run;
        bool signedIn;
    };
    const Case cases[] = {
        { "Claude: credentials written, status 0", false, { "0", claudeCredentials, ".claude.json" }, true },
        { "Claude: credentials written, then a failure status", false, { "1", claudeCredentials, ".claude.json" }, true },
        { "Claude: nothing written", false, { "0", "", "" }, false },
        { "Codex: credentials written, then a failure status", true, { "3", codexCredentials, "auth.json" }, true },
        { "Codex: nothing written", true, { "0", "", "" }, false },
        { "Codex: a file that is no ChatGPT login", true, { "0", R"({"auth_mode":"apikey"})", "auth.json" }, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(claudeFolder.parent_path());
        fs::remove(m_record.string() + ".args");
        script(c.run);
        const bool signedIn = awaitTask(c.codex ? AgentAuth::signInToCodex(false) : AgentAuth::signInToClaudeCode());
        EXPECT_EQ(signedIn, c.signedIn);
        ASSERT_TRUE(ran());
        EXPECT_EQ(arguments(), c.codex ? "login\n" : "auth\nlogin\n--claudeai\n");
        const auto& folder = c.codex ? codexFolder : claudeFolder;
        EXPECT_EQ(fileText(m_record.string() + ".env"),
            c.codex ? "CLAUDE_CONFIG_DIR=\nCODEX_HOME=" + folder.string() + "\n"
                    : "CLAUDE_CONFIG_DIR=" + folder.string() + "\nCODEX_HOME=\n");
        // On a terminal of its own, as a person's login needs.
        EXPECT_EQ(fileText(m_record.string() + ".stdin"), "terminal\n");
        // It holds credentials: only the user may enter it, from the start.
        EXPECT_EQ(modeOf(folder), 0700u);
        if (c.signedIn) {
            EXPECT_EQ(c.codex ? AgentAuth::codexAccountEmail() : AgentAuth::claudeCodeAccountEmail(),
                c.codex ? "codex@example.com" : "me@example.com");
        }
    }

    // Codex answers at once when its folder already holds a login; Claude runs its login anyway.
    fs::remove(m_record.string() + ".args");
    std::ofstream(codexFolder / "auth.json") << codexCredentials;
    fs::create_directories(claudeFolder);
    std::ofstream(claudeFolder / ".claude.json") << claudeCredentials;
    script({ "1", "", "" });
    EXPECT_TRUE(awaitTask(AgentAuth::signInToCodex(false)));
    EXPECT_FALSE(ran());
    EXPECT_TRUE(awaitTask(AgentAuth::signInToClaudeCode()));
    EXPECT_TRUE(ran());
}

TEST_F(AgentAuthIntegration, LinkingTheUsersOwnCodexLoginRunsNothingAndSignOutRemovesOnlyTheLink)
{
    const fs::path own = AppPaths::home() / ".codex" / "auth.json";
    fs::create_directories(own.parent_path());
    std::ofstream(own) << codexCredentials;
    const fs::path folder = *AgentAuth::configDirectoryURL("CodexConfig");
    fs::create_directories(folder);
    std::ofstream(folder / "auth.json") << R"({"auth_mode":"apikey"})";

    EXPECT_TRUE(AgentAuth::hasSystemCodexAuth());
    EXPECT_FALSE(AgentAuth::hasCodexAuth());
    EXPECT_TRUE(awaitTask(AgentAuth::signInToCodex(true)));
    EXPECT_FALSE(ran());
    EXPECT_TRUE(fs::is_symlink(folder / "auth.json"));
    EXPECT_EQ(fs::read_symlink(folder / "auth.json"), own);
    EXPECT_TRUE(AgentAuth::hasCodexAuth());

    EXPECT_TRUE(awaitTask(AgentAuth::signOutOfCodex()));
    EXPECT_FALSE(ran());
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder / "auth.json")));
    EXPECT_EQ(fileText(own), codexCredentials);
    EXPECT_TRUE(fs::is_directory(folder));
}

TEST_F(AgentAuthIntegration, SignOutRunsTheAgentsLogoutAndReportsItsStatus)
{
    struct Case {
        const char* name;
        bool codex;
        std::string status;
        bool result;
    };
    const Case cases[] = {
        { "Claude, status 0", false, "0", true },
        { "Claude, status 2", false, "2", false },
        { "Codex, status 0", true, "0", true },
        { "Codex, status 1", true, "1", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        script({ c.status, "", "" });
        EXPECT_EQ(awaitTask(c.codex ? AgentAuth::signOutOfCodex() : AgentAuth::signOutOfClaudeCode()), c.result);
        EXPECT_EQ(arguments(), c.codex ? "logout\n" : "auth\nlogout\n");
        EXPECT_EQ(fileText(m_record.string() + ".stdin"), "other\n");
        // The folders are the agent's business: signing out creates none.
        EXPECT_FALSE(fs::exists(AppPaths::library() / "Vorlix"));
    }
}

TEST_F(AgentAuthIntegration, AStoppedOrTimedOutSignInKillsTheAgentAndAnswersFalse)
{
    // The agent has written its credentials but never ends: neither way of giving up counts
    // them, and the agent does not outlive the attempt.
    for (const bool byTimeLimit : { false, true }) {
        SCOPED_TRACE(byTimeLimit ? "time limit" : "stop");
        fs::remove_all(AppPaths::library() / "Vorlix");
        fs::remove(m_record.string() + ".stdin");
        script({ "0", claudeCredentials, ".claude.json" });
        ::setenv("STANDIN_HANG", "1", 1);
        ManualClock clock;
        const Clock::Override useClock(clock);
        std::stop_source stop;
        auto signIn = AgentAuth::signInToClaudeCode(stop.get_token());
        ASSERT_TRUE(spinUntil([&] { return fs::exists(m_record.string() + ".stdin"); }));
        const pid_t agent = std::stoi(fileText(m_record.string() + ".pid"));
        if (byTimeLimit) {
            clock.advance(AgentSignIn::loginTimeLimit - std::chrono::seconds(1));
            QCoreApplication::processEvents();
            EXPECT_EQ(::kill(agent, 0), 0) << "killed before its time";
            clock.advance(std::chrono::seconds(1));
        } else {
            stop.request_stop();
        }
        EXPECT_FALSE(awaitTask(std::move(signIn)));
        EXPECT_TRUE(spinUntil([&] { return ::kill(agent, 0) != 0; }));
    }
}

TEST_F(AgentAuthIntegration, AMissingAgentAnswersFalseAndCreatesNothing)
{
    fs::remove(m_resources.agent("claude"));
    fs::remove(m_resources.agent("codex"));
    EXPECT_FALSE(awaitTask(AgentAuth::signInToClaudeCode()));
    EXPECT_FALSE(awaitTask(AgentAuth::signInToCodex(true)));
    EXPECT_FALSE(awaitTask(AgentAuth::signOutOfClaudeCode()));
    EXPECT_FALSE(awaitTask(AgentAuth::signOutOfCodex()));
    EXPECT_EQ(awaitTask(AgentAuth::claudeCodeVersion()), std::nullopt);
    EXPECT_FALSE(fs::exists(AppPaths::library() / "Vorlix"));
    // Not executable is as good as missing.
    std::ofstream(m_resources.agent("claude")) << standIn;
    EXPECT_EQ(AgentAuth::agentExecutableURL("claude"), std::nullopt);
}

TEST_F(AgentAuthIntegration, VersionIsTheFirstWordOfASuccessfulAnswer)
{
    struct Case {
        const char* name;
        const char* script;
        std::optional<std::string> version;
    };
    const Case cases[] = {
        { "several words", "#!/bin/sh\necho '  2.1.3 (Claude Code)  '\n", "2.1.3" },
        { "blank output", "#!/bin/sh\nprintf '  \\n\\n'\n", std::nullopt },
        { "exit status 1", "#!/bin/sh\necho 2.1.3\nexit 1\n", std::nullopt },
        { "more than 1024 bytes", "#!/bin/sh\nhead -c 4096 /dev/zero | tr '\\0' 'x'\n", std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(m_resources.agent("claude"));
        m_resources.install("claude", c.script);
        EXPECT_EQ(awaitTask(AgentAuth::claudeCodeVersion()), c.version);
    }
}
