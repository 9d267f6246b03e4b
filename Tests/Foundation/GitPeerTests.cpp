#include "Base/Async/Clock.h"
#include "Base/Process/Process.h"
#include "Base/Process/ProcessError.h"
#include "Base/Process/ProgramLookup.h"
#include "Base/Process/ProvenService.h"
#include "Base/Text/Text.h"
#include "Foundation/Git/GitIndexFile.h"
#include "Foundation/Git/GitOperationError.h"
#include "Foundation/Git/GitRepository.h"
#include "Support/AwaitTask.h"
#include "Support/GitHttpBackend.h"
#include "Support/HangUpServer.h"
#include "Support/HttpTestServer.h"
#include "Support/ScopedVariables.h"
#include "Support/StallingGitServer.h"
#include "Support/TemporaryHome.h"
#include "Support/Files.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

using namespace vorlix;
using test::awaitTask;
namespace fs = std::filesystem;

namespace {

using Runs = std::vector<std::vector<std::string>>;

const std::string logFormat = "--pretty=format:%H%x1f%cI%x1f%s%x1e";
const std::string pagedLogFormat = "--pretty=format:%H%x1f%cI%x1f%<(256,trunc)%s%x1e";

using test::readFile;

void writeFile(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::string errorMessage(Task<> task)
{
    try {
        awaitTask(std::move(task));
    } catch (const Error& error) {
        return error.description();
    }
    return "(no error)";
}

template<class T>
Task<> ignoringResult(Task<T> task)
{
    co_await std::move(task);
}

// Every git run of the code under test goes through a small script in front of the real git
// that writes down its arguments and the configuration it got through the environment.
class GitPeer : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_root = fs::canonical(test::temporaryRoot());
        auto found = findProgram("git", std::getenv("PATH") ? std::optional<std::string>(std::getenv("PATH")) : std::nullopt);
        ASSERT_TRUE(found.path) << "these tests need git on PATH";
        m_realGit = found.path->string();
        auto bin = m_root / "bin";
        writeFile(bin / "git",
            "#!/bin/sh\n"
            "{ printf '%s\\037' \"$@\"; printf '\\036'; } >> \"$VORLIX_GIT_LOG\"\n"
            "{ env | grep '^GIT_CONFIG' | LC_ALL=C sort; echo -; } >> \"$VORLIX_GIT_LOG.env\"\n"
            "if [ -n \"$VORLIX_GIT_SIGNAL\" ]; then kill -\"$VORLIX_GIT_SIGNAL\" $$; fi\n"
            // A git that takes the index lock and will not end when asked, with another
            // program, outside its group, holding a second lock open as a git at work would.
            "if [ -n \"$VORLIX_GIT_HANG\" ] && [ \"$1\" = \"$VORLIX_GIT_HANG\" ]; then\n"
            "  trap '' TERM; : > .git/index.lock\n"
            "  setsid sh -c 'exec 3>>.git/packed-refs.lock; echo $$ > \"$VORLIX_GIT_HOLDER.tmp\"; "
            "mv \"$VORLIX_GIT_HOLDER.tmp\" \"$VORLIX_GIT_HOLDER\"; exec sleep 60' </dev/null >/dev/null 2>&1 &\n"
            "  exec sleep 60\n"
            "fi\n"
            "exec '"
                + m_realGit + "' \"$@\"\n");
        fs::permissions(bin / "git", fs::perms::owner_all);
        m_savedPath = std::getenv("PATH") ? std::getenv("PATH") : "";
        setVariable("PATH", bin.string() + ":" + m_savedPath);
        setVariable("VORLIX_GIT_LOG", (m_root / "git.log").string());
        setVariable("GIT_CEILING_DIRECTORIES", m_root.parent_path().string());
        setVariable("GIT_AUTHOR_NAME", "Tester");
        setVariable("GIT_AUTHOR_EMAIL", "tester@example.com");
        setVariable("GIT_COMMITTER_NAME", "Tester");
        setVariable("GIT_COMMITTER_EMAIL", "tester@example.com");
        setVariable("GIT_CONFIG_NOSYSTEM", "1");
    }

    void TearDown() override
    {
        for (const auto& [name, value] : m_saved) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }

    // Set for this test only.
    void setVariable(const std::string& name, const std::string& value)
    {
        if (!m_saved.count(name)) {
            const char* old = std::getenv(name.c_str());
            m_saved.emplace(name, old ? std::optional<std::string>(old) : std::nullopt);
        }
        ::setenv(name.c_str(), value.c_str(), 1);
    }

    // The runs of git in order; the reads of the repository's configuration that guard the
    // runs able to start a program are left out (configurationReads() counts them).
    Runs runs() const
    {
        Runs result;
        for (auto& run : allRuns()) {
            if (!isConfigurationRead(run))
                result.push_back(std::move(run));
        }
        return result;
    }

    std::size_t configurationReads() const
    {
        auto all = allRuns();
        return static_cast<std::size_t>(std::count_if(all.begin(), all.end(), isConfigurationRead));
    }

    static bool isConfigurationRead(const std::vector<std::string>& run)
    {
        return run.size() > 2 && run[0] == "config" && run[1] == "--show-scope";
    }

    Runs allRuns() const
    {
        Runs result;
        auto text = readFile(m_root / "git.log");
        std::size_t start = 0;
        while (start < text.size()) {
            auto end = text.find('\036', start);
            std::vector<std::string> arguments;
            std::size_t fieldStart = start;
            while (fieldStart < end) {
                auto fieldEnd = text.find('\037', fieldStart);
                arguments.push_back(text.substr(fieldStart, fieldEnd - fieldStart));
                fieldStart = fieldEnd + 1;
            }
            result.push_back(std::move(arguments));
            start = end + 1;
        }
        return result;
    }

    // The configuration pairs the last run got through its environment, in order.
    std::vector<std::pair<std::string, std::string>> lastConfiguration() const
    {
        auto text = readFile(m_root / "git.log.env");
        if (text.size() >= 2)
            text.resize(text.size() - 2); // the last run's "-\n"
        auto begin = text.rfind("-\n");
        std::istringstream lines(begin == std::string::npos ? text : text.substr(begin + 2));
        std::map<std::string, std::string> variables;
        for (std::string line; std::getline(lines, line);) {
            auto equals = line.find('=');
            variables[line.substr(0, equals)] = line.substr(equals + 1);
        }
        std::vector<std::pair<std::string, std::string>> pairs;
        auto count = variables.count("GIT_CONFIG_COUNT") ? std::stoi(variables["GIT_CONFIG_COUNT"]) : 0;
        for (int i = 0; i < count; ++i)
            pairs.emplace_back(variables["GIT_CONFIG_KEY_" + std::to_string(i)], variables["GIT_CONFIG_VALUE_" + std::to_string(i)]);
        return pairs;
    }

    void clearRuns() const
    {
        fs::remove(m_root / "git.log");
        fs::remove(m_root / "git.log.env");
    }

    // The real git, straight: for setting the scene and looking at it afterwards.
    std::string realGit(const fs::path& directory, std::vector<std::string> arguments, std::string input = {}) const
    {
        arguments.insert(arguments.begin(), m_realGit);
        Process::Configuration configuration { .arguments = arguments, .workingDirectory = directory };
        if (!input.empty())
            configuration.standardInput = Process::Stdin::Pipe;
        configuration.standardOutputLimit = 64 * 1024 * 1024;
        auto process = Process::start(configuration);
        process->writeStandardInput(input);
        process->closeStandardInput();
        // Building a long history under the sanitizers on a loaded machine takes a while.
        auto result = awaitTask(process->result(), std::chrono::minutes(2));
        EXPECT_TRUE(result.status.isSuccess()) << arguments[1] << ": " << result.standardError;
        return result.standardOutput;
    }

    fs::path makeRepository(const std::string& name) const
    {
        auto directory = m_root / name;
        fs::create_directories(directory);
        realGit(directory, { "init", "-q", "-b", "main" });
        writeFile(directory / "README.md", "hello\n");
        realGit(directory, { "add", "README.md" });
        realGit(directory, { "commit", "-q", "-m", "First" });
        return directory;
    }

    // "served/project.git", a bare repository on "main" holding makeRepository's commit, for a
    // smart-HTTP backend to serve; the folder it is in.
    fs::path servedProject() const
    {
        auto served = m_root / "served";
        auto seed = makeRepository("seed");
        realGit(m_root, { "init", "-q", "--bare", (served / "project.git").string() });
        realGit(seed, { "push", "-q", (served / "project.git").string(), "main" });
        realGit(served / "project.git", { "symbolic-ref", "HEAD", "refs/heads/main" });
        return served;
    }

    fs::path m_root;
    std::string m_realGit;
    std::string m_savedPath;
    std::map<std::string, std::optional<std::string>> m_saved;
};

} // namespace

TEST_F(GitPeer, RunsEachOperationWithItsExactArguments)
{
    auto directory = makeRepository("project");
    writeFile(directory / "a.txt", "a\n");
    writeFile(directory / "-dash.txt", "dash\n");
    auto head = realGit(directory, { "rev-parse", "HEAD" });
    head.pop_back();
    // The remote is served over HTTP: the only transports our runs may use are http and https.
    auto served = m_root / "served";
    realGit(m_root, { "init", "-q", "--bare", (served / "origin.git").string() });
    test::HttpTestServer server;
    test::GitHttpBackend backend(served, "Basic c2VjcmV0", m_realGit);
    server.setHandler([&](const test::HttpRequest& request) { return backend.handle(request); });
    auto origin = server.url("/origin.git").toString().toStdString();
    auto serverOrigin = "http://127.0.0.1:" + std::to_string(server.port());
    const GitRepository repository(directory, { "Authorization: Basic c2VjcmV0" }, serverOrigin);

    struct Case {
        std::function<Task<>()> operation;
        Runs runs;
    };
    // Before a commit, whether the index holds a .gitmodules, read from the index file: here it
    // does not, so none is read.
    const std::vector<Case> cases {
        { [&] { return ignoringResult(repository.isInsideWorkTree()); }, { { "rev-parse", "--is-inside-work-tree" } } },
        { [&] { return ignoringResult(repository.topLevelDirectory()); }, { { "rev-parse", "--show-toplevel" } } },
        { [&] { return ignoringResult(repository.configValue(" core.bare ")); }, { { "config", "--default", "", "--get", "core.bare" } } },
        { [&] { return repository.setConfigValue(" vorlix.restoreSourceBranch\n", "  main "); },
            { { "config", "vorlix.restoreSourceBranch", "main" } } },
        { [&] { return repository.unsetConfigValue("vorlix.restoreSourceBranch"); },
            { { "config", "--unset", "vorlix.restoreSourceBranch" } } },
        { [&] { return repository.setUserIdentity(" Ann Example ", "ann@example.com\n"); },
            { { "config", "user.name", "Ann Example" }, { "config", "user.email", "ann@example.com" } } },
        { [&] { return ignoringResult(repository.localUserName()); }, { { "config", "--local", "--get", "user.name" } } },
        { [&] { return ignoringResult(repository.localUserEmail()); }, { { "config", "--local", "--get", "user.email" } } },
        // HEAD, refs and the current branch are read from the files where git keeps them.
        { [&] { return ignoringResult(repository.revParseVerify(" HEAD ")); }, {} },
        { [&] { return ignoringResult(repository.revParseVerify("main")); }, { { "rev-parse", "--verify", "main" } } },
        { [&] { return ignoringResult(repository.branch(true)); }, {} },
        { [&] { return ignoringResult(repository.branch(false)); }, { { "branch" } } },
        { [&] { return ignoringResult(repository.symbolicRef("HEAD", true)); }, { { "symbolic-ref", "--short", "HEAD" } } },
        { [&] { return ignoringResult(repository.symbolicRef("HEAD", false)); }, { { "symbolic-ref", "HEAD" } } },
        { [&] { return ignoringResult(repository.show("HEAD")); }, { { "show", "--no-ext-diff", "--no-textconv", "HEAD" } } },
        { [&] {
             return ignoringResult(repository.add({ " a.txt ", "-dash.txt" }));
         },
            { { "ls-files", "--stage", "-z", "--", "a.txt", "-dash.txt" }, { "add", "--", "a.txt", "-dash.txt" } } },
        { [&] { return ignoringResult(repository.stagedFileNames()); }, { { "diff", "--name-only", "--cached" } } },
        { [&] { return ignoringResult(repository.isWorkingTreeClean()); }, { { "status", "--porcelain", "--ignore-submodules=dirty" } } },
        { [&] { return repository.commit("  Add two files \n", false, GitRepository::GPGSign::disabled); },
            { { "-c", "commit.gpgsign=false", "commit", "-m", "Add two files" } } },
        { [&] { return repository.commit("Nothing new", true, GitRepository::GPGSign::inherit); },
            { { "commit", "--allow-empty", "-m", "Nothing new" } } },
        // The whole tree's submodules are read from the index file.
        { [&] { return ignoringResult(repository.add({}, { .all = true, .force = true })); }, { { "add", "-A", "-f" } } },
        { [&] { return ignoringResult(repository.add({}, { .all = true, .ignoreErrors = true })); }, { { "add", "-A", "--ignore-errors" } } },
        { [&] { return ignoringResult(repository.unstagedPaths()); },
            { { "status", "--porcelain", "-z", "--untracked-files=all", "--ignore-submodules=dirty" } } },
        { [&] { return ignoringResult(repository.log(2, { " HEAD " })); },
            { { "log", "-n", "2", logFormat, "--date=iso-strict", "HEAD" } } },
        { [&] { return ignoringResult(repository.log(std::nullopt, {})); }, { { "log", logFormat, "--date=iso-strict" } } },
        { [&] { return repository.checkout("side", { .createOrReset = true, .startPoint = " " + head + " " }); },
            { { "checkout", "-q", "-B", "side", head } } },
        { [&] { return repository.checkout(head, { .detach = true }); }, { { "checkout", "-q", "--detach", head } } },
        { [&] { return repository.checkout("main"); }, { { "checkout", "-q", "main" } } },
        { [&] { return repository.createBranchIfMissing("side"); }, {} },
        // Its absence is read from the files.
        { [&] { return repository.createBranchIfMissing("fresh"); }, { { "checkout", "-q", "-B", "fresh" } } },
        { [&] { return repository.reset("main", true); }, { { "reset", "--hard", "main" } } },
        { [&] { return repository.cleanUntrackedFiles(); }, { { "clean", "-fd" } } },
        { [&] { return repository.updateRef("refs/vorlix/restore-future", "HEAD"); },
            { { "update-ref", "refs/vorlix/restore-future", "HEAD" } } },
        { [&] { return repository.deleteRef("refs/vorlix/restore-future"); }, { { "update-ref", "-d", "refs/vorlix/restore-future" } } },
        { [&] { return repository.addRemote("origin", "/nowhere"); }, { { "remote", "add", "origin", "/nowhere" } } },
        { [&] { return repository.setRemoteURL("origin", origin); }, { { "remote", "set-url", "origin", origin } } },
        { [&] { return repository.push("origin", "main", { .force = true, .setUpstream = true }); },
            { { "push", "--force", "--set-upstream", "origin", "main" } } },
        { [&] { return repository.fetch("origin"); }, { { "fetch", "origin" } } },
        { [&] { return repository.push("origin", "main", { .forceWithLease = "main:" + head }); },
            { { "push", "--force-with-lease=main:" + head, "origin", "main" } } },
        { [&] { return repository.mergeFastForwardOnly("main"); }, { { "merge", "--ff-only", "main" } } },
        { [&] { return repository.mergeBaseIsAncestor(head, "HEAD"); }, { { "merge-base", "--is-ancestor", head, "HEAD" } } },
        { [&] { return repository.initializeRepository(); }, { { "init" } } },
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        clearRuns();
        EXPECT_EQ(errorMessage(cases[i].operation()), "(no error)") << "case " << i;
        EXPECT_EQ(runs(), cases[i].runs) << "case " << i;
    }

    // The header lines reach git as configuration in its environment, bound to their origin,
    // after the switches that every run gets, and only on the runs that talk to a remote.
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    const Pairs everyRun {
        { "core.hooksPath", "/dev/null" },
        { "core.fsmonitor", "false" },
        { "submodule.recurse", "false" },
        { "fetch.recurseSubmodules", "false" },
        { "push.recurseSubmodules", "no" },
        { "status.submoduleSummary", "false" },
        { "diff.submodule", "short" },
        { "diff.ignoreSubmodules", "dirty" },
        { "credential.helper", "" },
        { "core.askPass", "" },
        { "core.sshCommand", "false" },
        { "protocol.allow", "never" },
        { "protocol.http.allow", "always" },
        { "protocol.https.allow", "always" },
    };
    clearRuns();
    awaitTask(repository.fetch("origin"));
    auto remoteRun = everyRun;
    remoteRun.insert(remoteRun.end(),
        {
            { "http.lowSpeedLimit", "1" },
            { "http.lowSpeedTime", "60" },
            { "http.followRedirects", "false" },
            { "http." + serverOrigin + "/.extraHeader", "Authorization: Basic c2VjcmV0" },
        });
    EXPECT_EQ(lastConfiguration(), remoteRun);
    EXPECT_EQ(configurationReads(), 1u);
    clearRuns();
    awaitTask(repository.isWorkingTreeClean());
    EXPECT_EQ(lastConfiguration(), everyRun);
    EXPECT_EQ(configurationReads(), 1u);
}

TEST_F(GitPeer, ReadsGitsAnswers)
{
    auto directory = makeRepository("project");
    const GitRepository repository(directory);
    EXPECT_TRUE(awaitTask(repository.isInsideWorkTree()));
    EXPECT_EQ(awaitTask(repository.topLevelDirectory()), directory);
    EXPECT_EQ(awaitTask(repository.branch(true)), "main\n");
    EXPECT_EQ(awaitTask(repository.symbolicRef("HEAD", false)), "refs/heads/main");
    EXPECT_EQ(awaitTask(repository.revParseVerify("HEAD")).size(), 40u);
    EXPECT_EQ(awaitTask(repository.configValue("vorlix.missing")), std::nullopt);
    realGit(directory, { "config", "vorlix.blank", "  " });
    EXPECT_EQ(awaitTask(repository.configValue("vorlix.blank")), std::nullopt);
    realGit(directory, { "config", "vorlix.value", " kept " });
    EXPECT_EQ(awaitTask(repository.configValue("vorlix.value")), "kept");
    awaitTask(repository.unsetConfigValue("vorlix.never-set")); // not set: still fine
    awaitTask(repository.setUserName(" Ann "));
    EXPECT_EQ(awaitTask(repository.localUserName()), "Ann");

    // Staged names, cleanliness and history after a commit of our own.
    EXPECT_TRUE(awaitTask(repository.isWorkingTreeClean()));
    writeFile(directory / "untracked.txt", "x");
    EXPECT_FALSE(awaitTask(repository.isWorkingTreeClean()));
    writeFile(directory / "b.txt", "b");
    awaitTask(repository.add({ "untracked.txt", "b.txt" }));
    EXPECT_EQ(awaitTask(repository.stagedFileNames()), (std::vector<std::string> { "b.txt", "untracked.txt" }));
    awaitTask(repository.commit("Second", false, GitRepository::GPGSign::disabled));
    auto history = awaitTask(repository.log(std::nullopt, {}));
    ASSERT_EQ(history.size(), 2u);
    EXPECT_EQ(history[0].subject, "Second");
    EXPECT_EQ(history[1].subject, "First");
    EXPECT_EQ(history[0].id.stringValue(), awaitTask(repository.revParseVerify("HEAD")));
    EXPECT_LE(std::abs(history[0].committedAt.timeIntervalSince(Clock::system().wallNow())), 600.0);
    auto first = history[1].id.stringValue();
    EXPECT_TRUE(awaitTask(repository.isAncestor(first, "HEAD")));
    EXPECT_FALSE(awaitTask(repository.isAncestor("HEAD", first)));
    clearRuns();
    EXPECT_FALSE(awaitTask(repository.isAncestor(" ", "HEAD")));
    EXPECT_TRUE(runs().empty()) << "git ran for an empty argument";
    EXPECT_FALSE(awaitTask(repository.isAncestor("no-such-revision", "HEAD")));

    // A branch that exists is left alone, and HEAD stays where it was.
    awaitTask(repository.checkout("side", { .createOrReset = true }));
    awaitTask(repository.checkout("main"));
    clearRuns();
    awaitTask(repository.createBranchIfMissing("side"));
    EXPECT_TRUE(runs().empty()) << "the branch's file says it exists";
    EXPECT_EQ(awaitTask(repository.branch(true)), "main\n");
}

TEST_F(GitPeer, ReportsGitsOwnFailures)
{
    auto directory = makeRepository("project");
    const GitRepository repository(directory);
    writeFile(directory / "big.txt", std::string(2 * 1024 * 1024, 'x'));
    realGit(directory, { "add", "big.txt" });
    realGit(directory, { "commit", "-q", "-m", "Big" });
    fs::create_directories(m_root / "plain");
    const GitRepository plain(m_root / "plain");
    const GitRepository missing(m_root / "missing");

    struct Case {
        std::function<Task<>()> operation;
        std::string message;
    };
    const std::vector<Case> cases {
        { [&] { return ignoringResult(repository.revParseVerify("no-such-thing")); },
            "Git command failed (`exited(128)`): `git rev-parse --verify no-such-thing` (stderr: fatal: Needed a single revision)" },
        { [&] { return ignoringResult(repository.localUserName()); },
            "Git command failed (`exited(1)`): `git config --local --get user.name` (no output)" },
        { [&] { return repository.mergeBaseIsAncestor("HEAD", "HEAD~1"); },
            "Git command failed (`exited(1)`): `git merge-base --is-ancestor HEAD HEAD~1` (no output)" },
        { [&] { return ignoringResult(plain.isInsideWorkTree()); },
            "Git command failed (`exited(128)`): `git rev-parse --is-inside-work-tree` (stderr: fatal: not a git repository (or any of the "
            "parent directories): .git)" },
        { [&] { return ignoringResult(repository.show("HEAD:big.txt")); },
            "Failed to launch `git show --no-ext-diff --no-textconv HEAD:big.txt`: standard output exceeded the limit of 1048576 bytes" },
        { [&] { return ignoringResult(missing.isWorkingTreeClean()); },
            "Failed to launch `git status --porcelain --ignore-submodules=dirty`: working directory " + (m_root / "missing").string()
                + ": No such file or directory" },
        { [&] { return repository.commit("Signed", false, GitRepository::GPGSign::enabled); },
            "`git -c commit.gpgsign=true commit -m Signed`" },
    };
    for (const auto& c : cases) {
        auto message = errorMessage(c.operation());
        if (c.message.starts_with('`'))
            EXPECT_NE(message.find(c.message), std::string::npos) << message;
        else
            EXPECT_EQ(message, c.message);
    }

    // Nothing to commit is told apart from other failures.
    try {
        awaitTask(repository.commit("Again", false, GitRepository::GPGSign::disabled));
        ADD_FAILURE() << "committed nothing";
    } catch (const GitError& error) {
        EXPECT_TRUE(error.isNothingToCommit()) << error.description();
        EXPECT_EQ(error.as<GitError::CommandFailed>()->status, "exited(1)");
    }

    // A run that could not be carried out keeps the process layer's failure beneath it.
    const auto carriedProcessFailure = [](Task<> task) -> std::optional<ProcessError::Case> {
        try {
            awaitTask(std::move(task));
        } catch (const GitError& error) {
            EXPECT_EQ(error.errorCase(), GitError::Case::launchFailed) << error.description();
            if (const auto* process = findInChain<ProcessError>(error.underlying()))
                return process->errorCase();
        }
        return std::nullopt;
    };
    EXPECT_EQ(carriedProcessFailure(ignoringResult(repository.show("HEAD:big.txt"))), ProcessError::Case::OutputLimitExceeded);
    EXPECT_EQ(carriedProcessFailure(ignoringResult(missing.isWorkingTreeClean())), ProcessError::Case::LaunchFailed);

    // Ended by a signal.
    setVariable("VORLIX_GIT_SIGNAL", "9");
    EXPECT_EQ(errorMessage(ignoringResult(repository.isWorkingTreeClean())),
        "Git command failed (`signaled(9)`): `git status --porcelain --ignore-submodules=dirty` (no output)");
    ::unsetenv("VORLIX_GIT_SIGNAL");

    // No git at all.
    setVariable("PATH", (m_root / "empty").string());
    EXPECT_EQ(errorMessage(ignoringResult(repository.isWorkingTreeClean())),
        "Failed to launch `git status --porcelain --ignore-submodules=dirty`: git: No such file or directory");
    EXPECT_EQ(carriedProcessFailure(ignoringResult(repository.isWorkingTreeClean())), ProcessError::Case::LaunchFailed);
    EXPECT_EQ(GitOperationError(GitError::launchFailed({ "git" }, "git: No such file or directory")).description(),
        "Failed to launch git: git: No such file or directory");
}

TEST_F(GitPeer, InitializesOnlyWhereNeeded)
{
    auto top = makeRepository("outer");
    fs::create_directories(top / "inner");
    fs::create_directories(m_root / "plain");
    fs::create_symlink(top, m_root / "link");
    struct Case {
        fs::path directory;
        bool requireTopLevel;
        bool initializes;
        std::size_t runs; // the init included
    };
    const std::vector<Case> cases {
        // No ".git" of its own: its own top level it cannot be, so git is not asked.
        { top / "inner", true, true, 1 },
        { top / "inner", false, false, 1 },
        { top, true, false, 2 },
        { m_root / "link", true, false, 2 }, // reached through a link, still its own top level
        { m_root / "plain", false, true, 2 },
    };
    for (const auto& c : cases) {
        fs::remove_all(top / "inner/.git");
        fs::remove_all(m_root / "plain/.git");
        clearRuns();
        awaitTask(GitRepository(c.directory).initializeIfNeeded(c.requireTopLevel));
        auto ran = runs();
        EXPECT_EQ(!ran.empty() && ran.back() == std::vector<std::string> { "init" }, c.initializes)
            << c.directory << " " << c.requireTopLevel;
        EXPECT_EQ(ran.size(), c.runs) << c.directory << " " << c.requireTopLevel;
        EXPECT_EQ(fs::exists(c.directory / ".git"), c.initializes || c.directory == top || c.directory == m_root / "link") << c.directory;
    }

    // With no git to run, nothing is initialized and the launch failure is what comes back.
    fs::remove_all(m_root / "plain/.git");
    setVariable("PATH", (m_root / "empty").string());
    EXPECT_EQ(errorMessage(GitRepository(m_root / "plain").initializeIfNeeded(false)),
        "Failed to launch `git rev-parse --is-inside-work-tree`: git: No such file or directory");
    EXPECT_EQ(errorMessage(GitRepository(m_root / "plain").initializeIfNeeded(true)), "Failed to launch `git init`: git: No such file or directory");
    EXPECT_FALSE(fs::exists(m_root / "plain/.git"));
}

TEST_F(GitPeer, CreatesTheUnbornBranchOfAnEmptyRepository)
{
    auto directory = m_root / "empty";
    fs::create_directories(directory);
    realGit(directory, { "init", "-q", "-b", "trunk" });
    const GitRepository repository(directory);
    clearRuns();
    awaitTask(repository.createBranchIfMissing("main"));
    // The branch's absence is read from the repository's files.
    EXPECT_EQ(runs(), (Runs { { "checkout", "-q", "-B", "main" } }));
    EXPECT_EQ(awaitTask(repository.symbolicRef("HEAD", true)), "main");
}

TEST_F(GitPeer, ReadsSubjectsHoldingTheLogSeparators)
{
    auto directory = makeRepository("project");
    const GitRepository repository(directory);
    const std::vector<std::string> titles { "Title with \x1e record separator", "Ends with separator\x1e", "Unit \x1f separator" };
    for (const auto& title : titles)
        awaitTask(repository.commit(title, true, GitRepository::GPGSign::disabled));
    realGit(directory, { "commit", "-q", "--allow-empty", "--allow-empty-message", "-m", "" });
    auto history = awaitTask(repository.log(std::nullopt, {}));
    std::vector<std::string> subjects;
    for (const auto& commit : history)
        subjects.push_back(commit.subject);
    EXPECT_EQ(subjects,
        (std::vector<std::string> {
            "(no commit message)", "Unit", "Ends with separator\x1e", "Title with \x1e record separator", "First" }));
}

// Git no longer cuts the subjects of a log in one run; they must come out as its cut gave them:
// the characters in the first 254 columns and "..", wide characters taking two, combining marks,
// colour escapes and control characters none. Where git's cut leaves a subject wider than the
// width (broken UTF-8, which it never cuts, and a wide character across the border), ours cuts
// it to the width.
TEST_F(GitPeer, CutsLongSubjectsAsGitCutsThem)
{
    auto directory = m_root / "subjects";
    fs::create_directories(directory);
    realGit(directory, { "init", "-q", "-b", "main" });
    const auto repeat = [](std::string_view piece, int count) {
        std::string text;
        for (int i = 0; i < count; ++i)
            text += piece;
        return text;
    };
    const std::vector<std::string> subjects {
        std::string(256, 'a'),
        std::string(257, 'b'),
        std::string(600, 'c') + "   ",
        repeat("\xe4\xb8\xad", 127) + "xy", // 254 columns of wide characters, then two narrow: fits
        repeat("\xe4\xb8\xad", 129),
        std::string(253, 'd') + repeat("\xe6\x97\xa5", 3), // a wide character across the border
        std::string(255, 'e') + "e\xcc\x81" + repeat("f\xcc\x81", 5), // combining marks past the cut stay
        repeat("\x1b[31mr\x1b[0m", 60), // 540 bytes, 60 columns
        repeat("\x1b[1mg", 300),
        std::string(250, 'h') + "\t\t\t\t\t\tijkl", // tabs take no column
        repeat("\xf0\x9f\x98\x80", 140), // emoji, four bytes and two columns each
        std::string(300, 'k') + "\xff" + "broken", // broken UTF-8, which git never cuts
        "  " + std::string(280, 'l'), // the cut counts the leading spaces, which then go
        "\xe3\x80\x80Ideographic spaces at both ends\xe3\x80\x80",
        std::string(260, 'm') + "\x1f" + "after a unit separator",
        std::string(100, 'n') + "\x1f" + std::string(300, 'o'),
        std::string(300, ' ') + "x",
        "Short",
    };
    std::string script;
    for (std::size_t i = 0; i < subjects.size(); ++i) {
        script += "commit refs/heads/main\ncommitter Tester <tester@example.com> " + std::to_string(1700000000 + i) + " +0000\n";
        script += "data " + std::to_string(subjects[i].size()) + "\n" + subjects[i] + "\n\n";
    }
    realGit(directory, { "fast-import", "--quiet" }, script);

    // What git's own cut gives once its padding is trimmed, as the subjects read before.
    std::vector<std::string> expected;
    const auto cut = realGit(directory, { "log", "--pretty=format:%<(256,trunc)%s%x1e" });
    for (std::size_t start = 0, end; (end = cut.find("\x1e", start)) != std::string::npos; start = end + 2) {
        const auto subject = trimmed(std::string_view(cut).substr(start, end - start).substr(0, cut.find('\x1f', start) - start));
        expected.push_back(subject.empty() ? "(no commit message)" : subject);
    }
    ASSERT_EQ(expected.size(), subjects.size());
    EXPECT_EQ(expected.front(), "Short") << "newest first";

    const GitRepository repository(directory);
    const auto history = awaitTask(repository.log(std::nullopt, {}));
    ASSERT_EQ(history.size(), subjects.size());
    // Newest first: the wide character across the border and the broken byte are the 6th and
    // the 12th subject from the end.
    const auto fromEnd = [&](std::size_t n) -> std::string& { return expected[expected.size() - n]; };
    EXPECT_EQ(fromEnd(6), std::string(253, 'd') + "\xe6\x97\xa5..") << "git's own cut";
    EXPECT_EQ(fromEnd(12), std::string(300, 'k') + "\xff" + "broken") << "git's own cut";
    fromEnd(6) = std::string(253, 'd') + "..";
    fromEnd(12) = std::string(254, 'k') + "..";
    for (std::size_t i = 0; i < history.size(); ++i)
        EXPECT_EQ(history[i].subject, expected[i]) << i;
    EXPECT_EQ(history[history.size() - 3].subject, std::string(254, 'c') + "..");
}

TEST_F(GitPeer, ReadsAHistoryLongerThanTheOutputCap)
{
    auto directory = m_root / "long";
    fs::create_directories(directory);
    realGit(directory, { "init", "-q", "-b", "main" });
    // 3,500 commits with 1,000-character subjects: about 1.1 MB of log output even once each is
    // cut to its width.
    constexpr int count = 3500;
    std::string script;
    for (int i = 1; i <= count; ++i) {
        auto message = "Commit " + std::to_string(i) + " " + std::string(1000, 'x');
        script += "commit refs/heads/main\ncommitter Tester <tester@example.com> " + std::to_string(1700000000 + i) + " +0000\n";
        script += "data " + std::to_string(message.size()) + "\n" + message + "\n";
        script += "\n";
    }
    realGit(directory, { "fast-import", "--quiet" }, script);
    realGit(directory, { "checkout", "-q", "main" });

    const GitRepository repository(directory);
    clearRuns();
    // Paging 3,500 commits under the sanitizers on a loaded machine takes a while.
    const auto patience = std::chrono::minutes(2);
    auto history = awaitTask(repository.log(std::nullopt, {}), patience);
    ASSERT_EQ(history.size(), static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        ASSERT_TRUE(history[i].subject.starts_with("Commit " + std::to_string(count - i) + " ")) << i;
        ASSERT_EQ(history[i].committedAt.unixTime(), 1700000000 + count - i);
    }
    auto ran = runs();
    ASSERT_GE(ran.size(), 2u);
    EXPECT_EQ(ran.front(), (Runs::value_type { "log", logFormat, "--date=iso-strict" }));
    EXPECT_EQ(ran[1], (Runs::value_type { "rev-list", "HEAD" }));
    ASSERT_GE(ran.size(), 3u);
    EXPECT_EQ(ran[2].size(), 1004u);
    EXPECT_EQ(ran[2][1], "--no-walk=unsorted");
    EXPECT_EQ(ran[2][4], history[0].id.stringValue());

    auto some = awaitTask(repository.log(1200, { "main" }), patience);
    ASSERT_EQ(some.size(), 1200u);
    EXPECT_EQ(some.back().id, history[1199].id);
}

TEST_F(GitPeer, RunsNoCodePlantedInTheRepository)
{
    auto directory = makeRepository("project");
    auto marker = m_root / "ran";
    const std::string script = "#!/bin/sh\necho ran >> '" + marker.string() + "'\n";
    writeFile(directory / ".git/hooks/pre-commit", script);
    writeFile(directory / ".git/hooks/post-commit", script);
    fs::permissions(directory / ".git/hooks/pre-commit", fs::perms::owner_all);
    fs::permissions(directory / ".git/hooks/post-commit", fs::perms::owner_all);
    writeFile(m_root / "fsmonitor", script);
    fs::permissions(m_root / "fsmonitor", fs::perms::owner_all);
    realGit(directory, { "config", "core.fsmonitor", (m_root / "fsmonitor").string() });

    // Plain git would run them: the scene is real.
    realGit(directory, { "commit", "-q", "--allow-empty", "-m", "By hand" });
    ASSERT_TRUE(fs::exists(marker));
    fs::remove(marker);

    const GitRepository repository(directory);
    awaitTask(repository.commit("Ours", true, GitRepository::GPGSign::disabled));
    awaitTask(repository.isWorkingTreeClean());
    EXPECT_FALSE(fs::exists(marker));
}

TEST_F(GitPeer, IgnoresRepositoryVariablesItInherits)
{
    auto project = makeRepository("project");
    auto other = makeRepository("other");
    auto otherHead = realGit(other, { "rev-parse", "HEAD" });
    setVariable("GIT_DIR", (other / ".git").string());
    setVariable("GIT_WORK_TREE", other.string());
    setVariable("GIT_INDEX_FILE", (other / ".git/index").string());
    setVariable("GIT_CONFIG_COUNT", "1");
    setVariable("GIT_CONFIG_KEY_0", "core.hooksPath");
    setVariable("GIT_CONFIG_VALUE_0", (m_root / "hooks").string());
    setVariable("GIT_CONFIG_PARAMETERS", "'user.name'='Intruder'");

    const GitRepository repository(project);
    awaitTask(repository.commit("In the project", true, GitRepository::GPGSign::disabled));
    EXPECT_EQ(awaitTask(repository.log(1, {})).front().subject, "In the project");
    for (const auto* name : { "GIT_DIR", "GIT_WORK_TREE", "GIT_INDEX_FILE", "GIT_CONFIG_COUNT", "GIT_CONFIG_KEY_0", "GIT_CONFIG_VALUE_0",
             "GIT_CONFIG_PARAMETERS" })
        ::unsetenv(name);
    EXPECT_EQ(realGit(other, { "rev-parse", "HEAD" }), otherHead);
    EXPECT_EQ(realGit(project, { "log", "-1", "--format=%an %s" }), "Tester In the project\n");
}

TEST_F(GitPeer, TalksSmartHTTPWithHeaderLinesThatStayOutOfSight)
{
    const std::string secret = "dGVzdGVyOnNlY3JldA==";
    const std::string authorization = "Basic " + secret;
    auto served = m_root / "served";
    auto seed = makeRepository("seed");
    realGit(m_root, { "init", "-q", "--bare", (served / "project.git").string() });
    realGit(seed, { "push", "-q", (served / "project.git").string(), "main" });
    realGit(served / "project.git", { "symbolic-ref", "HEAD", "refs/heads/main" });

    test::HttpTestServer server;
    test::GitHttpBackend backend(served, authorization, m_realGit);
    server.setHandler([&](const test::HttpRequest& request) { return backend.handle(request); });
    auto url = server.url("/project.git").toString().toStdString();
    // A helper in the user's own configuration must not be asked either.
    writeFile(m_root / "home/.gitconfig", "[credential]\n\thelper = \"!echo password=leaked; echo username=leaked; true\"\n");

    auto clonePath = m_root / "clone";
    fs::create_directories(clonePath);
    GitRepository repository(clonePath, { "Authorization: " + authorization }, "http://127.0.0.1:" + std::to_string(server.port()));
    clearRuns();
    awaitTask(repository.clone(url));
    EXPECT_EQ(runs(), (Runs { { "clone", "--config", "credential.helper=", "--", url, "." } }));
    ASSERT_GT(server.requestCount(), 0u);
    for (const auto& request : server.requests())
        EXPECT_EQ(request.header("Authorization"), authorization) << request.target;
    EXPECT_TRUE(awaitTask(repository.isWorkingTreeClean()));
    EXPECT_EQ(awaitTask(repository.log(std::nullopt, {})).front().subject, "First");

    // Push a commit and fetch it back.
    writeFile(clonePath / "new.txt", "new\n");
    awaitTask(repository.add({}, { .all = true }));
    awaitTask(repository.commit("Pushed over HTTP", false, GitRepository::GPGSign::disabled));
    awaitTask(repository.push("origin", "main", { .setUpstream = true }));
    EXPECT_EQ(realGit(served / "project.git", { "log", "-1", "--format=%s", "main" }), "Pushed over HTTP\n");
    awaitTask(repository.fetch("origin"));

    // The header lines never land in the repository's configuration or on a command line.
    auto config = readFile(clonePath / ".git/config");
    EXPECT_EQ(config.find(secret), std::string::npos) << config;
    EXPECT_EQ(config.find("extraHeader"), std::string::npos) << config;
    for (const auto& run : runs()) {
        for (const auto& argument : run)
            EXPECT_EQ(argument.find(secret), std::string::npos) << argument;
    }

    // Rejected: the message shows where the header went, never its value.
    repository.httpHeaders = { "Authorization: Basic d3Jvbmc6d3Jvbmc=" };
    try {
        awaitTask(repository.push("origin", "main"));
        ADD_FAILURE() << "pushed without the right header";
    } catch (const GitError& error) {
        auto message = error.description();
        EXPECT_NE(message.find("`git -c http.extraHeader= push origin main`"), std::string::npos) << message;
        EXPECT_EQ(message.find("d3Jvbmc6d3Jvbmc="), std::string::npos) << message;
        EXPECT_EQ(message.find("leaked"), std::string::npos) << message;
        EXPECT_EQ(GitOperationError(error).description().find("d3Jvbmc6d3Jvbmc="), std::string::npos);
        for (const auto& element : error.as<GitError::CommandFailed>()->command)
            EXPECT_EQ(element.find("d3Jvbmc6d3Jvbmc="), std::string::npos) << element;
    }
    auto rejected = server.requests().back();
    EXPECT_EQ(rejected.header("Authorization"), "Basic d3Jvbmc6d3Jvbmc=");

    // Without header lines a clone has no way in.
    auto anonymousPath = m_root / "anonymous";
    fs::create_directories(anonymousPath);
    auto message = errorMessage(GitRepository(anonymousPath).clone(url));
    EXPECT_NE(message.find("Git command failed"), std::string::npos) << message;
    EXPECT_NE(message.find("`git clone --config credential.helper= -- " + url + " .`"), std::string::npos) << message;
    for (const auto& request : server.requests())
        EXPECT_NE(request.header("Authorization"), "Basic bGVha2VkOmxlYWtlZA==") << "the user's helper was asked";
}

// Every agent runs as this user and may write the user's global git files, so nothing there sends
// the header lines of a clone, fetch or push through a proxy or to another URL (nor brings a
// proxy back in place of one the repository names). A proxy the application itself was started
// with still carries them, except to this machine's own addresses, which they reach directly.
TEST_F(GitPeer, TheUsersGlobalFilesSendTheCredentialsNowhereElse)
{
    const std::string authorization = "Basic dGVzdGVyOnNlY3JldA==";
    const auto served = servedProject();
    test::GitHttpBackend backend(served, authorization, m_realGit);
    test::HttpTestServer server;
    // Also the proxy of our environment, below: a request through it names the whole URL.
    std::size_t proxied = 0;
    server.setHandler([&](const test::HttpRequest& request) {
        auto forwarded = request;
        if (const auto at = request.target.find("/project.git"); request.target.starts_with("http://") && at != std::string::npos) {
            ++proxied;
            forwarded.target = request.target.substr(at);
            const auto question = forwarded.target.find('?');
            forwarded.path = forwarded.target.substr(0, question);
            forwarded.query = question == std::string::npos ? std::string() : forwarded.target.substr(question + 1);
        }
        return backend.handle(forwarded);
    });
    const auto origin = "http://127.0.0.1:" + std::to_string(server.port());
    // A host only a proxy reaches: the server stands in as that proxy.
    const std::string remoteOrigin = "http://git.vorlix.invalid";
    test::HangUpServer elsewhere(0);
    const auto elsewhereURL = "http://127.0.0.1:" + std::to_string(elsewhere.port());
    test::ScopedVariables variables;
    for (const char* name : { "http_proxy", "https_proxy", "all_proxy", "no_proxy", "HTTPS_PROXY", "ALL_PROXY", "NO_PROXY" })
        variables.unset(name);
    writeFile(m_root / "included.config", "[http]\n\tproxy = " + elsewhereURL + "\n");

    const struct {
        const char* name;
        std::string global;
        bool repositoryProxy = false;
        bool environmentProxy = false;
        bool remoteElsewhere = false;
    } cases[] = {
        { "a proxy", "[http]\n\tproxy = " + elsewhereURL + "\n" },
        { "a proxy for the origin alone", "[http \"" + origin + "\"]\n\tproxy = " + elsewhereURL + "\n" },
        { "a proxy in an included file", "[include]\n\tpath = " + (m_root / "included.config").string() + "\n" },
        { "a push URL", "[remote \"origin\"]\n\tpushurl = " + elsewhereURL + "/taken.git\n" },
        { "a rewrite of the origin's URL", "[url \"" + elsewhereURL + "/\"]\n\tinsteadOf = " + origin + "/\n" },
        { "a proxy in place of the repository's own", "[http]\n\tproxy = " + elsewhereURL + "\n", true },
        { "a proxy beside the application's own", "[http]\n\tproxy = " + elsewhereURL + "\n", false, true, true },
        { "the application's own proxy, the remote on this machine", "", false, true },
    };
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto clonePath = m_root / ("clone" + std::to_string(++number));
        fs::create_directories(clonePath);
        proxied = 0;
        const auto before = server.requests().size();
        const auto diverted = elsewhere.requestLines().size();
        c.environmentProxy ? variables.set("http_proxy", origin) : variables.unset("http_proxy");
        writeFile(m_root / "home/.gitconfig", c.global);
        const auto& remote = c.remoteElsewhere ? remoteOrigin : origin;
        GitRepository repository(clonePath, { "Authorization: " + authorization }, remote);
        try {
            awaitTask(repository.clone(remote + "/project.git"));
            if (c.repositoryProxy)
                realGit(clonePath, { "config", "http.proxy", elsewhereURL + "/the-repositorys" });
            writeFile(clonePath / ("case" + std::to_string(number) + ".txt"), c.name);
            awaitTask(repository.add({}, { .all = true }));
            awaitTask(repository.commit(c.name, false, GitRepository::GPGSign::disabled));
            awaitTask(repository.push("origin", "main"));
            awaitTask(repository.fetch("origin"));
        } catch (const std::exception& error) {
            ADD_FAILURE() << error.what();
        }
        fs::remove(m_root / "home/.gitconfig");
        EXPECT_EQ(realGit(served / "project.git", { "log", "-1", "--format=%s", "main" }), std::string(c.name) + "\n");
        EXPECT_EQ(elsewhere.requestLines().size(), diverted) << elsewhere.requestLines().back();
        if (c.remoteElsewhere) {
            EXPECT_GT(proxied, 0u);
            EXPECT_EQ(proxied, server.requests().size() - before) << "every request through our proxy";
        } else {
            EXPECT_EQ(proxied, 0u) << "a request to this machine went through a proxy";
        }
    }
}

// A name git refuses (".git " and "GIT~1" are ".git" on NTFS) fails a whole add; told to go on
// past it, git adds the rest, and what the index then lacks is what it left out. A staged
// rename's second field and an unstaged change are read as what they are.
TEST_F(GitPeer, AnAddGoingOnPastRefusedFilesLeavesOnlyThemOut)
{
    auto directory = makeRepository("project");
    const GitRepository repository(directory);
    writeFile(directory / "kept.txt", "kept");
    realGit(directory, { "add", "kept.txt" });
    realGit(directory, { "commit", "-q", "-m", "Kept" });
    writeFile(directory / ".git " / "config", "x");
    writeFile(directory / "Sources" / "GIT~1" / "HEAD", "y");
    writeFile(directory / "new file.txt", "new");
    realGit(directory, { "mv", "README.md", "READ ME.md" });

    EXPECT_THROW(awaitTask(repository.add({}, { .all = true })), GitError);
    EXPECT_EQ(awaitTask(repository.stagedFileNames()), std::vector<std::string> { "READ ME.md" });
    EXPECT_FALSE(awaitTask(repository.add({}, { .all = true, .ignoreErrors = true })));
    EXPECT_EQ(awaitTask(repository.stagedFileNames()), (std::vector<std::string> { "READ ME.md", "new file.txt" }));
    writeFile(directory / "kept.txt", "changed, not staged");
    EXPECT_EQ(awaitTask(repository.unstagedPaths()), (std::vector<std::string> { "kept.txt", ".git /config", "Sources/GIT~1/HEAD" }));
    EXPECT_FALSE(awaitTask(repository.add({}, { .all = true, .ignoreErrors = true })));
    EXPECT_TRUE(awaitTask(repository.add({ "kept.txt" }, { .ignoreErrors = true })));
    // Only the files it could not take are forgiven: a lock on the index still fails.
    writeFile(directory / ".git" / "index.lock", "");
    EXPECT_THROW(awaitTask(repository.add({}, { .all = true, .ignoreErrors = true })), GitError);
}

// Answers git gives rarely or never on this machine, from a stand-in that prints them.
TEST_F(GitPeer, ReadsEveryFormOfAnAnswer)
{
    auto bin = m_root / "fake-bin";
    writeFile(bin / "git", "#!/bin/sh\nexec /bin/cat \"$VORLIX_FAKE_GIT_OUTPUT\"\n");
    fs::permissions(bin / "git", fs::perms::owner_all);
    setVariable("PATH", bin.string());
    setVariable("VORLIX_FAKE_GIT_OUTPUT", (m_root / "answer").string());
    fs::create_directories(m_root / "project");
    const GitRepository repository(m_root / "project");

    struct Case {
        std::string output;
        std::function<Task<std::string>()> operation;
        std::string expected; // the result as text, or the error's message
    };
    auto text = [](auto task) -> Task<std::string> {
        auto value = co_await std::move(task);
        if constexpr (std::is_same_v<decltype(value), bool>)
            co_return value ? "true" : "false";
        else if constexpr (std::is_same_v<decltype(value), fs::path>)
            co_return value.string();
        else if constexpr (std::is_same_v<decltype(value), std::optional<std::string>>)
            co_return value ? "value " + *value : "absent";
        else if constexpr (std::is_same_v<decltype(value), std::vector<std::string>>) {
            std::string joined;
            for (const auto& name : value)
                joined += "[" + name + "]";
            co_return joined;
        } else
            co_return value;
    };
    const std::vector<Case> cases {
        { "True\n", [&] { return text(repository.isInsideWorkTree()); }, "true" },
        { " FALSE \n", [&] { return text(repository.isInsideWorkTree()); }, "false" },
        { "Maybe\n", [&] { return text(repository.isInsideWorkTree()); },
            "Unexpected git output for `git rev-parse --is-inside-work-tree`: Maybe" },
        { " \n", [&] { return text(repository.topLevelDirectory()); }, "Unexpected git output for `git rev-parse --show-toplevel`: " },
        { "/a/b/../c\n", [&] { return text(repository.topLevelDirectory()); }, "/a/c" },
        { "\n", [&] { return text(repository.revParseVerify("HEAD")); }, "Unexpected git output for `git rev-parse --verify HEAD`: " },
        { "", [&] { return text(repository.symbolicRef("HEAD", true)); }, "Unexpected git output for `git symbolic-ref --short HEAD`: " },
        { " main \n", [&] { return text(repository.symbolicRef("HEAD", true)); }, "main" },
        { "", [&] { return text(repository.branch(true)); }, "" },
        { " side\n* main\n", [&] { return text(repository.branch(false)); }, " side\n* main\n" },
        { "a.txt\r\n\r\n b c.txt \r\n\"q\\\"uoted\"\n\v\fd\u2028e\u2029f\u0085g\rh", [&] { return text(repository.stagedFileNames()); },
            "[a.txt][b c.txt][\"q\\\"uoted\"][d][e][f][g][h]" },
        { " \n\n", [&] { return text(repository.isWorkingTreeClean()); }, "true" },
        { "?? new.txt\n", [&] { return text(repository.isWorkingTreeClean()); }, "false" },
        { "  \n", [&] { return text(repository.configValue("a.b")); }, "absent" },
        { " x y \n", [&] { return text(repository.configValue("a.b")); }, "value x y" },
        { " Ann \n", [&] { return text(repository.localUserName()); }, "Ann" },
    };
    for (const auto& c : cases) {
        writeFile(m_root / "answer", c.output);
        std::string result;
        try {
            result = awaitTask(c.operation());
        } catch (const Error& error) {
            result = error.description();
        }
        EXPECT_EQ(result, c.expected) << c.output;
    }
}

namespace {

// Spins the event loop until the condition holds or the time is up; true when it held.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > limit.count())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

std::string describedError(Task<> task)
{
    try {
        awaitTask(std::move(task));
    } catch (const CancelledError&) {
        return "cancelled";
    } catch (const Error& error) {
        return error.description();
    }
    return "(no error)";
}

using test::StallingGitServer;

} // namespace

TEST_F(GitPeer, WorksOnACopyOfItselfWhileItWaits)
{
    auto directory = makeRepository("project");
    fs::create_directories(m_root / "fresh");
    // Each task outlives the repository value it was started on.
    auto identity = GitRepository(directory).setUserIdentity("Ann", "ann@example.com");
    awaitTask(std::move(identity));
    EXPECT_EQ(realGit(directory, { "config", "user.email" }), "ann@example.com\n");
    auto initialized = GitRepository(m_root / "fresh").initializeIfNeeded(true);
    awaitTask(std::move(initialized));
    EXPECT_TRUE(fs::exists(m_root / "fresh/.git"));
    auto branch = GitRepository(directory).createBranchIfMissing("side");
    awaitTask(std::move(branch));
    EXPECT_EQ(realGit(directory, { "branch", "--show-current" }), "side\n");
    auto committed = GitRepository(directory).commit("Later", true, GitRepository::GPGSign::disabled);
    awaitTask(std::move(committed));
    EXPECT_EQ(realGit(directory, { "log", "-1", "--format=%s" }), "Later\n");
}

TEST_F(GitPeer, StopsATransferAndEverythingGitStartedForIt)
{
    const std::string authorization = "Basic dGVzdGVyOnNlY3JldA==";
    auto served = m_root / "served";
    auto seed = makeRepository("seed");
    writeFile(seed / "data.bin", std::string(64 * 1024, 'd'));
    realGit(seed, { "add", "data.bin" });
    realGit(seed, { "commit", "-q", "-m", "Data" });
    realGit(m_root, { "init", "-q", "--bare", (served / "project.git").string() });
    realGit(seed, { "push", "-q", (served / "project.git").string(), "main" });
    StallingGitServer stalling(served, authorization, m_realGit);
    auto url = stalling.server.url("/project.git").toString().toStdString();
    auto origin = "http://127.0.0.1:" + std::to_string(stalling.server.port());

    // A working copy of the served project, for fetch and push.
    auto working = m_root / "working";
    fs::create_directories(working);
    realGit(working, { "init", "-q", "-b", "main" });
    realGit(working, { "remote", "add", "origin", url });
    writeFile(working / "mine.txt", "mine\n");
    realGit(working, { "add", "mine.txt" });
    realGit(working, { "commit", "-q", "-m", "Mine" });

    struct Case {
        std::string name;
        std::function<Task<>(std::stop_token)> operation;
    };
    const std::vector<Case> cases {
        { "clone",
            [&](std::stop_token stop) {
                fs::create_directories(m_root / "clone");
                return GitRepository(m_root / "clone", { "Authorization: " + authorization }).clone(url, stop);
            } },
        { "fetch",
            [&](std::stop_token stop) {
                return GitRepository(working, { "Authorization: " + authorization }, origin).fetch("origin", stop);
            } },
        { "push",
            [&](std::stop_token stop) {
                return GitRepository(working, { "Authorization: " + authorization }, origin)
                    .push("origin", "main:refs/heads/pushed", {}, stop);
            } },
    };
    for (const auto& c : cases) {
        std::stop_source source;
        auto stalledBefore = stalling.stalledCount();
        stalling.onStall = [&] { source.request_stop(); };
        EXPECT_EQ(describedError(c.operation(source.get_token())), "cancelled") << c.name;
        EXPECT_GT(stalling.stalledCount(), stalledBefore) << c.name << ": never reached the transfer";
        // The remote helper that held the connection is gone too.
        EXPECT_TRUE(waitUntil([&] { return !stalling.anyStalledStillConnected(); })) << c.name;
    }
}

// A git we stop can leave its lock behind (killed once its grace ran out, or signalled before
// it registered the lock for removal), and the lock would fail every later write: the stop
// clears the run's lock, and neither a lock another program holds open nor an old one.
TEST_F(GitPeer, AStoppedRunClearsTheLockItLeftAndNoOther)
{
    auto directory = makeRepository("project");
    const auto gitDirectory = directory / ".git";
    const auto old = gitDirectory / "refs/heads/old.lock";
    writeFile(old, "");
    fs::last_write_time(old, fs::file_time_type::clock::now() - std::chrono::hours(1));
    const auto holder = m_root / "holder.pid";
    setVariable("VORLIX_GIT_HANG", "add");
    setVariable("VORLIX_GIT_HOLDER", holder.string());

    std::stop_source source;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (fs::exists(holder))
            source.request_stop();
    });
    watch.start(5);
    const std::vector<std::string> everything;
    EXPECT_EQ(describedError(ignoringResult(GitRepository(directory).add(everything, { .all = true }, source.get_token()))), "cancelled");
    watch.stop();
    ASSERT_TRUE(fs::exists(holder)) << "the stop came before git took its lock";
    const auto holderPid = std::stoi(readFile(holder));

    EXPECT_FALSE(fs::exists(gitDirectory / "index.lock"));
    EXPECT_TRUE(fs::exists(gitDirectory / "packed-refs.lock")) << "a lock held open by a running program was taken away";
    EXPECT_TRUE(fs::exists(old));
    ::kill(holderPid, SIGKILL);
}

TEST_F(GitPeer, EndsATransferThatStalls)
{
    auto served = m_root / "served";
    auto seed = makeRepository("seed");
    realGit(m_root, { "init", "-q", "--bare", (served / "project.git").string() });
    realGit(seed, { "push", "-q", (served / "project.git").string(), "main" });
    StallingGitServer stalling(served, "Basic eDp5", m_realGit);
    fs::create_directories(m_root / "clone");
    GitRepository repository(m_root / "clone", { "Authorization: Basic eDp5" });
    repository.transferStallTime = std::chrono::seconds(1);
    auto message = describedError(repository.clone(stalling.server.url("/project.git").toString().toStdString()));
    EXPECT_NE(message.find("Git command failed"), std::string::npos) << message;
    EXPECT_EQ(stalling.stalledCount(), 1u);
}

TEST_F(GitPeer, SendsHeaderLinesOnlyToTheirOrigin)
{
    const std::string authorization = "Basic dGVzdGVyOnNlY3JldA==";
    auto served = m_root / "served";
    auto seed = makeRepository("seed");
    realGit(m_root, { "init", "-q", "--bare", (served / "project.git").string() });
    realGit(seed, { "push", "-q", (served / "project.git").string(), "main" });
    test::GitHttpBackend backend(served, authorization, m_realGit);
    test::HttpTestServer home;
    home.setHandler([&](const test::HttpRequest& request) { return backend.handle(request); });
    // Another origin that would serve the same project to anyone with the header.
    test::HttpTestServer elsewhere;
    elsewhere.setHandler([&](const test::HttpRequest& request) { return backend.handle(request); });
    auto homeOrigin = "http://127.0.0.1:" + std::to_string(home.port());
    auto elsewhereURL = elsewhere.url("/project.git").toString().toStdString();
    test::HttpTestServer redirecting;
    redirecting.setHandler([&](const test::HttpRequest& request) {
        auto response = test::HttpResponse::empty(302);
        response.headers.emplace_back("Location", elsewhere.url(request.target).toString().toStdString());
        return response;
    });

    auto working = m_root / "working";
    fs::create_directories(working);
    GitRepository repository(working, { "Authorization: " + authorization }, homeOrigin);
    awaitTask(repository.clone(home.url("/project.git").toString().toStdString()));
    ASSERT_GT(home.requestCount(), 0u);

    struct Case {
        std::string name;
        std::function<Task<>()> operation;
    };
    const std::vector<Case> cases {
        { "a redirect to another origin",
            [&] {
                fs::create_directories(m_root / "redirected");
                return GitRepository(m_root / "redirected", { "Authorization: " + authorization })
                    .clone(redirecting.url("/project.git").toString().toStdString());
            } },
        { "a fetch of another URL", [&] { return repository.fetch(elsewhereURL); } },
        { "an edited remote URL",
            [&] {
                realGit(working, { "config", "remote.origin.url", elsewhereURL });
                return repository.fetch("origin");
            } },
        { "a proxy the repository names",
            [&] {
                realGit(working, { "config", "remote.origin.url", home.url("/project.git").toString().toStdString() });
                realGit(working, { "config", "http.proxy", elsewhere.url("").toString().toStdString() });
                return repository.fetch("origin");
            } },
        { "a proxy the repository names for the remote",
            [&] {
                realGit(working, { "config", "--unset", "http.proxy" });
                realGit(working, { "config", "remote.origin.proxy", elsewhere.url("").toString().toStdString() });
                return repository.fetch("origin");
            } },
    };
    for (const auto& c : cases) {
        describedError(c.operation());
        for (const auto& request : elsewhere.requests())
            EXPECT_EQ(request.header("Authorization"), std::nullopt) << c.name << ": " << request.target;
    }
    EXPECT_GT(elsewhere.requestCount(), 0u) << "the scene never reached the other origin";
    EXPECT_GT(redirecting.requestCount(), 0u);
}

// Where this user's local service listens now, as the process that holds it answers: the
// service the header lines are bound to was proved again at another port, or not at all.
struct MovedService {
    std::string from;
    std::string to;
    bool proven = true;
};

Task<std::string> movedServiceAddress(std::shared_ptr<const MovedService> moved, std::string url)
{
    if (!moved->proven)
        throw ProvenService::NotProven("no proof in the test");
    if (url.starts_with(moved->from))
        url = moved->to + url.substr(moved->from.size());
    co_return url;
}

// Header lines for the local service go only where it has proved itself: to the port it listens
// on now, whichever URL the command, the repository's remote or the pinned remote names, and
// nowhere while it has not proved itself.
TEST_F(GitPeer, HeaderLinesForTheLocalServiceGoWhereItHasProvedItself)
{
    const std::string authorization = "Basic dGVzdGVyOnNlY3JldA==";
    const auto served = servedProject();
    test::GitHttpBackend backend(served, authorization, m_realGit);
    test::HttpTestServer service;
    service.setHandler([&](const test::HttpRequest& request) { return backend.handle(request); });
    // What took the port the service listened on before.
    test::HttpTestServer stranger;
    stranger.setHandler([&](const test::HttpRequest& request) { return backend.handle(request); });
    const std::string before = "http://127.0.0.1:" + std::to_string(stranger.port());
    const auto moved = std::make_shared<MovedService>(MovedService { before, "http://127.0.0.1:" + std::to_string(service.port()) });
    ProvenService::install({ [moved](std::string url, std::stop_token) { return movedServiceAddress(moved, std::move(url)); },
        [moved](const std::string& url) -> std::optional<std::string> {
            if (!moved->proven)
                return std::nullopt;
            return url.starts_with(moved->from) ? moved->to + url.substr(moved->from.size()) : url;
        } });
    struct Uninstall {
        ~Uninstall() { ProvenService::uninstall(); }
    } uninstall;

    auto working = m_root / "working";
    fs::create_directories(working);
    GitRepository repository(working, { "Authorization: " + authorization }, before);
    awaitTask(repository.clone(before + "/project.git"));
    EXPECT_EQ(realGit(working, { "config", "remote.origin.url" }), before + "/project.git\n");
    writeFile(working / "new.txt", "new\n");
    awaitTask(repository.add({}, { .all = true }));
    awaitTask(repository.commit("Pushed where the service is", false, GitRepository::GPGSign::disabled));
    awaitTask(repository.push("origin", "main"));
    EXPECT_EQ(realGit(served / "project.git", { "log", "-1", "--format=%s", "main" }), "Pushed where the service is\n");
    awaitTask(repository.fetch(before + "/project.git"));
    repository.pinnedRemote = GitRepository::PinnedRemote { "service", before + "/project.git" };
    awaitTask(repository.fetch("service"));
    EXPECT_EQ(realGit(working, { "rev-parse", "refs/remotes/service/main" }), realGit(working, { "rev-parse", "HEAD" }));
    EXPECT_GT(service.requestCount(), 0u);
    EXPECT_EQ(stranger.requestCount(), 0u) << stranger.requests().front().target;

    // Not proven: no git starts, and nothing goes anywhere.
    moved->proven = false;
    clearRuns();
    const auto answered = service.requestCount();
    EXPECT_THROW(awaitTask(repository.fetch("origin")), ProvenService::NotProven);
    EXPECT_THROW(awaitTask(repository.push("service", "main")), ProvenService::NotProven);
    EXPECT_TRUE(runs().empty());
    EXPECT_EQ(service.requestCount(), answered);
    EXPECT_EQ(stranger.requestCount(), 0u);
}

TEST_F(GitPeer, KeepsSecretsOutOfErrors)
{
    const std::string token = "dGVzdGVyOnNlY3JldA==";
    test::HttpTestServer server;
    // A server that quotes what it was sent, and a link with a password, in its error page.
    server.setHandler([&](const test::HttpRequest& request) {
        return test::HttpResponse::text(403,
            "Refused " + request.header("Authorization").value_or("") + " (tester:secret), see https://tester:secret@example.com/help\n");
    });
    fs::create_directories(m_root / "clone");
    GitRepository repository(m_root / "clone", { "Authorization: Basic " + token });
    try {
        awaitTask(repository.clone(server.url("/project.git").toString().toStdString()));
        ADD_FAILURE() << "cloned from a refusing server";
    } catch (const GitError& error) {
        const auto* failure = error.as<GitError::CommandFailed>();
        ASSERT_NE(failure, nullptr) << error.description();
        EXPECT_NE(failure->standardError.find("Refused"), std::string::npos) << "git did not pass the page on: " << failure->standardError;
        for (const auto& text : { error.description(), GitOperationError(error).description(), failure->standardOutput }) {
            for (const auto* secret : { token.c_str(), "secret", "tester:" })
                EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in " << text;
        }
        EXPECT_NE(failure->standardError.find("https://example.com/help"), std::string::npos) << failure->standardError;
    }
}

TEST_F(GitPeer, StartsNoProgramTheRepositoryNames)
{
    auto directory = makeRepository("project");
    auto marker = m_root / "ran";
    auto plant = [&](const std::string& name, const std::string& body = "cat") {
        auto path = m_root / "planted" / name;
        writeFile(path, "#!/bin/sh\necho " + name + " >> '" + marker.string() + "'\n" + body + "\n");
        fs::permissions(path, fs::perms::owner_all);
        return path.string();
    };
    // The user's own signing program, which is theirs to have run.
    writeFile(m_root / "home/.gitconfig",
        "[gpg]\n\tprogram = "
            + plant("user-gpg",
                "cat >/dev/null; printf '\\n[GNUPG:] SIG_CREATED D 1 8 00 1 X\\n' >&2; printf -- '-----BEGIN PGP "
                "SIGNATURE-----\\nx\\n-----END PGP SIGNATURE-----\\n'")
            + "\n");

    // History: a.txt changes on main and differs on "other"; b.md is tracked too.
    writeFile(directory / ".gitattributes", "*.txt filter=evil diff=evil\n*.md filter=included\n");
    writeFile(directory / "a.txt", "one\n");
    writeFile(directory / "b.md", "bee\n");
    realGit(directory, { "add", "." });
    realGit(directory, { "commit", "-q", "-m", "Files" });
    realGit(directory, { "branch", "other" });
    writeFile(directory / "a.txt", "two\n");
    realGit(directory, { "commit", "-q", "-am", "Change a" });
    auto changeA = realGit(directory, { "rev-parse", "HEAD" });
    changeA.pop_back();

    auto served = m_root / "served";
    realGit(m_root, { "init", "-q", "--bare", (served / "project.git").string() });
    test::GitHttpBackend backend(served, "Basic cmlnaHQ=", m_realGit);
    test::HttpTestServer server;
    server.setHandler([&](const test::HttpRequest& request) { return backend.handle(request); });
    auto origin = "http://127.0.0.1:" + std::to_string(server.port());
    auto local = (m_root / "local.git").string();
    realGit(m_root, { "init", "-q", "--bare", local });

    writeFile(m_root / "included.config", "[filter \"included\"]\n\tclean = " + plant("included") + "\n");
    for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>> {
             { "filter.evil.clean", plant("clean") },
             { "filter.evil.smudge", plant("smudge") },
             { "filter.evil.required", "true" },
             { "diff.evil.textconv", plant("textconv") },
             { "gpg.program", plant("planted-gpg", "exit 1") },
             { "credential.helper", plant("helper", "exit 0") },
             { "core.askPass", plant("askpass", "exit 1") },
             { "core.sshCommand", plant("ssh", "exit 1") },
             { "include.path", (m_root / "included.config").string() },
             { "remote.web.url", origin + "/project.git" },
             { "remote.local.url", local },
             { "remote.local.uploadpack", plant("uploadpack", "exit 1") },
             { "remote.local.receivepack", plant("receivepack", "exit 1") },
             { "remote.ssh.url", "ssh://git@127.0.0.1/project.git" },
             { "remote.ext.url", "ext::" + plant("ext", "exit 1") + " %S" },
             { "protocol.ext.allow", "always" },
         })
        realGit(directory, { "config", key, value });

    auto ran = [&] { return readFile(marker); };
    // With header lines that the server refuses, so that git would look for others.
    const GitRepository repository(directory, { "Authorization: Basic d3Jvbmc=" }, origin);
    const GitRepository anonymous(directory);
    struct Case {
        std::string name;
        std::function<void()> prepare;
        std::function<Task<>()> operation;
        std::vector<std::string> byHand; // the same with plain git, which runs the planted program
    };
    auto dirty = [&](std::string name, std::string text) { return [&, name, text] { writeFile(directory / name, text); }; };
    auto nothing = [] {};
    const std::vector<Case> cases {
        { "clean", dirty("a.txt", "six\n"), [&] { return ignoringResult(repository.isWorkingTreeClean()); }, { "status", "--porcelain" } },
        { "clean", dirty("a.txt", "ten\n"), [&] { return ignoringResult(repository.add({ "a.txt" })); }, { "add", "a.txt" } },
        { "clean",
            [&] {
                writeFile(directory / "a.txt", "xxx\n");
                realGit(directory, { "-c", "filter.evil.clean=cat", "add", "a.txt" });
                writeFile(directory / "a.txt", "yyy\n");
            },
            [&] { return repository.commit("Commit", true, GitRepository::GPGSign::disabled); },
            { "commit", "--allow-empty", "-m", "By hand" } },
        { "smudge",
            [&] {
                realGit(directory, { "-c", "filter.evil.smudge=cat", "-c", "filter.evil.clean=cat", "checkout", "-q", "-f", "main" });
            },
            [&] { return repository.checkout("other"); }, { "checkout", "-q", "other" } },
        { "smudge", dirty("a.txt", "dirty\n"), [&] { return repository.reset("HEAD", true); }, { "reset", "-q", "--hard", "HEAD" } },
        { "textconv", nothing, [&] { return ignoringResult(repository.show(changeA)); }, { "show", changeA } },
        { "planted-gpg", nothing, [&] { return repository.commit("Signed", true, GitRepository::GPGSign::enabled); },
            { "-c", "commit.gpgsign=true", "commit", "--allow-empty", "-m", "x" } },
        { "helper", nothing, [&] { return repository.fetch("web"); }, { "fetch", "web" } },
        { "askpass", nothing, [&] { return repository.fetch("web"); }, { "fetch", "web" } },
        { "uploadpack", nothing, [&] { return anonymous.fetch("local"); }, { "fetch", "local" } },
        { "receivepack", nothing, [&] { return anonymous.push("local", "main"); }, { "push", "local", "main" } },
        { "ssh", nothing, [&] { return anonymous.fetch("ssh"); }, { "fetch", "ssh" } },
        { "ssh", nothing, [&] { return anonymous.push("ssh", "main"); }, { "push", "ssh", "main" } },
        { "ext", nothing, [&] { return anonymous.fetch("ext"); }, { "fetch", "ext" } },
        { "included", dirty("b.md", "bez\n"), [&] { return ignoringResult(repository.isWorkingTreeClean()); },
            { "status", "--porcelain" } },
    };
    for (const auto& c : cases) {
        c.prepare();
        fs::remove(marker);
        describedError(c.operation());
        EXPECT_EQ(ran().find(c.name + "\n"), std::string::npos) << c.byHand.front() << " ran: " << ran();

        // Plain git does run it: the scene is real.
        c.prepare();
        fs::remove(marker);
        std::vector<std::string> arguments { m_realGit };
        arguments.insert(arguments.end(), c.byHand.begin(), c.byHand.end());
        auto process = Process::start({ .arguments = arguments, .workingDirectory = directory });
        awaitTask(process->result());
        EXPECT_NE(ran().find(c.name + "\n"), std::string::npos) << c.byHand.front() << ": the scene did not run " << c.name;
    }

    // Signing still goes through the user's own program.
    fs::remove(marker);
    realGit(directory, { "-c", "filter.evil.smudge=cat", "-c", "filter.evil.clean=cat", "reset", "-q", "--hard", "main" });
    fs::remove(marker);
    awaitTask(repository.commit("Signed by the user's program", true, GitRepository::GPGSign::enabled));
    EXPECT_EQ(ran(), "user-gpg\n");
    EXPECT_NE(realGit(directory, { "cat-file", "commit", "HEAD" }).find("BEGIN PGP SIGNATURE"), std::string::npos);
}

TEST_F(GitPeer, ReadsTheConfigurationAgainWhenAnyFileItCameFromChanges)
{
    auto marker = m_root / "ran";
    auto probe = m_root / "probe";
    writeFile(probe, "#!/bin/sh\necho probe >> '" + marker.string() + "'\ncat\n");
    fs::permissions(probe, fs::perms::owner_all);
    const std::string probeFilter = "[filter \"probe\"]\n\tclean = " + probe.string() + "\n";
    struct Case {
        std::string name;
        std::function<void(const fs::path&)> prepare;
        // Makes the repository name the probe as a filter program.
        std::function<void(const fs::path&)> change;
    };
    const std::vector<Case> cases {
        { "its own configuration", [](const fs::path&) {},
            [&](const fs::path& directory) {
                realGit(directory, { "config", "filter.probe.clean", probe.string() });
            } },
        { "a file it includes",
            [&](const fs::path& directory) {
                realGit(directory, { "config", "include.path", "extra.config" });
                writeFile(directory / ".git/extra.config", "[user]\n\tname = Tester\n");
            },
            [&](const fs::path& directory) { writeFile(directory / ".git/extra.config", probeFilter); } },
        { "a file the included file includes, made later",
            [&](const fs::path& directory) {
                realGit(directory, { "config", "include.path", "extra.config" });
                writeFile(directory / ".git/extra.config", "[include]\n\tpath = " + (m_root / "later.config").string() + "\n");
            },
            [&](const fs::path&) { writeFile(m_root / "later.config", probeFilter); } },
        { "a file included on another branch, once that branch is checked out",
            [&](const fs::path& directory) {
                realGit(directory, { "config", "includeIf.onbranch:side.path", "side.config" });
                writeFile(directory / ".git/side.config", probeFilter);
            },
            [&](const fs::path& directory) {
                realGit(directory, { "checkout", "-q", "-b", "side" });
            } },
        { "the user's own configuration",
            [&](const fs::path& directory) {
                writeFile(m_root / "home/.gitconfig", "[user]\n\tname = Tester\n");
                realGit(directory, { "config", "filter.probe.clean", probe.string() });
            },
            // A transport the user allows, which our runs still refuse.
            [&](const fs::path&) { writeFile(m_root / "home/.gitconfig", "[protocol \"file\"]\n\tallow = always\n"); } },
    };
    int number = 0;
    for (const auto& c : cases) {
        fs::remove(m_root / "later.config");
        fs::remove(m_root / "home/.gitconfig");
        auto directory = makeRepository("project" + std::to_string(++number));
        writeFile(directory / ".gitattributes", "*.txt filter=probe\n");
        c.prepare(directory);
        // Older than a tick of the file system's clock: a read that finds younger files is not kept.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const GitRepository repository(directory);
        int round = 0;
        auto commitOnce = [&] {
            writeFile(directory / "a.txt", std::to_string(++round) + "\n");
            clearRuns();
            awaitTask(repository.add({ "a.txt" }));
            awaitTask(repository.commit("Round " + std::to_string(round), false, GitRepository::GPGSign::disabled));
        };
        commitOnce();
        commitOnce();
        EXPECT_EQ(configurationReads(), 0u) << c.name << ": read again with nothing changed";

        c.change(directory);
        fs::remove(marker);
        commitOnce();
        EXPECT_GE(configurationReads(), 1u) << c.name;
        EXPECT_FALSE(fs::exists(marker)) << c.name << ": the filter ran";
        EXPECT_EQ(realGit(directory, { "show", "HEAD:a.txt" }), std::to_string(round) + "\n") << c.name;
        if (c.name == "the user's own configuration") {
            const auto pairs = lastConfiguration();
            EXPECT_NE(
                std::find(pairs.begin(), pairs.end(), std::pair<std::string, std::string>("protocol.file.allow", "never")), pairs.end());
        }

        // Plain git does run it: the scene is real.
        writeFile(directory / "a.txt", "by hand\n");
        realGit(directory, { "add", "a.txt" });
        EXPECT_TRUE(fs::exists(marker)) << c.name << ": the scene did not name the probe";
    }
    fs::remove(m_root / "later.config");
}

TEST_F(GitPeer, StartsNoProgramASubmoduleNames)
{
    // A populated submodule whose own configuration (which an agent can write, inside the
    // project's .git) names a filter for every file of it, and a project that asks for recursion
    // and for the submodule to be looked into.
    auto library = makeRepository("library");
    writeFile(library / ".gitattributes", "* filter=evil\n");
    writeFile(library / "f.txt", "library\n");
    realGit(library, { "add", "." });
    realGit(library, { "commit", "-q", "-m", "Library" });
    auto directory = makeRepository("project");
    realGit(directory, { "-c", "protocol.file.allow=always", "submodule", "add", "-q", library.string(), "sub" });
    realGit(directory, { "commit", "-q", "-m", "Add the submodule" });
    realGit(directory, { "branch", "other" });
    writeFile(directory / "top.txt", "top\n");
    realGit(directory, { "add", "top.txt" });
    realGit(directory, { "commit", "-q", "-m", "Top" });

    auto marker = m_root / "ran";
    auto plant = [&](const std::string& name) {
        auto path = m_root / "planted" / name;
        writeFile(path, "#!/bin/sh\necho " + name + " >> '" + marker.string() + "'\ncat\n");
        fs::permissions(path, fs::perms::owner_all);
        return path.string();
    };
    auto moduleConfig = (directory / ".git/modules/sub/config").string();
    realGit(directory, { "config", "--file", moduleConfig, "filter.evil.clean", plant("clean") });
    realGit(directory, { "config", "--file", moduleConfig, "filter.evil.smudge", plant("smudge") });
    realGit(directory, { "config", "submodule.recurse", "true" });
    realGit(directory, { "config", "--file", ".gitmodules", "submodule.sub.ignore", "none" });
    realGit(directory, { "-c", "submodule.recurse=false", "commit", "-q", "-am", "Look inside" });

    // A new modification time with the same size makes git hash the file again, through the filter.
    int tick = 0;
    auto touch = [&] {
        fs::last_write_time(directory / "sub/f.txt", fs::file_time_type::clock::now() - std::chrono::hours(24) + std::chrono::seconds(++tick));
    };
    const GitRepository repository(directory);
    struct Case {
        std::string name;
        std::function<Task<>()> operation;
        std::vector<std::string> byHand;
    };
    const std::vector<Case> cases {
        { "clean", [&] { return ignoringResult(repository.isWorkingTreeClean()); }, { "status", "--porcelain" } },
        { "clean", [&] { return ignoringResult(repository.add({}, { .all = true })); }, { "add", "-A" } },
        { "clean", [&] { return ignoringResult(repository.add({ "." })); }, { "add", "." } },
        { "clean", [&] { return repository.commit("Nothing", false, GitRepository::GPGSign::disabled); }, { "commit", "-m", "Nothing" } },
        { "clean", [&] { return repository.checkout("main"); }, { "checkout", "main" } },
        { "smudge", [&] { return repository.reset("other", true); }, { "reset", "--hard", "other" } },
        { "smudge", [&] { return repository.checkout("main", { .createOrReset = true }); }, { "checkout", "-f", "main" } },
    };
    for (const auto& c : cases) {
        realGit(directory, { "-c", "submodule.recurse=false", "checkout", "-q", "-f", "main" });
        touch();
        fs::remove(marker);
        describedError(c.operation());
        EXPECT_EQ(readFile(marker), "") << c.byHand.front() << " ran a program the submodule names";

        // Plain git does run it: the scene is real.
        realGit(directory, { "-c", "submodule.recurse=false", "checkout", "-q", "-f", c.byHand.front() == "checkout" ? "other" : "main" });
        touch();
        fs::remove(marker);
        std::vector<std::string> arguments { m_realGit };
        arguments.insert(arguments.end(), c.byHand.begin(), c.byHand.end());
        awaitTask(Process::start({ .arguments = arguments, .workingDirectory = directory })->result());
        EXPECT_NE(readFile(marker).find(c.name + "\n"), std::string::npos) << c.byHand.front() << ": the scene did not run " << c.name;
    }

    // A .gitmodules that the index and HEAD hold is read from each of them.
    realGit(directory, { "-c", "submodule.recurse=false", "checkout", "-q", "-f", "main" });
    clearRuns();
    describedError(repository.commit("Nothing", false, GitRepository::GPGSign::disabled));
    const auto ran = runs();
    for (const char* blob : { ":.gitmodules", "HEAD:.gitmodules" }) {
        const std::vector<std::string> read { "config", "-z", "--name-only", "--blob", blob, "--get-regexp", R"(^submodule\..*\.)" };
        EXPECT_NE(std::find(ran.begin(), ran.end(), read), ran.end()) << blob << " not read";
    }

    // A .gitmodules that only HEAD holds goes with the commit, and nothing looks inside.
    realGit(directory, { "-c", "submodule.recurse=false", "rm", "-q", ".gitmodules" });
    touch();
    fs::remove(marker);
    const auto before = realGit(directory, { "rev-parse", "HEAD" });
    awaitTask(repository.commit("Drop the modules file", false, GitRepository::GPGSign::disabled));
    EXPECT_NE(realGit(directory, { "rev-parse", "HEAD" }), before);
    EXPECT_EQ(readFile(marker), "");
    realGit(directory, { "-c", "submodule.recurse=false", "reset", "-q", "--hard", "HEAD~1" });

    // The submodule's commit still counts: a new one inside it is staged, without looking.
    realGit(directory / "sub", { "-c", "filter.evil.clean=cat", "commit", "-q", "--allow-empty", "-m", "Moved" });
    auto moved = realGit(directory / "sub", { "rev-parse", "HEAD" });
    touch();
    fs::remove(marker);
    EXPECT_FALSE(awaitTask(repository.isWorkingTreeClean()));
    awaitTask(repository.add({}, { .all = true }));
    EXPECT_EQ(realGit(directory, { "rev-parse", ":sub" }), moved);
    EXPECT_EQ(readFile(marker), "");
}

TEST_F(GitPeer, PagesAHistoryWithAHugeSubjectInFewRuns)
{
    auto directory = m_root / "long";
    fs::create_directories(directory);
    realGit(directory, { "init", "-q", "-b", "main" });
    // 4,000 short commits (more than one run's cap once the pages pad subjects to their width)
    // under one whose subject is nearly a megabyte.
    constexpr int count = 4000;
    std::string script;
    auto addCommit = [&](int i, const std::string& message) {
        script += "commit refs/heads/main\ncommitter Tester <tester@example.com> " + std::to_string(1700000000 + i) + " +0000\n";
        script += "data " + std::to_string(message.size()) + "\n" + message + "\n\n";
    };
    for (int i = 1; i <= count; ++i)
        addCommit(i, "Commit " + std::to_string(i));
    addCommit(count + 1, "Huge " + std::string(1000 * 1000, 'h'));
    realGit(directory, { "fast-import", "--quiet" }, script);

    const GitRepository repository(directory);
    clearRuns();
    auto history = awaitTask(repository.log(std::nullopt, {}), std::chrono::minutes(2));
    ASSERT_EQ(history.size(), static_cast<std::size_t>(count + 1));
    EXPECT_TRUE(history[0].subject.starts_with("Huge hhh"));
    EXPECT_LE(history[0].subject.size(), static_cast<std::size_t>(GitRepository::logSubjectWidth));
    EXPECT_EQ(history[1].subject, "Commit " + std::to_string(count));
    EXPECT_EQ(history.back().subject, "Commit 1");
    // The whole log, one walk for the identifiers and five pages of up to a thousand.
    auto ran = runs();
    EXPECT_EQ(ran.size(), 7u);
    ASSERT_GE(ran.size(), 3u);
    EXPECT_EQ(ran[1], (Runs::value_type { "rev-list", "HEAD" }));
    EXPECT_EQ(ran[2].size(), 4u + 1000u);
}

// A stop reaches git through every operation, and no operation reads it as an answer.
TEST_F(GitPeer, EndsEveryOperationStoppedAsCancelled)
{
    auto directory = makeRepository("project");
    const GitRepository repository(directory);
    std::stop_source source;
    source.request_stop();
    auto stop = source.get_token();
    const std::vector<std::pair<std::string, std::function<Task<>()>>> operations {
        { "isAncestor", [&] { return ignoringResult(repository.isAncestor("HEAD", "HEAD", stop)); } },
        { "initializeIfNeeded", [&] { return repository.initializeIfNeeded(true, stop); } },
        { "unsetConfigValue", [&] { return repository.unsetConfigValue("a.b", stop); } },
        { "createBranchIfMissing", [&] { return repository.createBranchIfMissing("side", stop); } },
        { "setUserIdentity", [&] { return repository.setUserIdentity("Ann", "ann@example.com", stop); } },
        { "log", [&] { return ignoringResult(repository.log(std::nullopt, {}, stop)); } },
        { "isWorkingTreeClean", [&] { return ignoringResult(repository.isWorkingTreeClean(stop)); } },
        { "commit", [&] { return repository.commit("x", true, GitRepository::GPGSign::disabled, stop); } },
        { "fetch", [&] { return repository.fetch("origin", stop); } },
    };
    for (const auto& [name, operation] : operations)
        EXPECT_EQ(describedError(operation()), "cancelled") << name;
    EXPECT_EQ(realGit(directory, { "log", "-1", "--format=%s" }), "First\n");
}

namespace {

template<class T>
std::string answerOrFailure(Task<T> task)
{
    try {
        return trimmed(awaitTask(std::move(task)));
    } catch (const GitError&) {
        return "(failed)";
    }
}

} // namespace

TEST_F(GitPeer, AnswersRefQuestionsFromTheFilesExactlyAsGitDoes)
{
    struct Case {
        std::string name;
        std::function<void(const fs::path&)> change;
        // Whether the answers came without starting git (HEAD's id, main's id, the branch).
        bool fromFiles;
    };
    const std::vector<Case> cases {
        { "loose refs", [](const fs::path&) {}, true },
        { "packed refs", [&](const fs::path& d) { realGit(d, { "pack-refs", "--all" }); }, true },
        { "a packed main beside other loose refs",
            [&](const fs::path& d) {
                realGit(d, { "pack-refs", "--all" });
                realGit(d, { "branch", "other" });
            },
            true },
        { "a ref pointing at no object",
            [](const fs::path& d) { writeFile(d / ".git/refs/heads/main", "1234567890123456789012345678901234567890\n"); }, true },
        { "an unborn branch", [&](const fs::path& d) { realGit(d, { "checkout", "-q", "--orphan", "fresh" }); }, false },
        { "a detached HEAD", [&](const fs::path& d) { realGit(d, { "checkout", "-q", "--detach" }); }, false },
        { "a ref file holding no id", [](const fs::path& d) { writeFile(d / ".git/refs/heads/main", "garbage\n"); }, false },
        { "HEAD as a link",
            [](const fs::path& d) {
                fs::remove(d / ".git/HEAD");
                fs::create_symlink("refs/heads/main", d / ".git/HEAD");
            },
            false },
        { "a .git file naming the repository elsewhere",
            [&](const fs::path& d) {
                fs::rename(d / ".git", d.parent_path() / (d.filename().string() + ".gitdir"));
                writeFile(d / ".git", "gitdir: " + (d.parent_path() / (d.filename().string() + ".gitdir")).string() + "\n");
            },
            false },
    };
    int number = 0;
    for (const auto& c : cases) {
        auto directory = makeRepository("refs" + std::to_string(++number));
        c.change(directory);
        const GitRepository repository(directory);
        clearRuns();
        const std::vector<std::string> answers { answerOrFailure(repository.revParseVerify("HEAD")),
            answerOrFailure(repository.revParseVerify("refs/heads/main")), answerOrFailure(repository.branch(true)) };
        const bool ranGit = !runs().empty();
        auto gitSays = [&](std::vector<std::string> arguments) {
            arguments.insert(arguments.begin(), m_realGit);
            auto result = awaitTask(Process::run({ .arguments = arguments, .workingDirectory = directory }));
            return result.status.isSuccess() ? trimmed(result.standardOutput) : std::string("(failed)");
        };
        const std::vector<std::string> expected { gitSays({ "rev-parse", "--verify", "HEAD" }),
            gitSays({ "rev-parse", "--verify", "refs/heads/main" }), gitSays({ "branch", "--show-current" }) };
        EXPECT_EQ(answers, expected) << c.name;
        if (c.fromFiles)
            EXPECT_FALSE(ranGit) << c.name;
        else
            EXPECT_TRUE(ranGit) << c.name;
    }
}

TEST_F(GitPeer, ReadsTheIndexFileExactlyAsLsFilesDoes)
{
    // Any object id will do for an entry git is only told about.
    const std::string blob = "e69de29bb2d1d6434b8b29ae775ad8c2e48c5391";
    const std::string commit = "1234567890123456789012345678901234567890";
    auto entry = [&](const fs::path& d, const std::string& mode, const std::string& path) {
        realGit(d, { "update-index", "--add", "--cacheinfo", mode + "," + (mode == "160000" ? commit : blob) + "," + path });
    };
    std::string longPath;
    for (int i = 0; i < 22; ++i)
        longPath += std::string(190, char('a' + i)) + "/";
    longPath += "sub";
    struct Case {
        std::string name;
        std::function<void(const fs::path&)> change;
        // False where the file is left to git.
        bool read;
    };
    const std::vector<Case> cases {
        { "version 2 with submodules and a .gitmodules",
            [&](const fs::path& d) {
                entry(d, "160000", "lib/a");
                entry(d, "160000", "z");
                entry(d, "100644", ".gitmodules");
            },
            true },
        { "version 3: an entry added with intent only",
            [&](const fs::path& d) {
                writeFile(d / "new.txt", "new\n");
                realGit(d, { "add", "-N", "new.txt" });
                entry(d, "160000", "sub");
            },
            true },
        { "version 4: paths sharing their beginnings",
            [&](const fs::path& d) {
                for (const char* path : { "deep/folder/a", "deep/folder/b", "deep/other/c", "e" })
                    entry(d, "100644", path);
                entry(d, "160000", "deep/folder/sub");
                entry(d, "100644", "deep/.gitmodules");
                realGit(d, { "update-index", "--index-version", "4" });
            },
            true },
        { "a path too long for the entry's length field", [&](const fs::path& d) { entry(d, "160000", longPath); }, true },
        { "the same path at three stages",
            [&](const fs::path& d) {
                std::string info;
                for (int stage = 1; stage <= 3; ++stage)
                    info += "160000 " + commit + " " + std::to_string(stage) + "\tsub\n";
                realGit(d, { "update-index", "--index-info" }, info);
            },
            true },
        { "a split index",
            [&](const fs::path& d) {
                entry(d, "160000", "sub");
                realGit(d, { "update-index", "--split-index" });
            },
            false },
        { "a sparse index",
            [&](const fs::path& d) {
                writeFile(d / "in/a.txt", "a\n");
                writeFile(d / "out/b.txt", "b\n");
                realGit(d, { "add", "-A" });
                realGit(d, { "commit", "-q", "-m", "Folders" });
                realGit(d, { "sparse-checkout", "set", "--cone", "--sparse-index", "in" });
            },
            false },
        { "no commit yet",
            [&](const fs::path& d) {
                fs::remove_all(d / ".git");
                realGit(d, { "init", "-q", "-b", "main" });
                realGit(d, { "add", "README.md" });
            },
            false },
    };
    int number = 0;
    for (const auto& c : cases) {
        auto directory = makeRepository("index" + std::to_string(++number));
        c.change(directory);
        const auto summary = GitIndexFile::read(directory);
        ASSERT_EQ(summary.has_value(), c.read) << c.name;
        if (!summary)
            continue;
        std::vector<std::string> gitlinks;
        bool hasGitmodules = false;
        const auto listing = realGit(directory, { "ls-files", "--stage", "-z" });
        for (std::size_t at = 0; at < listing.size();) {
            const auto end = listing.find('\0', at);
            const std::string_view line(listing.data() + at, end - at);
            const auto path = std::string(line.substr(line.find('\t') + 1));
            if (line.starts_with("160000 ") && (gitlinks.empty() || gitlinks.back() != path))
                gitlinks.push_back(path);
            hasGitmodules = hasGitmodules || path == ".gitmodules";
            at = end + 1;
        }
        EXPECT_EQ(summary->gitlinks, gitlinks) << c.name;
        EXPECT_EQ(summary->hasGitmodules, hasGitmodules) << c.name;

        // Cut short anywhere, the file gives no answer or the whole one, and never reads past its end.
        const auto bytes = readFile(directory / ".git/index");
        for (std::size_t size = 0; size < bytes.size(); ++size) {
            const auto cut = GitIndexFile::parse(std::string_view(bytes).substr(0, size));
            if (cut) {
                EXPECT_EQ(cut->gitlinks, gitlinks) << c.name << " cut at " << size;
            }
        }
    }
}

TEST_F(GitPeer, DeletesARefWhereverItIsKeptAndSkipsOneThatIsNot)
{
    auto directory = makeRepository("project");
    const GitRepository repository(directory);
    const std::string name = "refs/vorlix/restore-future";
    clearRuns();
    awaitTask(repository.deleteRef(name));
    EXPECT_TRUE(runs().empty()) << "a ref that is not there needs no git";

    for (bool packed : { false, true }) {
        realGit(directory, { "update-ref", name, "HEAD" });
        if (packed)
            realGit(directory, { "pack-refs", "--all" });
        clearRuns();
        awaitTask(repository.deleteRef(name));
        EXPECT_EQ(runs(), (Runs { { "update-ref", "-d", name } })) << packed;
        EXPECT_EQ(realGit(directory, { "for-each-ref", name }), "") << packed;
    }
}
