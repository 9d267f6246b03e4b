#include "Base/JSON/JSONCodec.h"
#include "Foundation/Git/GitCommit.h"
#include "Foundation/Git/GitOperationError.h"
#include "Foundation/Git/GitRepository.h"
#include "Support/AwaitTask.h"
#include "Support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <functional>

using namespace vorlix;
using test::awaitTask;

namespace {

const std::string sha = "0123456789abcdef0123456789abcdef01234567";

std::string record(const std::string& id, const std::string& date, const std::string& subject)
{
    return id + "\x1f" + date + "\x1f" + subject + "\x1e";
}

std::string messageOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const Error& error) {
        return error.description();
    }
    return "(no error)";
}

} // namespace

TEST(GitError, DisplaysCommandsOnOneLine)
{
    struct Case {
        std::vector<std::string> command;
        std::string displayed;
    };
    const std::vector<Case> cases {
        { { "git", "commit", "-m", "Add the login screen" }, "git commit -m \"Add the login screen\"" },
        { { "git", "config", "--default", "", "--get", "a.b" }, "git config --default \"\" --get a.b" },
        { { "git", "x", "say \"hi\"" }, "git x \"say \\\"hi\\\"\"" },
        { { "git", "x", "it's" }, "git x \"it's\"" },
        { { "git", "x", "back\\slash" }, "git x back\\slash" },
        { { "git", "x", "tab\there", "line\nbreak", "nbsp\u00a0x", "ideographic\u3000x" },
            "git x \"tab\there\" \"line\nbreak\" \"nbsp\u00a0x\" \"ideographic\u3000x\"" },
        { { "git", "-c", "http.extraHeader=Authorization: Bearer secret", "push", "origin", "main" },
            "git -c http.extraHeader= push origin main" },
        { { "git", "-c", "http.extraHeader=" }, "git -c http.extraHeader=" },
        { {}, "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(GitError::displayedCommand(c.command), c.displayed);
}

TEST(GitError, BuildsEachCaseMessage)
{
    const std::vector<std::string> command { "git", "push", "origin", "main" };
    struct Case {
        GitError error;
        std::string message;
    };
    const std::vector<Case> cases {
        { GitError::invalidArgument("push remote must not be empty"), "Invalid git argument: push remote must not be empty" },
        { GitError::launchFailed(command, "git: No such file or directory"),
            "Failed to launch `git push origin main`: git: No such file or directory" },
        { GitError::commandFailed(command, "exited(1)", "out\n", "\n error: rejected \n"),
            "Git command failed (`exited(1)`): `git push origin main` (stderr: error: rejected)" },
        { GitError::commandFailed(command, "exited(1)", " word\n", " \n"),
            "Git command failed (`exited(1)`): `git push origin main` (stdout: word)" },
        { GitError::commandFailed(command, "signaled(9)", " ", "\n"),
            "Git command failed (`signaled(9)`): `git push origin main` (no output)" },
        { GitError::unexpectedOutput(command, "maybe"), "Unexpected git output for `git push origin main`: maybe" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.description(), c.message);
        EXPECT_EQ(c.error.displayDescription(), c.message);
    }
}

TEST(GitOperationError, KeepsTheMostUsefulText)
{
    const std::vector<std::string> command { "git", "commit", "-m", "x" };
    struct Case {
        GitError error;
        std::string message;
        GitOperationError::Case kind;
    };
    const std::vector<Case> cases {
        { GitError::commandFailed(command, "exited(1)", "", " ! [rejected] main\nerror: failed\n"),
            "A git operation failed: ! [rejected] main\nerror: failed", GitOperationError::Case::commandFailed },
        { GitError::commandFailed(command, "exited(1)", "word\n", "  \n"), "A git operation failed: word",
            GitOperationError::Case::commandFailed },
        { GitError::commandFailed(command, "exited(128)", "", ""),
            "A git operation failed: Git command failed (`exited(128)`): `git commit -m x` (no output)",
            GitOperationError::Case::commandFailed },
        { GitError::launchFailed(command, "git: No such file or directory"), "Failed to launch git: git: No such file or directory",
            GitOperationError::Case::processLaunchFailed },
        { GitError::invalidArgument("push remote must not be empty"), "Failed to launch git: push remote must not be empty",
            GitOperationError::Case::processLaunchFailed },
        { GitError::unexpectedOutput(command, "odd output"), "Failed to launch git: odd output",
            GitOperationError::Case::processLaunchFailed },
    };
    for (const auto& c : cases) {
        GitOperationError converted(c.error);
        EXPECT_EQ(converted.description(), c.message);
        EXPECT_EQ(converted.errorCase(), c.kind);
    }
    EXPECT_EQ(GitOperationError::operationBlocked("Pushing is turned off for this project.").description(),
        "Pushing is turned off for this project.");
}

TEST(GitError, RecognisesNothingToCommit)
{
    const std::vector<std::string> command { "git", "commit", "-m", "x" };
    struct Case {
        GitError error;
        bool nothing;
    };
    const std::vector<Case> cases {
        { GitError::commandFailed(command, "exited(1)", "On branch main\nnothing to commit, working tree clean\n", ""), true },
        { GitError::commandFailed(command, "exited(1)", "", "No Changes Added To Commit"), true },
        { GitError::commandFailed(command, "exited(1)", "NO CHANGES ADDED TO COMMIT", ""), true },
        { GitError::commandFailed(command, "exited(1)", "", "fatal: not a git repository"), false },
        // The two streams are joined by a line feed, so the words cannot span them.
        { GitError::commandFailed(command, "exited(1)", "to commit", "nothing"), false },
        { GitError::unexpectedOutput(command, "nothing to commit"), false },
        { GitError::launchFailed(command, "nothing to commit"), false },
        { GitError::invalidArgument("nothing to commit"), false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.error.isNothingToCommit(), c.nothing) << c.error.description();
}

TEST(GitCommitID, AcceptsNonEmptyHexTextUnchanged)
{
    struct Case {
        std::string text;
        bool valid;
    };
    const std::vector<Case> cases {
        { sha, true },
        { "ABCDEF0", true },
        { "a", true },
        { "\uFF10\uFF21\uFF46", true }, // full-width digits count
        { "", false },
        { "abc def", false },
        { "abcg", false },
        { "abc-def", false },
        { " abc", false },
        { "abc\n", false },
        { "\xff\xfe", false },
    };
    for (const auto& c : cases) {
        if (c.valid) {
            EXPECT_EQ(GitCommit::ID(c.text).stringValue(), c.text);
        } else {
            try {
                GitCommit::ID id(c.text);
                ADD_FAILURE() << "accepted " << c.text;
            } catch (const GitCommit::ID::ValidationError& error) {
                EXPECT_EQ(error.errorCase(), GitCommit::ID::ValidationError::Case::invalidFormat);
                EXPECT_EQ(error.text(), c.text);
            }
        }
    }
    EXPECT_NE(GitCommit::ID("abc"), GitCommit::ID("ABC"));
}

TEST(GitCommitID, AbbreviatesAfterEightCharacters)
{
    EXPECT_EQ(GitCommit::ID("12345678").abbreviated(), "12345678");
    EXPECT_EQ(GitCommit::ID("1234567").abbreviated(), "1234567");
    EXPECT_EQ(GitCommit::ID(sha).abbreviated(), "01234567\u2026");
}

TEST(GitCommitID, TravelsAsAJSONString)
{
    JSONEncoder encoder;
    JSONDecoder decoder;
    EXPECT_EQ(encoder.encode(GitCommit::ID("ABC123")), "\"ABC123\"");
    EXPECT_EQ(decoder.decode<GitCommit::ID>(std::string_view("\"ABC123\"")), GitCommit::ID("ABC123"));
    for (const auto* text : { "\"\"", "\"xyz\"" }) {
        try {
            decoder.decode<GitCommit::ID>(std::string_view(text));
            ADD_FAILURE() << text;
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.errorCase(), DecodingError::Case::dataCorrupted);
            EXPECT_NE(error.description().find("Git commit IDs must be non-empty hex strings."), std::string::npos) << error.description();
        }
    }
    EXPECT_THROW(decoder.decode<GitCommit::ID>(std::string_view("12")), DecodingError);
}

TEST(GitLog, ParsesRecords)
{
    const std::vector<std::string> command { "git", "log" };
    const std::string otherSha = "fedcba9876543210fedcba9876543210fedcba98";
    const std::string date = "2024-05-01T12:00:00+02:00";
    const auto moment = Date::fromUnix(1714557600);
    struct Case {
        std::string output;
        std::vector<GitCommit> commits;
    };
    const std::vector<Case> cases {
        { "", {} },
        { record(sha, date, "First") + "\n" + record(otherSha, date, "Second"),
            { { GitCommit::ID(sha), "First", moment }, { GitCommit::ID(otherSha), "Second", moment } } },
        { record(sha, date, "  padded \t"), { { GitCommit::ID(sha), "padded", moment } } },
        { record(sha, date, ""), { { GitCommit::ID(sha), "(no commit message)", moment } } },
        { record(sha, date, "   "), { { GitCommit::ID(sha), "(no commit message)", moment } } },
        { record(sha, "2024-05-01T10:00:00.250Z", "Fraction"), { { GitCommit::ID(sha), "Fraction", moment.addingTimeInterval(0.25) } } },
        // A subject holding the separators still reads; a unit separator cuts it there.
        { record(sha, date, "Title \x1e with a record separator") + "\n" + record(otherSha, date, "Next"),
            { { GitCommit::ID(sha), "Title \x1e with a record separator", moment }, { GitCommit::ID(otherSha), "Next", moment } } },
        { record(sha, date, "ends in\x1e") + "\n" + record(otherSha, date, "Next\x1e"),
            { { GitCommit::ID(sha), "ends in\x1e", moment }, { GitCommit::ID(otherSha), "Next\x1e", moment } } },
        { record(sha, date, "cut\x1fhere"), { { GitCommit::ID(sha), "cut", moment } } },
        // Subjects are cut to 256 columns as git cuts them; what a page of git's own cut and
        // padding gives reads the same.
        { record(sha, date, std::string(256, 'a')), { { GitCommit::ID(sha), std::string(256, 'a'), moment } } },
        { record(sha, date, std::string(300, 'a')), { { GitCommit::ID(sha), std::string(254, 'a') + "..", moment } } },
        { record(sha, date, std::string(254, 'a') + ".."), { { GitCommit::ID(sha), std::string(254, 'a') + "..", moment } } },
        { record(sha, date, "Padded" + std::string(250, ' ')), { { GitCommit::ID(sha), "Padded", moment } } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(GitRepository::parseLog(c.output, command), c.commits) << c.output;
}

// Git's own cut leaves broken UTF-8 whole and a wide character across the border; ours cuts
// every subject to the width: each byte of a broken sequence a character of one column, the
// bytes that stay before the cut kept as they were.
TEST(GitLog, CutsEverySubjectToTheWidthWhateverItsBytes)
{
    const std::vector<std::string> command { "git", "log" };
    const std::string date = "2024-05-01T12:00:00+02:00";
    const auto repeat = [](std::string_view piece, int count) {
        std::string text;
        for (int i = 0; i < count; ++i)
            text += piece;
        return text;
    };
    const struct {
        const char* name;
        std::string subject;
        std::string expected;
    } cases[] = {
        { "a stray byte past the width", std::string(300, 'k') + "\xff" + "broken", std::string(254, 'k') + ".." },
        { "a stray byte first", "\xff" + std::string(300, 'a'), "\xff" + std::string(253, 'a') + ".." },
        { "an overlong form", std::string(150, 'a') + "\xc0\x80" + std::string(150, 'b'),
            std::string(150, 'a') + "\xc0\x80" + std::string(102, 'b') + ".." },
        { "a surrogate", "\xed\xa0\x80" + std::string(300, 'x'), "\xed\xa0\x80" + std::string(251, 'x') + ".." },
        { "continuation bytes alone", std::string(400, '\x80'), std::string(254, '\x80') + ".." },
        { "wide characters, then a cut sequence", repeat("\xe4\xb8\xad", 200) + "\xe4\xb8", repeat("\xe4\xb8\xad", 127) + ".." },
        { "broken, then a unit separator", std::string(300, 'a') + "\x1f\xfe", std::string(254, 'a') + ".." },
        { "a wide character across the border", std::string(253, 'd') + repeat("\xe6\x97\xa5", 3), std::string(253, 'd') + ".." },
        // No wider than the width: left as it is.
        { "short and broken", "Fix \xff the \xc3 title", "Fix \xff the \xc3 title" },
        { "256 columns with a broken byte", std::string(255, 'a') + "\xff", std::string(255, 'a') + "\xff" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto commits = GitRepository::parseLog(record(sha, date, c.subject), command);
        ASSERT_EQ(commits.size(), 1u);
        EXPECT_EQ(commits[0].subject, c.expected);
        EXPECT_LE(GitRepository::logSubjectColumns(commits[0].subject), std::size_t(GitRepository::logSubjectWidth));
    }
}

TEST(GitLog, RefusesTheWholeOutputForOneMalformedRecord)
{
    const std::vector<std::string> command { "git", "log", "-n", "2" };
    const std::string good = record(sha, "2024-05-01T12:00:00+02:00", "Fine") + "\n";
    const std::vector<std::string> badRecords {
        sha + "\x1f" + "2024-05-01T12:00:00+02:00",
        sha + "\x1f" + "yesterday\x1f" + "Subject",
        std::string("0123g\x1f") + "2024-05-01T12:00:00+02:00\x1f" + "Subject",
        "\x1f" + std::string("2024-05-01T12:00:00+02:00\x1f") + "Subject",
    };
    for (const auto& bad : badRecords) {
        try {
            GitRepository::parseLog(good + bad + "\x1e", command);
            ADD_FAILURE() << bad;
        } catch (const GitError& error) {
            ASSERT_NE(error.as<GitError::UnexpectedOutput>(), nullptr);
            EXPECT_EQ(error.as<GitError::UnexpectedOutput>()->command, command);
            EXPECT_EQ(error.as<GitError::UnexpectedOutput>()->output, "\n" + bad);
        }
    }
}

TEST(GitLog, ReadsStrictCommitDates)
{
    struct Case {
        std::string text;
        std::optional<double> unixTime;
    };
    const std::vector<Case> cases {
        { "2024-05-01T12:00:00+02:00", 1714557600 },
        { "2024-05-01T04:00:00-06:00", 1714557600 },
        { " 2024-05-01T10:00:00Z\n", 1714557600 },
        { "2024-05-01T10:00:00.5+00:00", 1714557600.5 },
        { "2024-05-01T12:00:00+0200", 1714557600 },
        { "", std::nullopt },
        { "   ", std::nullopt },
        { "2024-05-01 12:00:00 +0200", std::nullopt },
        { "Wed May 1 12:00:00 2024 +0200", std::nullopt },
    };
    for (const auto& c : cases) {
        auto date = GitRepository::parseCommitDate(c.text);
        ASSERT_EQ(date.has_value(), c.unixTime.has_value()) << c.text;
        if (date) {
            EXPECT_DOUBLE_EQ(date->unixTime(), *c.unixTime) << c.text;
        }
    }
}

// A log record's date reads as the single date does, whatever surrounds it.
TEST(GitLog, ReadsTheDatesOfRecordsAsSingleDates)
{
    const std::vector<std::string> command { "git", "log" };
    for (const std::string text : { "2024-05-01T12:00:00+02:00", "2024-05-01T10:00:00.5Z", " 2024-05-01T10:00:00Z\n",
             "\u30002024-05-01T10:00:00Z\u3000", "2024-05-01T10:00:00Z\u00e9", "", "yesterday", "2024-05-01T10:00:00.Z" }) {
        SCOPED_TRACE(text);
        const auto single = GitRepository::parseCommitDate(text);
        std::optional<std::vector<GitCommit>> commits;
        try {
            commits = GitRepository::parseLog(record(sha, text, "Subject"), command);
        } catch (const GitError& error) {
            EXPECT_NE(error.as<GitError::UnexpectedOutput>(), nullptr);
        }
        ASSERT_EQ(commits.has_value(), single.has_value());
        if (commits) {
            ASSERT_EQ(commits->size(), 1u);
            EXPECT_EQ(commits->front().committedAt, *single);
        }
    }
}

TEST(GitRepository, ValidatesArgumentsBeforeStartingGit)
{
    EXPECT_EQ(GitRepository::validatedArgument("  main \n", "checkout target"), "main");
    EXPECT_EQ(
        messageOf([] { GitRepository::validatedArgument(" \n\t\u3000", "pathspec"); }), "Invalid git argument: pathspec must not be empty");

    // A folder that does not exist: had git been started, the failure would be a launch failure.
    const GitRepository repository(test::temporaryRoot() / "missing");
    const GitRepository withHeaders(test::temporaryRoot() / "missing", { "Authorization: Basic eDp5" });
    using Operation = std::function<Task<>()>;
    struct Case {
        Operation operation;
        std::string message;
    };
    auto drop = [](auto task) -> Task<> { co_await std::move(task); };
    const std::vector<Case> cases {
        { [&] { return drop(repository.configValue("  ")); }, "config key must not be empty" },
        { [&] { return drop(repository.setConfigValue("a.b", " ")); }, "config value must not be empty" },
        { [&] { return drop(repository.setConfigValue(" ", " ")); }, "config key must not be empty" },
        { [&] { return drop(repository.unsetConfigValue("  ")); }, "config key must not be empty" },
        { [&] { return drop(repository.setUserName("\n")); }, "user.name must not be empty" },
        { [&] { return drop(repository.revParseVerify(" ")); }, "verify object must not be empty" },
        { [&] { return drop(repository.symbolicRef("", false)); }, "symbolic-ref name must not be empty" },
        { [&] { return drop(repository.show(" ")); }, "show object must not be empty" },
        { [&] { return drop(repository.log(0, {})); }, "log maxCount must be greater than 0" },
        { [&] {
             return drop(repository.log(std::nullopt, { "HEAD", "  " }));
         },
            "log revision must not be empty" },
        { [&] { return drop(repository.checkout(" ", { .createOrReset = true, .startPoint = "main", .detach = true })); },
            "checkout target must not be empty" },
        { [&] { return drop(repository.checkout("main", { .createOrReset = true, .startPoint = "x", .detach = true })); },
            "checkout cannot use createOrReset and detach together" },
        { [&] { return drop(repository.checkout("main", { .startPoint = "x" })); }, "checkout startPoint requires createOrReset" },
        { [&] { return drop(repository.checkout("main", { .createOrReset = true, .startPoint = " " })); },
            "checkout start point must not be empty" },
        { [&] {
             return drop(repository.add({ "a", "  " }, { .all = true }));
         },
            "pathspec must not be empty" },
        { [&] { return drop(repository.commit(" \n", false, GitRepository::GPGSign::inherit)); }, "commit message must not be empty" },
        { [&] { return drop(repository.reset("", true)); }, "reset target must not be empty" },
        { [&] { return drop(repository.updateRef(" ", "HEAD")); }, "ref name must not be empty" },
        { [&] { return drop(repository.updateRef("refs/x", " ")); }, "ref target must not be empty" },
        { [&] { return drop(repository.deleteRef(" ")); }, "ref name must not be empty" },
        { [&] { return drop(repository.clone(" ")); }, "clone URL must not be empty" },
        { [&] { return drop(repository.push(" ", "main")); }, "push remote must not be empty" },
        { [&] { return drop(repository.push("origin", " ")); }, "push refspec must not be empty" },
        { [&] { return drop(repository.fetch("")); }, "fetch remote must not be empty" },
        { [&] { return drop(repository.addRemote(" ", "u")); }, "remote name must not be empty" },
        { [&] { return drop(repository.setRemoteURL("origin", " ")); }, "remote URL must not be empty" },
        { [&] { return drop(repository.mergeBaseIsAncestor(" ", "b")); }, "ancestor must not be empty" },
        { [&] { return drop(repository.mergeBaseIsAncestor("a", " ")); }, "descendant must not be empty" },
        // Text from outside that git would read as an option.
        { [&] { return drop(repository.clone("--upload-pack=touch /tmp/x")); }, "clone URL must not start with \"-\"" },
        { [&] { return drop(repository.fetch("--upload-pack=x")); }, "fetch remote must not start with \"-\"" },
        { [&] { return drop(repository.push("origin", "--delete")); }, "push refspec must not start with \"-\"" },
        { [&] { return drop(repository.checkout("-")); }, "checkout target must not start with \"-\"" },
        { [&] { return drop(repository.mergeFastForwardOnly("-s")); }, "merge target must not start with \"-\"" },
        { [&] { return drop(repository.push("origin", "main", { .forceWithLease = "-x" })); }, "push lease must not start with \"-\"" },
        // A clone carries the header lines: only to an http or https origin.
        { [&] { return drop(repository.clone("/srv/origin.git")); }, "clone URL must be an http or https URL" },
        { [&] { return drop(repository.clone("file:///srv/origin.git")); }, "clone URL must be an http or https URL" },
        { [&] { return drop(repository.clone("ext::sh -c touch% /tmp/x")); }, "clone URL must be an http or https URL" },
        { [&] { return drop(repository.clone("ssh://host/origin.git")); }, "clone URL must be an http or https URL" },
        { [&] { return drop(repository.log(std::nullopt, { " --output=/tmp/x" })); }, "log revision must not start with \"-\"" },
        { [&] { return drop(repository.revParseVerify("--all")); }, "verify object must not start with \"-\"" },
        { [&] { return drop(repository.addRemote("origin", "-u")); }, "remote URL must not start with \"-\"" },
        { [&] { return drop(repository.updateRef("refs/x", "-d")); }, "ref target must not start with \"-\"" },
        // Header lines with no origin to go to.
        { [&] { return drop(withHeaders.fetch("origin")); }, "httpHeaderOrigin must not be empty" },
        { [&] { return drop(withHeaders.push("origin", "main")); }, "httpHeaderOrigin must not be empty" },
    };
    for (const auto& c : cases) {
        auto message = messageOf([&] { awaitTask(c.operation()); });
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
    }
}

TEST(GitRepository, KeepsItsFolderInNormalForm)
{
    EXPECT_EQ(GitRepository("/a/b/../c/./d/").directoryURL(), std::filesystem::path("/a/c/d"));
    EXPECT_EQ(GitRepository("/").directoryURL(), std::filesystem::path("/"));
}

TEST(GitRepository, NamesTheOriginOfAnHTTPURL)
{
    struct Case {
        std::string url;
        std::optional<std::string> origin;
    };
    const std::vector<Case> cases {
        { "https://github.com/owner/repo.git", "https://github.com" },
        { "HTTPS://GitHub.com:443/owner/repo.git", "https://github.com" },
        { "http://127.0.0.1:8080/project.git", "http://127.0.0.1:8080" },
        { "http://example.com:80/x", "http://example.com" },
        { "https://x-access-token:secret@github.com/o/r", "https://github.com" },
        { "https://[::1]:8443/x", "https://[::1]:8443" },
        { "ssh://git@github.com/o/r", std::nullopt },
        { "git@github.com:o/r.git", std::nullopt },
        { "/srv/project.git", std::nullopt },
        { "ext::sh -c evil", std::nullopt },
        { "https:///nohost", std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(GitRepository::originOf(c.url), c.origin) << c.url;
}
