/*
 * Drives commits of agent turns and of the user's own file changes through real git, then reads
 * the outcome back with plain git commands. A test usually makes a project with one commit per
 * given subject, changes its tree, awaits one repository operation and compares subjects, branch
 * and status. Turns land on "main" unless the project is an imported one, a detached HEAD gets
 * nothing, and a tree equal to HEAD gets no commit. Deleted files pass through the home Trash
 * before they are committed, so those tests look there as well.
 */
#include "AppServer/Repository/AgentProjectGitRepository.h"
#include "AppServer/Repository/FileTrash.h"
#include "Base/Settings/UserDefaults.h"
#include "Foundation/Git/GitOperationError.h"
#include "GitProjectFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace vorlix;
using test::awaitTask;
using test::readFile;
using test::writeFile;
namespace fs = std::filesystem;

namespace {

class ProjectRepositoryPeer : public test::GitProjectFixture {
protected:
    // Catches GitOperationError alone; another exception still fails the test as itself. The
    // operation has to await its task inside the call, or the error would be thrown outside this
    // try. The placeholder text makes a missing error readable in the failure message.
    std::string errorOf(std::function<void()> operation)
    {
        try {
            operation();
        } catch (const GitOperationError& error) {
            return error.description();
        }
        return "(no error)";
    }

    std::vector<std::string> restoreBranches(const fs::path& directory) const
    {
        auto text = git(directory, { "for-each-ref", "--format=%(refname)", "refs/heads/vorlix/restore/" });
        std::vector<std::string> refs;
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);)
            refs.push_back(line);
        return refs;
    }
};

} // namespace

// The reply is the agent's last text, from which the title is taken. Without a usable title the
// commit gets a fixed subject, and the work is committed all the same.
TEST_F(ProjectRepositoryPeer, CommitsATurnWithItsTitleOnMain)
{
    // setUp runs inside the loop, so each project is made just before its own turn and returns the
    // folder to commit in. log is the complete history expected, so a commit too many fails as
    // well.
    struct Case {
        std::string name;
        std::function<fs::path()> setUp;
        std::optional<std::string> reply;
        std::string log; // subjects, newest first
    };
    const std::vector<Case> cases {
        // No repository yet: init, "main" made and checked out although it has no commit yet.
        { "fresh",
            [&] {
                writeFile(m_root / "fresh/App.swift", "app\n");
                return m_root / "fresh";
            },
            "Sure.\n<commit_title>Add the app</commit_title>", "Add the app" },
        { "untagged",
            [&] {
                // The reply has words but no title tag, and these words must not become the
                // subject.
                auto directory = makeProject("untagged", { "First" });
                writeFile(directory / "new.swift", "x\n");
                return directory;
            },
            "Add a view", "Automatic commit of user-requested changes\nFirst" },
        { "empty tag",
            [&] {
                // The title is nothing but white space. It counts as missing, since git would
                // refuse a commit with an empty message.
                auto directory = makeProject("empty-tag", { "First" });
                writeFile(directory / "new.swift", "x\n");
                return directory;
            },
            "<commit_title> \n </commit_title>", "Automatic commit of user-requested changes\nFirst" },
        { "no reply",
            [&] {
                // The change is to a file that is already tracked, where the cases above add a new
                // one.
                auto directory = makeProject("no-reply", { "First" });
                writeFile(directory / "file0.txt", "changed\n");
                return directory;
            },
            std::nullopt, "Automatic commit of user-requested changes\nFirst" },
        { "several lines",
            [&] {
                // The title is trimmed and then cut at its first line break: "\n  Remove the
                // file\nand more words" becomes "Remove the file". The change is a deletion, which
                // has to be staged too.
                auto directory = makeProject("lines", { "First" });
                std::filesystem::remove(directory / "file0.txt");
                return directory;
            },
            "<commit_title>\n  Remove the file\nand more words</commit_title>", "Remove the file\nFirst" },
        // Work on another branch: the turn still lands on "main".
        { "other branch",
            [&] {
                auto directory = makeProject("other", { "First" });
                // The side branch starts at the tip of main, so both show the same commit and the
                // untracked file survives the switch back to main.
                git(directory, { "checkout", "-q", "-b", "side" });
                writeFile(directory / "new.swift", "x\n");
                return directory;
            },
            "<commit_title>On main</commit_title>", "On main\nFirst" },
    };
    for (const auto& c : cases) {
        auto directory = c.setUp();
        // The repository object is a temporary; it lives until the end of this statement and so
        // until the task has been awaited.
        awaitTask(project(directory).commitCompletedTurn(c.reply));
        EXPECT_EQ(subjects(directory), c.log) << c.name;
        EXPECT_EQ(git(directory, { "branch", "--show-current" }), "main") << c.name;
        EXPECT_EQ(git(directory, { "status", "--porcelain" }), "") << c.name;
        // The identity must be in the repository's own configuration, also in the one that the
        // first case has only just had created.
        EXPECT_EQ(git(directory, { "config", "--local", "user.email" }), "tester@example.com") << c.name;
    }
}

// A commit's set-up is done once per repository. A new project's first turn makes the
// repository and "main" without asking git what the folder shows, and switches to "main" once
// at most; a later turn runs only its add and its commit; and the history question after
// either starts no git.
TEST_F(ProjectRepositoryPeer, DoesACommitsSetUpOncePerRepository)
{
    // Started before the repository object exists, so that git commands run while it is made would
    // be counted as well.
    const auto log = logGitCommands();
    // The commands git was started for since the last look ("config" with its key), its
    // configuration reads left out.
    auto commands = [&] {
        std::vector<std::string> ran;
        std::istringstream lines(readFile(log));
        for (std::string line; std::getline(lines, line);) {
            if (line.starts_with("config --show-scope"))
                continue;
            // Reduces a line to its first word, so a commit with all its arguments becomes
            // "commit". A line without a space is kept whole, because substr then gets npos as its
            // length.
            ran.push_back(line.starts_with("config ") ? line : line.substr(0, line.find(' ')));
        }
        // Removing the log makes the next look begin at zero.
        fs::remove(log);
        return ran;
    };
    const auto count = [](const std::vector<std::string>& ran, const std::string& command) { return std::count(ran.begin(), ran.end(), command); };

    const auto directory = m_root / "new";
    writeFile(directory / "App.swift", "app\n");
    // Both turns go through this one object, which is what can remember that the set-up is done.
    const auto repository = project(directory);
    awaitTask(repository.commitCompletedTurn("<commit_title>Add the app</commit_title>"));
    // Asked before the log is read, so that a git started for this question would show up in the
    // counts.
    EXPECT_TRUE(awaitTask(repository.hasCommittedHistory()));
    const auto ran = commands();
    EXPECT_EQ(count(ran, "init"), 1);
    EXPECT_EQ(count(ran, "rev-parse"), 0);
    EXPECT_LE(count(ran, "checkout"), 1);
    EXPECT_EQ(count(ran, "commit"), 1);
    EXPECT_EQ(subjects(directory), "Add the app");
    EXPECT_EQ(git(directory, { "branch", "--show-current" }), "main");
    // The checks above run git themselves; what they may have logged must not be counted with the
    // second turn.
    fs::remove(log);

    writeFile(directory / "More.swift", "more\n");
    awaitTask(repository.commitCompletedTurn("<commit_title>Add more</commit_title>"));
    EXPECT_TRUE(awaitTask(repository.hasCommittedHistory()));
    // Compares the whole list, so not one further command is allowed, neither for set-up nor for
    // the history question.
    EXPECT_EQ(commands(), (std::vector<std::string> { "add", "commit" }));
    EXPECT_EQ(subjects(directory), "Add more\nAdd the app");
}

TEST_F(ProjectRepositoryPeer, GivesAProjectInsideAnotherRepositoryItsOwn)
{
    // Git searches upwards for a repository, so from outer/project it would find the one in outer
    // and commit there. The project must get a .git of its own, and the history of outer must stay
    // as it was.
    auto outer = makeProject("outer", { "Outer" });
    writeFile(outer / "project/App.swift", "app\n");
    awaitTask(project(outer / "project").commitCompletedTurn("<commit_title>Start</commit_title>"));
    EXPECT_TRUE(fs::is_directory(outer / "project/.git"));
    EXPECT_EQ(subjects(outer / "project"), "Start");
    EXPECT_EQ(subjects(outer), "Outer");
}

TEST_F(ProjectRepositoryPeer, LeavesTheFutureWhenATurnChangedNothingAndEndsItWithACommit)
{
    auto directory = makeProject("project", { "First", "Second" });
    // The ref is set by hand to stand for a future that can still be restored. A turn without
    // changes must keep it, and the first real commit must remove it.
    git(directory, { "update-ref", "refs/vorlix/restore-future", "HEAD" });
    auto repository = project(directory);
    awaitTask(repository.commitCompletedTurn("<commit_title>Nothing</commit_title>"));
    EXPECT_EQ(subjects(directory), "Second\nFirst");
    // Here the helper returns text that begins with "(failed)" when git fails. rfind with position
    // 0 looks only at the start, so anything but 0 means that the ref still resolves; the same
    // check below expects 0.
    EXPECT_NE(git(directory, { "rev-parse", "--verify", "refs/vorlix/restore-future" }, true).rfind("(failed)", 0), 0u);

    writeFile(directory / "b.swift", "b\n");
    writeFile(directory / "a.swift", "a\n");
    awaitTask(repository.commitCompletedTurn("<commit_title>Two files</commit_title>"));
    EXPECT_EQ(git(directory, { "diff-tree", "--no-commit-id", "--name-only", "-r", "HEAD" }), "a.swift\nb.swift");
    EXPECT_EQ(git(directory, { "rev-parse", "--verify", "refs/vorlix/restore-future" }, true).rfind("(failed)", 0), 0u);

    // A stopped turn stages nothing and commits nothing.
    writeFile(directory / "c.swift", "c\n");
    std::stop_source stopped;
    // The stop is requested before the call, so the operation sees it from its first step.
    stopped.request_stop();
    awaitTask(repository.commitCompletedTurn("<commit_title>Stopped</commit_title>", stopped.get_token()));
    EXPECT_EQ(subjects(directory), "Two files\nSecond\nFirst");
    EXPECT_EQ(git(directory, { "status", "--porcelain" }), "?? c.swift");
}

// The cases run in order on one repository, and each starts from the files the earlier ones left:
// a.swift is added, moved into a folder and moved back, and b.swift is added before it is deleted.
TEST_F(ProjectRepositoryPeer, CommitsTheFilesTheUserAddedMovedOrDeleted)
{
    auto directory = makeProject("project", { "First" });
    auto repository = project(directory);
    // change alters the tree and commit then records it. subject is the newest one afterwards, so
    // where nothing is committed it is still that of the case before.
    struct Case {
        std::string name;
        std::function<void()> change;
        std::function<Task<bool>()> commit;
        bool committed;
        std::string subject;
    };
    const std::vector<Case> cases {
        { "add", [&] { writeFile(directory / "a.swift", "a\n"); },
            [&] { return repository.commitAddedFiles({ ProjectFilePath("a.swift") }); }, true, "Add a.swift" },
        { "move into a folder",
            [&] {
                fs::create_directories(directory / "Sources/Views");
                fs::rename(directory / "a.swift", directory / "Sources/Views/a.swift");
            },
            [&] {
                // Both the old and the new path are passed, so the removal and the addition end up
                // in one commit. The subject names only the last part of the folder, "Views/" and
                // not "Sources/Views/".
                return repository.commitMovedFiles({ ProjectFilePath("a.swift"), ProjectFilePath("Sources/Views/a.swift") },
                    ProjectFilePath("Sources/Views"));
            },
            true, "Move a.swift to Views/" },
        { "move to the root", [&] { fs::rename(directory / "Sources/Views/a.swift", directory / "a.swift"); },
            [&] {
                // The root has no name of its own to show, so the subject says "project root".
                return repository.commitMovedFiles(
                    { ProjectFilePath("Sources/Views/a.swift"), ProjectFilePath("a.swift") }, ProjectFilePath::root());
            },
            true, "Move a.swift to project root" },
        { "add several",
            [&] {
                writeFile(directory / "b.swift", "b\n");
                writeFile(directory / "c.swift", "c\n");
                writeFile(directory / "d.swift", "d\n");
            },
            [&] {
                return repository.commitAddedFiles({ ProjectFilePath("b.swift"), ProjectFilePath("c.swift"), ProjectFilePath("d.swift") });
            },
            true, "Add b.swift, c.swift, & d.swift" },
        // The deleted files go to the Trash first; one git never knew is skipped.
        { "delete", [&] { writeFile(directory / "scratch.txt", "never committed\n"); },
            [&] {
                // Only b.swift appears in the subject, although scratch.txt is thrown away in the
                // same call; the project folder is passed so that the files can be found on disk.
                return repository.commitDeletedFiles({ ProjectFilePath("b.swift"), ProjectFilePath("scratch.txt") }, directory);
            },
            true, "Delete b.swift" },
        { "delete only an untracked file", [&] { writeFile(directory / "other.txt", "never committed\n"); },
            [&] { return repository.commitDeletedFiles({ ProjectFilePath("other.txt") }, directory); }, false, "Delete b.swift" },
        { "no paths", [] {}, [&] { return repository.commitAddedFiles({}); }, false, "Delete b.swift" },
    };
    for (const auto& c : cases) {
        c.change();
        EXPECT_EQ(awaitTask(c.commit()), c.committed) << c.name;
        EXPECT_EQ(git(directory, { "log", "-1", "--format=%s" }), c.subject) << c.name;
    }
    EXPECT_FALSE(fs::exists(directory / "b.swift"));
    EXPECT_FALSE(fs::exists(directory / "scratch.txt"));
    auto trash = FileTrash::homeTrashDirectory();
    // The Trash keeps the content under files/ and, for each entry, a .trashinfo under info/ with
    // the path it came from, as the freedesktop.org layout has it.
    EXPECT_EQ(readFile(trash / "files/b.swift"), "b\n");
    EXPECT_EQ(readFile(trash / "files/scratch.txt"), "never committed\n");
    EXPECT_NE(readFile(trash / "info/b.swift.trashinfo").find("Path=" + (directory / "b.swift").string()), std::string::npos);
    // This covers other.txt too: it was never committed, so it would be listed as untracked had it
    // not gone to the Trash.
    EXPECT_EQ(git(directory, { "status", "--porcelain" }), "");

    // Only deletions tolerate a path git does not know.
    auto message = errorOf([&] { awaitTask(repository.commitAddedFiles({ ProjectFilePath("missing.swift") })); });
    EXPECT_NE(message.find("A git operation failed: fatal: pathspec 'missing.swift' did not match any files"), std::string::npos)
        << message;
}

TEST_F(ProjectRepositoryPeer, TrashesOnlyWhatLiesInsideTheProject)
{
    auto directory = makeProject("project", { "First" });
    writeFile(m_root / "outside.txt", "keep\n");
    // Through this link "escape/outside.txt" lies outside the project although the path has no
    // ".." in it, so comparing path texts would not be enough.
    fs::create_symlink(m_root, directory / "escape");
    fs::create_symlink(m_root / "outside.txt", directory / "link.txt");
    writeFile(directory / "inside.txt", "inside\n");
    // Differs from link.txt only in where it points: this target is inside the project, so this
    // link may go and the other may not.
    fs::create_symlink(directory / "inside.txt", directory / "inner-link.txt");
    // The one path that may go stands among refused and missing ones, so a path that is passed
    // over must not end the work on the rest. Several of the last ones are other spellings of the
    // project folder, and "escape/." leads to the folder above it.
    AgentProjectGitRepository::trashFiles({ ProjectFilePath("../outside.txt"), ProjectFilePath("escape/outside.txt"),
                                              ProjectFilePath("link.txt"), ProjectFilePath("/etc/hostname"), ProjectFilePath("inner-link.txt"),
                                              ProjectFilePath("missing.txt"), ProjectFilePath("."), ProjectFilePath("./"),
                                              ProjectFilePath("inner-link.txt/.."), ProjectFilePath("escape/.") },
        directory);
    // The project itself, its repository with it, never goes.
    EXPECT_TRUE(fs::is_directory(directory / ".git"));
    EXPECT_EQ(readFile(directory / "inside.txt"), "inside\n");
    // The project folder would appear under this name if it had been thrown away as a whole.
    EXPECT_FALSE(fs::exists(FileTrash::homeTrashDirectory() / "files/project"));
    EXPECT_TRUE(fs::is_symlink(directory / "escape"));
    EXPECT_EQ(readFile(m_root / "outside.txt"), "keep\n");
    EXPECT_TRUE(fs::is_symlink(directory / "link.txt"));
    // A link inside the project goes itself; what it points at stays.
    EXPECT_FALSE(fs::exists(fs::symlink_status(directory / "inner-link.txt")));
    EXPECT_EQ(readFile(directory / "inside.txt"), "inside\n");
    // is_symlink does not follow the link, so this shows that the link itself was moved and not a
    // copy of its target.
    EXPECT_TRUE(fs::is_symlink(FileTrash::homeTrashDirectory() / "files/inner-link.txt"));
}

TEST_F(ProjectRepositoryPeer, CommitsAnImportedRepositoryOnItsWorkBranch)
{
    auto directory = makeProject("imported", { "First" });
    // After the rename there is no "main" left, so a commit that insisted on it would have to
    // create the branch.
    git(directory, { "branch", "-m", "main", "feature/login" });
    // The second argument is what sets this project apart from the others here: its commits stay
    // on the branch it is on.
    auto repository = project(directory, true);
    writeFile(directory / "Login.swift", "login\n");
    awaitTask(repository.commitCompletedTurn("<commit_title>Add login</commit_title>"));
    writeFile(directory / "Other.swift", "other\n");
    EXPECT_TRUE(awaitTask(repository.commitAddedFiles({ ProjectFilePath("Other.swift") })));
    EXPECT_EQ(subjects(directory), "Add Other.swift\nAdd login\nFirst");
    // The list holds every local branch, so it also proves that no "main" was made along the way.
    EXPECT_EQ(git(directory, { "branch", "--format=%(refname:short)" }), "feature/login");
    EXPECT_EQ(awaitTask(repository.currentBranchName()), "feature/login");
}

TEST_F(ProjectRepositoryPeer, StagesNothingWhileDetached)
{
    auto directory = makeProject("project", { "First", "Second" });
    // HEAD is now at "First" and on no branch; a commit made here would belong to no branch and be
    // easy to lose.
    git(directory, { "checkout", "-q", "--detach", "HEAD~1" });
    auto repository = project(directory);
    writeFile(directory / "new.swift", "new\n");
    // The turn gives no sign that it committed nothing, while commitAddedFiles below answers
    // false.
    awaitTask(repository.commitCompletedTurn("<commit_title>Turn</commit_title>"));
    EXPECT_FALSE(awaitTask(repository.commitAddedFiles({ ProjectFilePath("new.swift") })));
    EXPECT_EQ(subjects(directory), "First");
    // Still untracked, so the check for a branch comes before anything is staged.
    EXPECT_EQ(git(directory, { "status", "--porcelain" }), "?? new.swift");
    EXPECT_EQ(awaitTask(repository.currentBranchName()), std::nullopt);
}

TEST_F(ProjectRepositoryPeer, AnswersHistoryAndHeadWithoutCreatingAnything)
{
    // A folder without a repository. Both questions must be answered from that, as creating one is
    // left to a commit.
    fs::create_directories(m_root / "plain");
    auto repository = project(m_root / "plain");
    EXPECT_FALSE(awaitTask(repository.hasCommittedHistory()));
    EXPECT_FALSE(fs::exists(m_root / "plain/.git"));
    EXPECT_EQ(awaitTask(repository.headSHA()), std::nullopt);
    // Now there is a repository, but its branch has no commit yet, which still counts as no
    // history.
    git(m_root / "plain", { "init", "-q" });
    EXPECT_FALSE(awaitTask(repository.hasCommittedHistory()));
    auto directory = makeProject("project", { "First" });
    EXPECT_TRUE(awaitTask(project(directory).hasCommittedHistory()));
    EXPECT_EQ(awaitTask(project(directory).headSHA()), git(directory, { "rev-parse", "HEAD" }));
}

// What an open finds: the clean tree is told apart by one status, so every kind of leftover work
// must still show as a change and be committed, and nothing else.
TEST_F(ProjectRepositoryPeer, AnOpenCommitsEveryKindOfLeftoverWorkAndNothingElse)
{
    // committed tells whether HEAD must move. The status afterwards has to be empty in either
    // case, so a leftover in the index is cleared even where no commit is made.
    struct Case {
        std::string name;
        std::function<void(const fs::path&)> leave;
        bool committed;
    };
    const std::vector<Case> cases {
        { "an ignored file", [&](const fs::path& d) {
             // The ignore rule is committed first, so that the ignored file is the only thing left
             // over. The extra commit does not count, as HEAD is read only after this has run.
             writeFile(d / ".gitignore", "build/\n");
             git(d, { "add", ".gitignore" });
             git(d, { "commit", "-q", "-m", "Second" });
             writeFile(d / "build/out.o", "o\n");
         }, false },
        { "an untracked file", [&](const fs::path& d) { writeFile(d / "New.swift", "new\n"); }, true },
        { "an edited file", [&](const fs::path& d) { writeFile(d / "file0.txt", "edited\n"); }, true },
        { "a deleted file", [&](const fs::path& d) { fs::remove(d / "file0.txt"); }, true },
        { "a change staged and then undone in the tree", [&](const fs::path& d) {
             // The index differs from HEAD but the tree does not. Staging the tree again puts the
             // old content back into the index, and nothing remains to commit.
             const auto before = readFile(d / "file0.txt");
             writeFile(d / "file0.txt", "staged\n");
             git(d, { "add", "file0.txt" });
             writeFile(d / "file0.txt", before);
         }, false },
        { "a file staged and then removed from the tree", [&](const fs::path& d) {
             // The file exists only in the index. Staging the tree drops the entry again, which
             // brings the index back to HEAD.
             writeFile(d / "Gone.swift", "gone\n");
             git(d, { "add", "Gone.swift" });
             fs::remove(d / "Gone.swift");
         }, false },
        { "a file made executable", [&](const fs::path& d) {
             // The content stays the same; git records the owner's execute bit as part of the
             // file's mode, so this alone is a change.
             fs::permissions(d / "file0.txt", fs::perms::owner_exec, fs::perm_options::add);
         }, true },
    };
    int number = 0;
    for (const auto& c : cases) {
        auto directory = makeProject("leftover" + std::to_string(++number), { "First" });
        c.leave(directory);
        // Read after the leftovers are made, because one of the cases commits while making them.
        const auto before = git(directory, { "rev-parse", "HEAD" });
        awaitTask(project(directory).commitCompletedTurn(std::nullopt));
        EXPECT_EQ(git(directory, { "rev-parse", "HEAD" }) != before, c.committed) << c.name;
        // Whatever was left, the tree and HEAD agree afterwards (ignored files aside).
        EXPECT_EQ(git(directory, { "status", "--porcelain" }), "") << c.name;
    }
}

// An unchanged tree must leave the history at its two commits, whether or not the agent gave a
// title.
TEST_F(ProjectRepositoryPeer, MakesNoCommitOfAnUnchangedTreeWhateverIsUnderWay)
{
    struct Case {
        std::string name;
        // Leaves the tree as HEAD has it.
        std::function<void(const fs::path&)> prepare;
    };
    const std::vector<Case> cases {
        { "nothing under way", [](const fs::path&) {} },
        // A merge whose result is HEAD's own tree: commit would record it although nothing changed.
        { "a merge waiting for its commit",
            [&](const fs::path& d) {
                // The branch starts one commit back and gets a commit of its own, so neither
                // branch contains the other and there is something to merge. That commit has to be
                // allowed to be empty, since no file is changed.
                git(d, { "checkout", "-q", "-b", "side", "HEAD~1" });
                git(d, { "commit", "-q", "--allow-empty", "-m", "Side" });
                git(d, { "checkout", "-q", "main" });
                // The "ours" strategy keeps main's tree whatever side holds, and --no-commit
                // leaves the merge open, so git has a commit pending while no file differs from
                // HEAD.
                git(d, { "merge", "-q", "--no-ff", "--no-commit", "-s", "ours", "side" });
            } },
    };
    int number = 0;
    for (const auto& c : cases) {
        for (const std::optional<std::string>& reply : { std::optional<std::string>(), std::optional<std::string>("<commit_title>T</commit_title>") }) {
            // The counter runs on over both loops, giving folders unchanged1 to unchanged4, so no
            // round meets the repository of another.
            auto directory = makeProject("unchanged" + std::to_string(++number), { "First", "Second" });
            c.prepare(directory);
            awaitTask(project(directory).commitCompletedTurn(reply));
            EXPECT_EQ(subjects(directory), "Second\nFirst") << c.name << (reply ? " after a reply" : "");
        }
    }
}
