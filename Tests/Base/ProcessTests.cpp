/*
 * Checks the helpers around running programs: cutting output into lines, describing exit statuses,
 * building environments, exempting loopback hosts from proxies and finding programs. Most tests
 * are tables whose rows run through one loop, with the row's name or input added to the failure
 * message. The line tests mostly go through splitAll, which feeds chunks to a fresh splitter and
 * then finishes it. The environment and proxy tests change Process::Environment objects, while the
 * lookup test builds a small folder tree on disk, where file modes decide the outcome.
 */
#include "Base/Process/LineSplitter.h"
#include "Base/Process/LoopbackHosts.h"
#include "Base/Process/Process.h"
#include "Base/Process/ProgramLookup.h"
#include "Support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>

using namespace vorlix;

namespace {

// Returns the lines delivered, including those that came before a failure. When given, ok receives
// true only if each append and the final finish succeeded.
std::vector<std::string> splitAll(
    std::size_t maximum, const std::vector<std::string>& chunks, bool* ok = nullptr, LineSplitter::Options options = {})
{
    LineSplitter splitter(maximum, options);
    std::vector<std::string> lines;
    auto deliver = [&](std::string line) { lines.push_back(std::move(line)); };
    bool fine = true;
    // The call stands left of && so that it still runs after an earlier chunk has failed. The
    // other way round, short-circuiting would skip the remaining chunks.
    for (const auto& chunk : chunks)
        fine = splitter.append(chunk, deliver) && fine;
    // An unterminated last line comes out only here: for "a", "b\nc" the appends deliver "ab", and
    // finish delivers "c".
    fine = splitter.finish(deliver) && fine;
    if (ok)
        *ok = fine;
    return lines;
}

void writeFile(const std::filesystem::path& path, const std::string& text, std::filesystem::perms mode)
{
    // The temporary stream closes at the end of this statement, so the text is written before the
    // mode changes. Setting a read-only mode first could stop the file from being opened for
    // writing.
    std::ofstream(path) << text;
    std::filesystem::permissions(path, mode);
}

} // namespace

TEST(LineSplitter, CutsChunksIntoLines)
{
    struct Case {
        std::vector<std::string> chunks;
        std::vector<std::string> lines;
    };
    // A line may span chunks, and a "\r" is dropped only as part of a line end: "inner\rreturn"
    // keeps its own. Two line feeds in a row give two empty lines. Each row needs at least one
    // chunk, because the failure message reads front().
    const std::vector<Case> cases {
        { { "a\nb\n" }, { "a", "b" } },
        { { "a", "b\nc" }, { "ab", "c" } },
        { { "crlf\r\n", "\r\n" }, { "crlf", "" } },
        { { "\n\n" }, { "", "" } },
        { { "" }, {} },
        { { "inner\rreturn\n" }, { "inner\rreturn" } },
    };
    for (const auto& c : cases) {
        bool ok = false;
        EXPECT_EQ(splitAll(16, c.chunks, &ok), c.lines) << c.chunks.front();
        EXPECT_TRUE(ok);
    }
}

TEST(LineSplitter, RefusesALineOverTheMaximumButNotOneAtIt)
{
    struct Case {
        std::vector<std::string> chunks;
        bool ok;
    };
    const std::vector<Case> cases {
        { { "abcd\n" }, true },
        { { "abcd\r\n" }, true }, // the "\r" does not count
        { { "ab", "cd", "\n" }, true },
        { { "abcde\n" }, false },
        { { "abc", "de" }, false }, // caught before a line break ever comes
        { { "abcde" }, false }, // the last, unterminated line too
        { { "abcd\r" }, true },
    };
    for (const auto& c : cases) {
        // Starts as the opposite of the expected result, so a splitAll that never wrote to ok
        // would fail the row.
        bool ok = !c.ok;
        splitAll(4, c.chunks, &ok);
        EXPECT_EQ(ok, c.ok) << c.chunks.front();
    }

    LineSplitter splitter(4);
    std::vector<std::string> lines;
    auto deliver = [&](std::string line) { lines.push_back(std::move(line)); };
    // "ok" is delivered before "too long", at 8 bytes, breaks the maximum of 4. Nothing after it
    // in the same chunk is delivered.
    EXPECT_FALSE(splitter.append("ok\ntoo long\nlater\n", deliver));
    // The refusal lasts: "more" is 4 bytes and would fit by itself, but a splitter that has failed
    // takes no further input.
    EXPECT_FALSE(splitter.append("more\n", deliver));
    EXPECT_EQ(lines, std::vector<std::string> { "ok" });
}

TEST(LineSplitter, KeepsLineEndsAndSplitsOverlongLinesBetweenCharactersWhenAsked)
{
    using Options = LineSplitter::Options;
    constexpr Options keep { .lineEnd = LineSplitter::LineEnd::Keep };
    constexpr Options split { .overflow = LineSplitter::Overflow::Split };
    constexpr Options both { .lineEnd = LineSplitter::LineEnd::Keep, .overflow = LineSplitter::Overflow::Split };
    struct Case {
        std::string name;
        Options options;
        std::vector<std::string> chunks;
        std::vector<std::string> lines;
    };
    // A kept line end is not counted against the maximum of 4, so "abcd\r\n" stays whole at 6
    // bytes. In the row between characters, "abc" plus the two-byte letter would make 5, so the
    // cut falls after 3 bytes. That letter plus the three-byte sign would again make 5, so it
    // stands alone, and the sign with "!" fills exactly 4.
    const std::vector<Case> cases {
        { "ends kept", keep, { "a\nb\r\n", "c" }, { "a\n", "b\r\n", "c" } },
        { "a lone return kept", keep, { "d\r" }, { "d\r" } },
        { "at the maximum", both, { "abcd\r\n" }, { "abcd\r\n" } },
        { "cut in pieces", both, { "abcdefghij\n" }, { "abcd", "efgh", "ij\n" } },
        { "cut across chunks", split, { "abc", "def", "ghi" }, { "abcd", "efgh", "i" } },
        { "one huge chunk", split, { std::string(13, 'x') + "\ny" }, { "xxxx", "xxxx", "xxxx", "x", "y" } },
        // "é" is two bytes, "€" three: a piece never ends inside one.
        { "between characters", both, { "abc\u00e9\u20ac!\n" }, { "abc", "\u00e9", "\u20ac!\n" } },
        { "a return past the maximum waits for its line feed", both, { "abcd\r", "\n" }, { "abcd\r\n" } },
        { "a return that is no line end", split, { "abcd\rxy\n" }, { "abcd", "\rxy" } },
    };
    for (const Case& c : cases) {
        bool ok = false;
        EXPECT_EQ(splitAll(4, c.chunks, &ok, c.options), c.lines) << c.name;
        // Splitting never counts as a failure, so ok must be true even for rows whose lines exceed
        // the maximum.
        EXPECT_TRUE(ok) << c.name;
    }
}

TEST(ProcessExitStatus, ReadsAsExitedOrSignaled)
{
    EXPECT_EQ(Process::ExitStatus::exited(0).description(), "exited(0)");
    EXPECT_EQ(Process::ExitStatus::exited(128).description(), "exited(128)");
    EXPECT_EQ(Process::ExitStatus::signaled(9).description(), "signaled(9)");
    EXPECT_TRUE(Process::ExitStatus::exited(0).isSuccess());
    EXPECT_FALSE(Process::ExitStatus::exited(1).isSuccess());
    // Success depends on the kind of ending as well as the number: a signaled status is no success
    // even with 0.
    EXPECT_FALSE(Process::ExitStatus::signaled(0).isSuccess());
    EXPECT_NE(Process::ExitStatus::exited(9), Process::ExitStatus::signaled(9));
}

TEST(ProcessEnvironment, AmendsACopyOfOursAndBuildsFromNothing)
{
    ::setenv("VORLIX_PROCESS_TEST", "one", 1);
    auto environment = Process::Environment::current();
    ::unsetenv("VORLIX_PROCESS_TEST");
    // The variable has already been removed from the real environment, so finding "one" shows that
    // current() took a copy.
    EXPECT_EQ(environment.value("VORLIX_PROCESS_TEST"), "one");
    // The value holds an "=" itself, so the entry checked below must keep everything after the
    // first one.
    environment.set("VORLIX_PROCESS_TEST", "two=2");
    environment.set("GIT_DIR", "x");
    environment.set("GIT_CONFIG_COUNT", "1");
    environment.unsetIf([](const std::string& name) { return name.starts_with("GIT_"); });
    EXPECT_EQ(environment.value("GIT_DIR"), std::nullopt);
    EXPECT_EQ(environment.value("GIT_CONFIG_COUNT"), std::nullopt);
    auto entries = environment.entries();
    EXPECT_NE(std::find(entries.begin(), entries.end(), "VORLIX_PROCESS_TEST=two=2"), entries.end());

    auto fresh = Process::Environment::empty();
    fresh.set("A", "1");
    fresh.unset("A");
    EXPECT_TRUE(fresh.entries().empty());
}

// This machine's names join what the user's proxy exceptions held, in both spellings of the
// variable, and an exception for every host stays as it is.
TEST(LoopbackHosts, TheDirectNamesJoinTheProxyExceptions)
{
    const std::string direct = "127.0.0.1,localhost,::1";
    const struct {
        const char* name;
        // nullopt leaves the variable unset. In that case it takes over the list of the other
        // spelling before the direct names are added, as the lower-case row shows.
        std::optional<std::string> upper, lower;
        std::string upperAfter, lowerAfter;
    } cases[] = {
        { "none set", std::nullopt, std::nullopt, direct, direct },
        { "the user's own hosts", "corp.example, .internal", "corp.example", "corp.example,.internal," + direct, "corp.example," + direct },
        { "only the lower-case one", std::nullopt, "corp.example", "corp.example," + direct, "corp.example," + direct },
        { "a name there already", "LOCALHOST,10.0.0.0/8", std::nullopt, "LOCALHOST,10.0.0.0/8,127.0.0.1,::1", "LOCALHOST,10.0.0.0/8,127.0.0.1,::1" },
        { "every host", "*", "", "*", direct },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting from nothing keeps the proxy settings of the machine running the test out of
        // the result.
        auto environment = Process::Environment::empty();
        if (c.upper)
            environment.set("NO_PROXY", *c.upper);
        if (c.lower)
            environment.set("no_proxy", *c.lower);
        LoopbackHosts::bypassProxies(environment);
        EXPECT_EQ(environment.value("NO_PROXY"), c.upperAfter);
        EXPECT_EQ(environment.value("no_proxy"), c.lowerAfter);
    }

    for (const char* url : { "http://127.0.0.1:3000/x", "http://127.1.2.3", "http://LOCALHOST:1/", "http://[::1]:3000" })
        EXPECT_TRUE(LoopbackHosts::isLoopbackURL(url)) << url;
    // The host must match as a whole: 127.0.0.1.example merely begins like a loopback address, and
    // 256 is too large for a part of an address.
    for (const char* url : { "https://127.0.0.1.example/x", "http://128.0.0.1", "http://[::2]", "http://127.0.0.256", "not a url", "" })
        EXPECT_FALSE(LoopbackHosts::isLoopbackURL(url)) << url;
}

TEST(ProgramLookup, SearchesTheGivenPathLikeExec)
{
    namespace fs = std::filesystem;
    auto root = test::temporaryRoot();
    fs::create_directories(root / "first");
    fs::create_directories(root / "second");
    // Folders normally carry execute permission, so a lookup that checked only that bit would take
    // this one for a program.
    fs::create_directories(root / "second/folder");
    writeFile(root / "first/tool", "#!/bin/sh\n", fs::perms::owner_read | fs::perms::owner_write);
    writeFile(root / "second/tool", "#!/bin/sh\n", fs::perms::owner_all);
    writeFile(root / "first/locked", "#!/bin/sh\n", fs::perms::owner_read);
    // The order matters: "first" is searched before "second", so its tool without execute
    // permission is met first.
    const std::string path = (root / "first").string() + ":" + (root / "second").string();

    struct Case {
        std::string name;
        std::optional<fs::path> found;
        int error;
    };
    // A file that may not be run does not end the search, but it turns the final error from ENOENT
    // into EACCES. A name containing a slash is used as it is: the full path of first/tool fails
    // although second/tool is on the search path.
    const std::vector<Case> cases {
        { "tool", root / "second/tool", 0 }, // the first one may not be run
        { "locked", std::nullopt, EACCES }, // found, never runnable
        { "missing", std::nullopt, ENOENT },
        { "folder", std::nullopt, EACCES }, // a folder is no program
        { (root / "first/tool").string(), std::nullopt, EACCES },
        { (root / "second/tool").string(), root / "second/tool", 0 },
        { "", std::nullopt, ENOENT },
    };
    for (const auto& c : cases) {
        auto lookup = findProgram(c.name, path);
        EXPECT_EQ(lookup.path, c.found) << c.name;
        EXPECT_EQ(lookup.error, c.error) << c.name;
    }
    // Relies on the machine having sh in one of those folders.
    EXPECT_TRUE(findProgram("sh", std::nullopt).path.has_value()); // no PATH: the standard folders
}
