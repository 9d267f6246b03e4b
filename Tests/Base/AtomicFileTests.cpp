/*
 * Drives AtomicFile through real files in a temporary folder and checks the resulting contents,
 * modes, links, errors and leftover temporary files. The same binary has a second role: started
 * with a path in its environment, it turns into an endless writer before the test framework gets
 * control. The last test spawns itself that way, counts finished writes over a pipe, kills the
 * child and reads the file. The two roles share the variable name, the descriptor number and
 * document(), whose output has to be the same in both processes.
 */
#include "Base/Files/AtomicFile.h"
#include "Base/Files/FileSystemError.h"
#include "Support/TemporaryHome.h"
#include "Support/Files.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <vector>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vorlix {
namespace {

constexpr const char* writerPathVariable = "VORLIX_TEST_ATOMIC_WRITER";
// The spawning test duplicates the pipe's write end onto this number, and the child writes to it
// without being told, so both sides have to use this constant.
constexpr int writerNotifyFd = 3;

// The text depends on the generation alone, so the parent can compare a file byte for byte with
// what another process wrote. Generation 0 holds 0 to 19999 and generation 1 holds 100000 to
// 119999. The two therefore differ in each value and in length, and a mixture of them equals
// neither.
std::string document(int generation)
{
    // Large enough that a write spans many system calls, so kills land in the middle of them.
    nlohmann::json values = nlohmann::json::array();
    for (int i = 0; i < 20000; ++i)
        values.push_back(generation * 100000 + i);
    return nlohmann::json { { "generation", generation }, { "values", values } }.dump();
}

// When this test binary is started by the test below with the writer variable set, it becomes
// the writer: it rewrites the file forever, reporting each finished write with one byte, until
// it is killed. It never reaches the test framework.
[[maybe_unused]] const bool writerMode = [] {
    // Runs during static initialization, before main(). In an ordinary run the variable is unset,
    // the lambda returns false and the tests start as usual.
    const char* path = std::getenv(writerPathVariable);
    if (!path)
        return false;
    for (int generation = 1;; ++generation) {
        // Generations alternate 1, 0, 1, 0, so the file keeps changing between the two documents
        // the parent knows.
        AtomicFile::write(path, document(generation % 2));
        // Once the parent is gone the pipe has no reader, and this write ends the process by
        // SIGPIPE or fails. That keeps a writer from running on after a test that stopped early.
        // _exit() leaves without running exit handlers or static destructors.
        if (::write(writerNotifyFd, "w", 1) != 1)
            ::_exit(2);
    }
}();

using test::readFile;

// Gives the permission bits without the file type. lstat() looks at the path itself, so a link
// would report its own mode and not its target's. If the call fails, the expectation is recorded
// and the zeroed struct yields 0.
mode_t modeOf(const std::filesystem::path& path)
{
    struct stat info { };
    EXPECT_EQ(::lstat(path.c_str(), &info), 0);
    return info.st_mode & 07777;
}

TEST(AtomicFile, ReplacesContentsWithRequestedModeAndLeavesNoTemporaryFile)
{
    const auto folder = test::temporaryRoot() / "files";
    std::filesystem::create_directories(folder);
    // The mask belongs to the whole process and is inherited from whoever started the tests.
    // Fixing it keeps the expected modes independent of that environment, and the old value is put
    // back after the loop for the tests that follow.
    const mode_t previousMask = ::umask(022);

    struct Case {
        FileAccess access;
        mode_t mode;
    };
    for (auto [access, mode] : { Case { FileAccess::Shared, 0644 }, Case { FileAccess::OwnerOnly, 0600 } }) {
        const auto path = folder / (mode == 0600 ? "secret" : "shared");
        // The first write creates the file and the second replaces it, so the mode is checked on a
        // replaced file. The pair also covers both the string_view and the Data overload.
        AtomicFile::write(path, std::string_view("old"), access);
        const std::string_view text = "new contents";
        AtomicFile::write(path, Data(text.begin(), text.end()), access);
        EXPECT_EQ(readFile(path), "new contents");
        EXPECT_EQ(modeOf(path), mode);
    }
    ::umask(previousMask);

    // The iterator lists dot files too, so a temporary left beside "secret" and "shared" would
    // raise the count above 2.
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder))
        ++entries;
    EXPECT_EQ(entries, 2);
}

TEST(AtomicFile, ReplacesALinkRatherThanWritingThroughIt)
{
    const auto folder = test::temporaryRoot() / "files";
    std::filesystem::create_directories(folder);
    AtomicFile::write(folder / "target", std::string_view("untouched"));
    std::filesystem::create_symlink(folder / "target", folder / "link");

    // The name "link" itself is replaced by a regular file. Following it would have changed
    // "target", which the first expectation below rules out.
    AtomicFile::write(folder / "link", std::string_view("written"));

    EXPECT_EQ(readFile(folder / "target"), "untouched");
    EXPECT_FALSE(std::filesystem::is_symlink(folder / "link"));
    EXPECT_EQ(readFile(folder / "link"), "written");
}

TEST(AtomicFile, ReportsAMissingFolderAndKeepsNothingBehind)
{
    const auto path = test::temporaryRoot() / "missing" / "file";
    try {
        AtomicFile::write(path, std::string_view("x"));
        FAIL() << "expected a FileSystemError";
    } catch (const FileSystemError& error) {
        // The parent folder is not created on demand: its absence comes back as ENOENT, with the
        // requested path in the description.
        EXPECT_EQ(error.errorNumber(), ENOENT);
        EXPECT_NE(error.description().find(path.string()), std::string::npos);
    }

    const auto readOnly = test::temporaryRoot() / "read-only";
    std::filesystem::create_directories(readOnly);
    // Read and search permission without write: the folder can still be listed for the check
    // below, but no file can be created in it.
    std::filesystem::permissions(readOnly, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    // Root is not held back by permission bits, so the write would succeed there and the throw
    // cannot be expected.
    if (::geteuid() != 0) {
        EXPECT_THROW(AtomicFile::write(readOnly / "file", std::string_view("x")), FileSystemError);
    }
    EXPECT_TRUE(std::filesystem::is_empty(readOnly));
    std::filesystem::permissions(readOnly, std::filesystem::perms::owner_all);
}

// What a killed writer left is cleared by the next write of the same file, but only once no
// writer can still be working on it.
TEST(AtomicFile, NextWriteRemovesOnlyStaleTemporaryFilesOfTheSameTarget)
{
    const auto folder = test::temporaryRoot() / "leftovers";
    std::filesystem::create_directories(folder);
    const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
    struct Case {
        const char* name;
        bool old;
        bool locked;
        bool removed;
    };
    // A leftover is removed when three things hold: its name is a dot, this target's name, ".tmp-"
    // and eight characters; it is old; and nobody holds its lock. Each of the other rows breaks
    // one of these, for example "toolong12" with nine characters.
    const Case cases[] = {
        { ".settings.json.tmp-AbCd0123", true, false, true }, // its writer died long ago
        { ".settings.json.tmp-young123", false, false, false }, // a writer may be just starting
        { ".settings.json.tmp-locked12", true, true, false }, // a writer still holds it
        { ".other.json.tmp-AbCd0123", true, false, false }, // another file's writer
        { ".settings.json.tmp-toolong12", true, false, false }, // not a name the writer makes
        { "settings.json.tmp-AbCd0123", true, false, false },
    };
    std::vector<int> locks;
    for (const auto& c : cases) {
        const auto path = folder / c.name;
        // The stream is a temporary, closed at the end of this statement. The text is thus on file
        // before the time is set back; a later flush would make the file young again.
        std::ofstream(path) << "partial";
        if (c.old)
            std::filesystem::last_write_time(path, old);
        if (c.locked) {
            const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            // flock() locks belong to the open file description, so this one conflicts with a
            // descriptor AtomicFile opens itself, even within one process. The descriptors stay
            // open until the checks are done, because closing them would release the locks.
            ASSERT_EQ(::flock(fd, LOCK_EX), 0);
            locks.push_back(fd);
        }
    }
    // An old link under a writer's name is not followed or taken for a file of ours.
    std::ofstream(folder / "elsewhere") << "kept";
    std::filesystem::create_symlink(folder / "elsewhere", folder / ".settings.json.tmp-linked12");

    AtomicFile::write(folder / "settings.json", std::string_view("new"));

    for (const auto& c : cases)
        EXPECT_EQ(std::filesystem::exists(folder / c.name), !c.removed) << c.name;
    EXPECT_TRUE(std::filesystem::is_symlink(folder / ".settings.json.tmp-linked12"));
    EXPECT_EQ(readFile(folder / "elsewhere"), "kept");
    EXPECT_EQ(readFile(folder / "settings.json"), "new");
    for (int fd : locks)
        ::close(fd);
}

// Unlike the cleanup during a write, this one covers a whole folder and ignores age: the files
// here are seconds old and still go. The lock alone protects a living writer. The name still has
// to fit: a dot, a target that is not empty, ".tmp-" and eight letters or digits, so
// ".a.b.tmp-00000000" counts as a temporary of "a.b".
TEST(AtomicFile, AtStartEveryUnlockedTemporaryOfAnyTargetGoesAndNothingElse)
{
    const auto folder = test::temporaryRoot() / "start";
    std::filesystem::create_directories(folder);
    struct Case {
        const char* name;
        bool locked;
        bool removed;
    };
    const Case cases[] = {
        { ".Projects.json.tmp-AbCd0123", false, true }, // just now, by a writer that was killed
        { ".manifest.json.tmp-zz99ZZ00", false, true },
        { ".a.b.tmp-00000000", false, true },
        { ".Projects.json.tmp-locked12", true, false }, // a writer still holds it
        { ".Projects.json.tmp-short", false, false },
        { ".Projects.json.tmp-AbCd-123", false, false },
        { "..tmp-AbCd0123", false, false },
        { "Projects.json.tmp-AbCd0123", false, false },
        { "Projects.json", false, false },
    };
    std::vector<int> locks;
    for (const auto& c : cases) {
        const auto path = folder / c.name;
        std::ofstream(path) << "partial";
        if (c.locked) {
            const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_EQ(::flock(fd, LOCK_EX), 0);
            locks.push_back(fd);
        }
    }
    // The name fits the pattern, but this is a directory and has to survive.
    std::filesystem::create_directory(folder / ".Builds.tmp-AbCd0123");

    const auto removed = AtomicFile::removeAbandonedTemporaries(folder);

    std::size_t expectedRemovals = 0;
    for (const auto& c : cases) {
        EXPECT_EQ(std::filesystem::exists(folder / c.name), !c.removed) << c.name;
        expectedRemovals += c.removed ? 1 : 0;
    }
    // The result has one entry for each file removed, three with the cases above.
    EXPECT_EQ(removed.size(), expectedRemovals);
    EXPECT_TRUE(std::filesystem::is_directory(folder / ".Builds.tmp-AbCd0123"));
    // A folder that does not exist yields an empty result and no exception.
    EXPECT_TRUE(AtomicFile::removeAbandonedTemporaries(folder / "missing").empty());
    for (int fd : locks)
        ::close(fd);
}

TEST(AtomicFile, KilledWriterLeavesEitherTheOldOrTheNewFile)
{
    const auto folder = test::temporaryRoot() / "killed";
    std::filesystem::create_directories(folder);
    const auto path = folder / "state.json";
    const std::string versions[] = { document(0), document(1) };
    // Gives the file a complete old version, so a writer killed before its first replacement still
    // leaves something valid to read.
    AtomicFile::write(path, versions[0]);

    const std::string self = std::filesystem::read_symlink("/proc/self/exe");
    for (int round = 0; round < 30; ++round) {
        int fds[2];
        // Close-on-exec keeps both original ends out of the child. The copy made by dup2 does not
        // carry the flag, so the child is left with just the write end at writerNotifyFd.
        ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], writerNotifyFd);
        std::vector<std::string> environment;
        for (char** e = environ; *e; ++e)
            environment.emplace_back(*e);
        environment.push_back(std::string(writerPathVariable) + "=" + path.string());
        // Pointers are taken only after the last string is in place. Another push_back on
        // environment could move the strings and leave these pointers dangling.
        std::vector<char*> envp;
        for (auto& entry : environment)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        char* argv[] = { const_cast<char*>(self.c_str()), nullptr };
        pid_t child = 0;
        ASSERT_EQ(::posix_spawn(&child, self.c_str(), &actions, nullptr, argv, envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);

        // Let the writer finish a varying number of writes (none in some rounds), then kill it
        // while it is somewhere inside the next one.
        const int writesBeforeKill = round % 4;
        // Round 6 waits for 6 % 4 = 2 bytes, round 8 for none. The parent has closed its own write
        // end, so a writer that exits early shows up as a read of 0 bytes rather than a hang.
        for (int done = 0; done < writesBeforeKill; ++done) {
            pollfd poller { fds[0], POLLIN, 0 };
            ASSERT_EQ(::poll(&poller, 1, 60000), 1) << "writer stopped reporting";
            char byte;
            ASSERT_EQ(::read(fds[0], &byte, 1), 1) << "writer exited";
        }
        ::kill(child, SIGKILL);
        int status = 0;
        // Once the child is reaped it can no longer touch the file, so the read below sees a final
        // state.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ::close(fds[0]);

        const std::string contents = readFile(path);
        ASSERT_TRUE(nlohmann::json::accept(contents)) << "round " << round;
        // Either version is right: the writer may have finished more writes than the bytes taken
        // from the pipe, so the round number does not tell which one is there.
        ASSERT_TRUE(contents == versions[0] || contents == versions[1]) << "round " << round;
    }
}

} // namespace
} // namespace vorlix
