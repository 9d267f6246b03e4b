/*
 * Saves, loads and clears the per-user project cache on a real file system, and checks what
 * happens when the files there are damaged, oversized, of the wrong kind or in the way. Saves run
 * as tasks that the tests wait for, and loads go back to the file, often through a second cache
 * object for the same user. Failures are not thrown to the caller but show up as one console line,
 * which the tests capture. The last test covers the step beneath loading, where a file is read and
 * then discarded only if it is still the same one.
 */
#include "Base/Files/AppPaths.h"
#include "Base/Files/AtomicFile.h"
#include "Base/Logging/Console.h"
#include "Service/Cache/CacheFileSnapshot.h"
#include "Service/Cache/ProjectCache.h"
#include "Support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace vorlix {
namespace {

namespace fs = std::filesystem;

// Points in time as the cache writes them: seconds since 2001.
const char* const classicJSON = R"({"id":"P1","name":"Demo","kind":"app","icon_symbol":"star.fill",
    "accent_color":"blue","foreground_color":"white","background_color":"#102030","version":"1.0",
    "instructions":"","min_os_version":"17.0","capabilities":{"camera":{"message":"m"}},
    "created_at":736257600.5,"updated_at":736257601,"current_commit_id":"C1"})";
// The fractions used in the two projects, .5 and .25, are exact in binary, so the stored numbers
// can be compared for equality.
const char* const agentJSON = R"({"id":"A1","name":"Agent","supported_platforms":{"iPhone":true},
    "share_identifiers":["S1"],"github_import":{"id":"G1","repo_slug":"o/r","installation_id":7,"branch":"main"},
    "user_first_run_approval_status":"pending","created_at":736257600,"updated_at":736257700.25})";

ClassicProject classicProject()
{
    return JSONDecoder().decode<ClassicProject>(classicJSON);
}
AgentProject agentProject()
{
    return JSONDecoder().decode<AgentProject>(agentJSON);
}

// Contents are compared through their encoded text, which covers each field that is written to the
// file.
std::string encoded(const ProjectCache::Contents& contents)
{
    return JSONEncoder().encode(contents);
}

// A missing file gives the same empty text as an empty one, so tests that care about the
// difference ask for existence separately.
std::string fileText(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Throws when the identifier is refused, which fails the running test with the user's name in the
// message. Two calls for one user give separate objects that work on the same file.
ProjectCache cacheFor(std::string_view user)
{
    auto cache = ProjectCache::make(user);
    if (!cache)
        throw std::runtime_error("no cache for " + std::string(user));
    return *cache;
}

// Sorted because a directory is listed in no particular order. Comparing the full list also
// reveals temporary files left behind.
std::vector<std::string> folderEntries(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(ProjectCache, NamesOneFilePerUserAndRefusesIdentifiersThatAreNoFileName)
{
    EXPECT_EQ(cacheFor("user-123").fileURL(), AppPaths::caches() / "VorlixProjectCache" / "user-123.json");
    // Naming the file must not create the folder. That is left to the first save.
    EXPECT_FALSE(fs::exists(AppPaths::caches() / "VorlixProjectCache"));
    // The last identifier needs its explicit length of 3: built from the literal alone, the view
    // would end at the zero byte and be the valid name "u".
    const std::string_view refused[] = { "", ".", "..", "a/b", "../u", "/u", std::string_view("u\0v", 3) };
    for (auto user : refused) {
        SCOPED_TRACE(std::string(user));
        EXPECT_FALSE(ProjectCache::make(user));
    }
}

TEST(ProjectCache, MissingFilesAreQuietlyNothing)
{
    // Captures the console from here on, so the empty list at the end covers both loads and the
    // clear between them.
    Console::Capture console;
    auto cache = cacheFor("u1");
    EXPECT_FALSE(cache.load());
    cache.clear();
    EXPECT_FALSE(cache.load());
    EXPECT_TRUE(console.lines().empty());
}

TEST(ProjectCache, ANewInstanceReadsWhatTheLastOneSaved)
{
    Console::Capture console;
    // The temporary cache lives until the end of this statement, and the wait inside it ends when
    // the save is done.
    QCoro::waitFor(cacheFor("u1").saveInBackground({ classicProject() }, { agentProject() }));

    // A different object from the one that saved, so the contents can have come just from the
    // file.
    auto loaded = cacheFor("u1").load();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(encoded(*loaded), encoded({ { classicProject() }, { agentProject() } }));
    EXPECT_TRUE(console.lines().empty());

    // The stored form: the two lists under their keys, each project in its service form with
    // points in time as seconds since 2001; readable by this user only.
    const auto path = cacheFor("u1").fileURL();
    const auto stored = JSON::parse(fileText(path));
    EXPECT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored["classicProjects"][0]["created_at"], 736257600.5);
    EXPECT_EQ(stored["agentProjects"][0]["updated_at"], 736257700.25);
    EXPECT_EQ(stored["agentProjects"][0]["github_import"]["branch"], "main");
    struct stat status { };
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    // The mask drops the file type bits and leaves the permissions: read and write for the owner,
    // nothing for others.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST(ProjectCache, EmptyListsLoadAsEmptyContentsAndTheNewestSaveWins)
{
    auto cache = cacheFor("u1");
    QCoro::waitFor(cache.saveInBackground({ classicProject() }, { agentProject() }));
    QCoro::waitFor(cache.saveInBackground({}, {}));
    EXPECT_EQ(JSON::parse(fileText(cache.fileURL())), JSON::parse(R"({"classicProjects":[],"agentProjects":[]})"));
    auto loaded = cache.load();
    // Two empty lists are a valid result and differ from having no cache, which would give no
    // value at all.
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(loaded->classicProjects.empty());
    EXPECT_TRUE(loaded->agentProjects.empty());
}

TEST(ProjectCache, SavesOnAWorkerLeaveTheNewestOnDiskAndNoneOutlivesAClear)
{
    auto cache = cacheFor("u1");
    // Started one after another, finished in any order: the last one started stays.
    std::vector<Task<>> saves;
    // All three are started before the first is waited for, so they may overlap on the worker.
    // Order of starting decides, not order of finishing.
    saves.push_back(cache.saveInBackground({ classicProject() }, { agentProject() }));
    saves.push_back(cache.saveInBackground({}, { agentProject() }));
    saves.push_back(cache.saveInBackground({ classicProject() }, {}));
    for (auto& save : saves)
        QCoro::waitFor(std::move(save));
    // The third save holds just the classic project, so a late finish of either earlier one would
    // show up as different text.
    EXPECT_EQ(fileText(cache.fileURL()), encoded({ { classicProject() }, {} }));

    // Started before the clear but possibly still running during it. Whichever gets to the file
    // first, nothing may be left there afterwards.
    auto late = cache.saveInBackground({}, {});
    cache.clear();
    QCoro::waitFor(std::move(late));
    EXPECT_FALSE(fs::exists(cache.fileURL())) << "a save made before the clear put the file back";
}

TEST(ProjectCache, AFileThatDoesNotDecodeIsReportedOnceRemovedAndReplacedByTheNextSave)
{
    struct Case {
        const char* name;
        std::string contents;
    };
    // The damage ranges from text that is no JSON to JSON of the wrong shape. Both lists are
    // required, so one missing key spoils the file, as does a single bad project. Dates written as
    // text are refused because this file stores them as numbers.
    const Case cases[] = {
        { "not JSON", "{\"classicProjects\":[" },
        { "empty", "" },
        { "a list missing", R"({"classicProjects":[]})" },
        { "a project that does not decode", R"({"classicProjects":[],"agentProjects":[{"id":"A1"}]})" },
        { "points in time as text",
            std::string(R"({"classicProjects":[],"agentProjects":[)")
                + R"({"id":"A1","name":"n","created_at":"2024-05-01T12:00:00Z","updated_at":"2024-05-01T12:00:00Z"}]})" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto cache = cacheFor("u1");
        // A normal save creates the folder and the file, then the bytes are replaced underneath
        // the cache.
        QCoro::waitFor(cache.saveInBackground({}, {}));
        AtomicFile::write(cache.fileURL(), c.contents);
        {
            // The capture has its own scope, so the line reported here is not counted again by the
            // second capture below.
            Console::Capture console;
            EXPECT_FALSE(cache.load());
            ASSERT_EQ(console.lines().size(), 1u);
            EXPECT_TRUE(console.lines()[0].starts_with("Failed to load project cache: ")) << console.lines()[0];
        }
        EXPECT_FALSE(fs::exists(cache.fileURL()));
        // The folder is empty, so the bad file was really removed and not set aside under another
        // name.
        EXPECT_EQ(folderEntries(cache.fileURL().parent_path()), std::vector<std::string> {});
        {
            Console::Capture console;
            // With the file gone this is the ordinary case of a missing cache, which is silent.
            // Without the removal the same error would come back at each load.
            EXPECT_FALSE(cache.load());
            EXPECT_TRUE(console.lines().empty());
        }
        QCoro::waitFor(cache.saveInBackground({ classicProject() }, {}));
        auto loaded = cache.load();
        ASSERT_TRUE(loaded);
        EXPECT_EQ(loaded->classicProjects.size(), 1u);
    }
}

TEST(ProjectCache, UsersKeepTheirOwnFiles)
{
    auto first = cacheFor("u1");
    auto second = cacheFor("u2");
    QCoro::waitFor(first.saveInBackground({ classicProject() }, {}));
    QCoro::waitFor(second.saveInBackground({}, { agentProject() }));
    EXPECT_NE(first.fileURL(), second.fileURL());
    EXPECT_EQ(first.fileURL().parent_path(), second.fileURL().parent_path());

    // Clearing one user removes that user's file and leaves the shared folder, which still holds
    // the other's.
    first.clear();
    EXPECT_FALSE(first.load());
    auto kept = second.load();
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->agentProjects.size(), 1u);
    EXPECT_TRUE(fs::is_directory(first.fileURL().parent_path()));
}

TEST(ProjectCache, AFailedSaveIsReportedAndLeavesWhatWasThere)
{
    // Two ways to block a save: a plain file where the folder should be, and a folder that is not
    // empty where the file should be.
    enum class Obstacle { FileInPlaceOfTheFolder, FolderInPlaceOfTheFile };
    for (auto obstacle : { Obstacle::FileInPlaceOfTheFolder, Obstacle::FolderInPlaceOfTheFile }) {
        SCOPED_TRACE(static_cast<int>(obstacle));
        auto cache = cacheFor("u1");
        const auto folder = cache.fileURL().parent_path();
        // Clears away whatever an earlier save or the previous round left, so that the obstacle
        // can be put in place.
        fs::remove_all(folder);
        fs::create_directories(AppPaths::caches());
        fs::path kept;
        if (obstacle == Obstacle::FileInPlaceOfTheFolder) {
            // Here the obstacle itself is the file whose text must survive. In the other branch it
            // is a file inside the blocking folder.
            kept = folder;
        } else {
            fs::create_directories(cache.fileURL());
            kept = cache.fileURL() / "inside";
        }
        AtomicFile::write(kept, std::string_view("kept"));

        Console::Capture console;
        // The wait returns normally although the save fails. The console line is the sign of it,
        // and there must be exactly one.
        QCoro::waitFor(cache.saveInBackground({ classicProject() }, { agentProject() }));
        ASSERT_EQ(console.lines().size(), 1u);
        EXPECT_TRUE(console.lines()[0].starts_with("Failed to save project cache: ")) << console.lines()[0];
        EXPECT_EQ(fileText(kept), "kept");
        fs::remove_all(folder);
    }
}

TEST(ProjectCache, ReadsOnlyARegularFileOfBoundedSize)
{
    auto cache = cacheFor("u1");
    QCoro::waitFor(cache.saveInBackground({ classicProject() }, {}));
    // A known good text is used for the link and the oversized file, so a refusal must come from
    // the kind or size of the file and not from its contents.
    const std::string valid = fileText(cache.fileURL());
    const auto elsewhere = test::temporaryRoot() / "elsewhere.json";
    AtomicFile::write(elsewhere, valid);

    enum class Kind { LinkToAValidFile, FIFO, OverTheLimit };
    for (auto kind : { Kind::LinkToAValidFile, Kind::FIFO, Kind::OverTheLimit }) {
        SCOPED_TRACE(static_cast<int>(kind));
        // Removing a link takes away the link and not its target, so the file elsewhere is still
        // there for the comparison below.
        fs::remove(cache.fileURL());
        switch (kind) {
        case Kind::LinkToAValidFile: fs::create_symlink(elsewhere, cache.fileURL()); break;
        case Kind::FIFO:
            // Opening a FIFO for reading would wait for a writer that never comes.
            ASSERT_EQ(::mkfifo(cache.fileURL().c_str(), 0600), 0);
            break;
        case Kind::OverTheLimit:
            // Valid JSON, padded with blanks past the limit.
            AtomicFile::write(cache.fileURL(), valid + std::string(ProjectCache::maximumFileSize, ' '));
            break;
        }
        Console::Capture console;
        EXPECT_FALSE(cache.load());
        // A file that is too large is treated like one that does not decode: reported once and
        // removed. For the link and the FIFO the test asks just that nothing is loaded.
        if (kind == Kind::OverTheLimit) {
            ASSERT_EQ(console.lines().size(), 1u);
            EXPECT_TRUE(console.lines()[0].starts_with("Failed to load project cache: ")) << console.lines()[0];
            EXPECT_FALSE(fs::exists(cache.fileURL()));
        }
        // The next save replaces whatever was there, and never writes through a link.
        QCoro::waitFor(cache.saveInBackground({}, { agentProject() }));
        EXPECT_FALSE(fs::is_symlink(cache.fileURL()));
        // Had the save followed the link, the text at its target would now be that of the agent
        // project.
        EXPECT_EQ(fileText(elsewhere), valid);
        ASSERT_TRUE(cache.load());
    }
}

TEST(ProjectCache, KeepsItsFolderPrivateAndRefusesALinkInItsPlace)
{
    auto cache = cacheFor("u1");
    const auto folder = cache.fileURL().parent_path();
    fs::create_directories(folder);
    // Opens the folder to other users first, so the check below shows that a save tightens an
    // existing folder too: 0755 becomes 0700.
    fs::permissions(folder, fs::perms(0755));
    QCoro::waitFor(cache.saveInBackground({ classicProject() }, {}));
    struct stat status { };
    ASSERT_EQ(::stat(folder.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);

    const auto elsewhere = test::temporaryRoot() / "elsewhere";
    fs::create_directories(elsewhere);
    // The real folder has to go first, because a link cannot be created where something already
    // exists.
    fs::remove_all(folder);
    fs::create_directory_symlink(elsewhere, folder);
    Console::Capture console;
    QCoro::waitFor(cache.saveInBackground({ classicProject() }, {}));
    ASSERT_EQ(console.lines().size(), 1u);
    EXPECT_TRUE(console.lines()[0].starts_with("Failed to save project cache: ")) << console.lines()[0];
    // The link leads to a real, empty folder, so a save that followed it would have left a file
    // here.
    EXPECT_TRUE(fs::is_empty(elsewhere));
}

// A file found undecodable may be replaced by a newer save before it is thrown away; only the
// file that was read may go.
TEST(CacheFileSnapshot, DiscardRemovesOnlyTheFileThatWasRead)
{
    enum class Meanwhile { Nothing, ReplacedByANewerFile, Removed };
    for (auto meanwhile : { Meanwhile::Nothing, Meanwhile::ReplacedByANewerFile, Meanwhile::Removed }) {
        SCOPED_TRACE(static_cast<int>(meanwhile));
        const auto folder = AppPaths::caches() / "snapshots";
        fs::create_directories(folder);
        const auto path = folder / "u.json";
        AtomicFile::write(path, std::string_view("old"));

        // The limit of 1024 bytes is far above the three bytes in the file, so size plays no part
        // in this test.
        auto snapshot = CacheFileSnapshot::read(path, 1024);
        ASSERT_TRUE(snapshot);
        EXPECT_EQ(std::string(snapshot->bytes.begin(), snapshot->bytes.end()), "old");
        if (meanwhile == Meanwhile::ReplacedByANewerFile)
            AtomicFile::write(path, std::string_view("new"));
        if (meanwhile == Meanwhile::Removed)
            fs::remove(path);

        // The path is the same in all three cases, so the name alone cannot tell whether the file
        // is still the one that was read. If it is already gone, discarding has to pass without an
        // error.
        snapshot->discard(path);
        if (meanwhile == Meanwhile::ReplacedByANewerFile) {
            EXPECT_EQ(fileText(path), "new");
            // The newer file keeps its own name and nothing else lies beside it, so no trace of
            // the check stays in the folder.
            EXPECT_EQ(folderEntries(folder), std::vector<std::string> { "u.json" });
        } else {
            EXPECT_EQ(folderEntries(folder), std::vector<std::string> {});
        }
        // Each round starts from an empty folder, which the comparisons of the full listing rely
        // on.
        fs::remove_all(folder);
    }
    // Nothing to read gives an empty result instead of an exception, both for a missing file and
    // for a folder that carries the file's name.
    EXPECT_FALSE(CacheFileSnapshot::read(AppPaths::caches() / "missing.json", 1024));
    fs::create_directories(AppPaths::caches() / "folder.json");
    EXPECT_FALSE(CacheFileSnapshot::read(AppPaths::caches() / "folder.json", 1024));
}

} // namespace
} // namespace vorlix
