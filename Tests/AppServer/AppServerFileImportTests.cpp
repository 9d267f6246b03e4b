/*
 * Imports files into a project of a real server in temporary folders, then checks the disk, the
 * error and the change reports. Most tests are tables: a case's setUp writes files into a fresh
 * ImportFixture, import() or failedImport() runs, and the results are compared with the case.
 * ReportingServer turns each file change notice into a Report, so a test sees what was announced
 * and in which order. Listings of the whole project folder show leftovers as well as losses.
 */
#include "AppServer/Connection/LocalAppClient.h"
#include "AppServer/Registry/AppServerProjectSession.h"
#include "AppServer/Server/AppServer.h"
#include "AppServer/Server/AppServerFileSystemError.h"
#include "Net/HTTP/URLSessionHTTPClient.h"
#include "Support/AppServer/FunctionAgent.h"
#include "Support/AppServer/RegistryAccess.h"
#include "Support/AwaitTask.h"
#include "Support/Files.h"
#include "Support/TemporaryHome.h"
#include "Support/AppServer/StandaloneSessionProjects.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vorlix {
namespace {

using test::awaitTask;
using test::readFile;
namespace fs = std::filesystem;

// One report the server received, in arrival order.
struct Report {
    std::string kind; // "moved" or "added"
    // A move gives the old path and then the new one, such as "Sources/a.swift", "Views/a.swift";
    // an addition gives just the new paths.
    std::vector<std::string> paths;
    // Empty for additions, but also for a move onto the project's root, so kind is what tells the
    // two apart.
    std::string directory;
    bool operator==(const Report&) const = default;
};

// gtest finds this by argument-dependent lookup and prints reports with it when a comparison
// fails; without it a failure would show raw bytes.
std::ostream& operator<<(std::ostream& out, const Report& report)
{
    out << report.kind << "(";
    for (const auto& path : report.paths)
        out << path << " ";
    return out << "→ " << report.directory << ")";
}

std::vector<std::string> texts(const std::vector<ProjectFilePath>& paths)
{
    std::vector<std::string> result;
    for (const auto& path : paths)
        result.push_back(path.rawValue());
    return result;
}

// Registers its observer once the base server is built. The observer holds a plain pointer to this
// object, so the server must stay at one address; the fixture keeps it on the heap.
class ReportingServer : public AppServer {
public:
    template<class... Arguments>
    explicit ReportingServer(Arguments&&... arguments) : AppServer(std::forward<Arguments>(arguments)...)
    {
        AppServerTestAccess::projectFiles(*this).watchFileChanges(
            [this](const AgentProject::ID&, const std::vector<ProjectFilePath>& paths, const std::optional<ProjectFilePath>& directory) {
                // Tests whether a directory is present, not whether its text is empty: moving
                // "Old/Lib" onto the root comes with a directory whose raw value is "", and must
                // still count as "moved".
                if (directory)
                    reports.push_back({ "moved", texts(paths), directory->rawValue() });
                else
                    reports.push_back({ "added", texts(paths), "" });
            });
    }
    std::vector<Report> reports;
};

// A server whose base folder is not the standard one, with project "p1" and a folder outside
// it; each fixture of a test in a folder of its own.
struct ImportFixture {
    // Must stay the first member, because base and outside are initialized from it. The counter
    // goes up before use, giving "fixture-1", "fixture-2" and so on, so two fixtures alive in one
    // test never share files.
    fs::path root = test::temporaryRoot() / ("fixture-" + std::to_string(++count()));
    fs::path base = root / "base";
    std::unique_ptr<ReportingServer> server;
    fs::path project;
    fs::path outside = root / "outside";

    static int& count()
    {
        static int made = 0;
        return made;
    }

    ImportFixture()
    {
        // Folder events come from a fresh stream that nothing here writes to, so the reports a
        // test sees stem from the import itself and not from a watch noticing the same change on
        // disk.
        AppServer::Environment environment {
            .baseDirectoryURL = base,
            .directoryEvents = [](fs::path) { return AppServer::Environment::DirectoryEvents::makeStream().first; },
            .createAgent = [](AgentParameters parameters) { return test::FunctionAgent::make({}, std::move(parameters)); },
        };
        auto session = test::standaloneServiceSession(std::make_shared<URLSessionHTTPClient>(), VorlixClientEnvironment::makeLocal(1), [] { return std::string("t"); });
        server = std::make_unique<ReportingServer>(std::move(session), "dev@example.com", std::move(environment));
        project = base / "Projects" / "p1";
        // The project is only a folder under base/Projects; no step here registers it. The id "p1"
        // has to lead to this folder by name.
        fs::create_directories(project);
        fs::create_directories(outside);
    }
    // The commits of what an import reported end on the project's git chain first.
    ~ImportFixture()
    {
        // The last test destroys the server itself, after finishing the manifest writer, and
        // leaves nothing to wait for here.
        if (!server)
            return;
        // There may be no session, so the git wait is conditional.
        if (auto session = server->projectSessions().session(AgentProject::ID("p1")))
            awaitTask(session->waitForGitWork());
        // The destructor's body runs before the members are destroyed, so the server still exists
        // while its pending manifest writes end.
        awaitTask(server->projectRegistry().manifestWriter().finish());
    }

    // The client is a temporary that is gone once this returns, while the returned value is used
    // on its own, in the last test even after the server is destroyed.
    AppServer::FileSystemInfo info() const { return LocalAppClient(*server).fileSystemInfo(AgentProject::ID("p1")).value(); }

    static void write(const fs::path& path, const std::string& text)
    {
        // An ofstream does not create missing folders; without this the open would fail silently
        // and the test would start without its file. The temporary stream closes at the end of its
        // statement, so the text is written out when this returns.
        fs::create_directories(path.parent_path());
        std::ofstream(path) << text;
    }

    // Every entry below the folder, relative, sorted: what an import left behind.
    static std::vector<std::string> listing(const fs::path& folder)
    {
        std::vector<std::string> names;
        // Folders are listed as well as files, so "Docs/a.txt" gives both "Docs" and "Docs/a.txt".
        // Directory links are not followed by default: a link shows up under its own name, without
        // what lies behind it.
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            names.push_back(entry.path().lexically_relative(folder).string());
        // The iteration order of a directory is unspecified, so equal trees would not compare
        // equal without sorting.
        std::sort(names.begin(), names.end());
        return names;
    }

    // For imports that are expected to succeed. The default, an empty directory, means the
    // project's root.
    void import(std::vector<fs::path> urls, std::string directory = "") const
    {
        awaitTask(info().importFiles(std::move(urls), ProjectFilePath(directory)));
    }

    // For imports that are expected to fail. The result is optional, so callers assert that it
    // holds an error before they read from it.
    std::optional<AppServerFileSystemError> failedImport(std::vector<fs::path> urls, std::string directory = "") const
    {
        return test::failureAs<AppServerFileSystemError>(info().importFiles(std::move(urls), ProjectFilePath(directory)));
    }
};

TEST(AppServerFileImport, CopiesFromOutsideMovesWithinAndReportsEachKind)
{
    struct Case {
        const char* name;
        // Takes the fixture because the paths exist only once one is built; it writes the files
        // and returns the items to import.
        std::function<std::vector<fs::path>(ImportFixture&)> setUp;
        std::string directory;
        // Compared whole, so a missing, extra or reordered report fails the case; an empty list
        // means that nothing may be announced.
        std::vector<Report> reports;
        std::function<void(ImportFixture&)> check;
    };
    const std::vector<Case> cases = {
        { "a file from outside onto the root is copied under its name",
            [](ImportFixture& f) {
                f.write(f.outside / "a.txt", "hello");
                return std::vector<fs::path> { f.outside / "a.txt" };
            },
            "", { { "added", { "a.txt" }, "" } },
            [](ImportFixture& f) {
                EXPECT_EQ(readFile(f.project / "a.txt"), "hello");
                // The source outside must survive: only items of the project itself are moved.
                EXPECT_EQ(readFile(f.outside / "a.txt"), "hello");
            } },
        { "a project file onto another folder moves, old path then new",
            [](ImportFixture& f) {
                f.write(f.project / "Sources" / "a.swift", "code");
                fs::create_directories(f.project / "Views");
                return std::vector<fs::path> { f.project / "Sources" / "a.swift" };
            },
            "Views", { { "moved", { "Sources/a.swift", "Views/a.swift" }, "Views" } },
            [](ImportFixture& f) {
                EXPECT_EQ(readFile(f.project / "Views" / "a.swift"), "code");
                EXPECT_FALSE(fs::exists(f.project / "Sources" / "a.swift"));
            } },
        { "a project file onto its own folder is left alone",
            [](ImportFixture& f) {
                // The target here is the folder the file is already in. Clearing away what has the
                // item's name would delete the item itself, so neither a change nor a report is
                // expected.
                f.write(f.project / "Views" / "b.swift", "b");
                return std::vector<fs::path> { f.project / "Views" / "b.swift" };
            },
            "Views", {}, [](ImportFixture& f) { EXPECT_EQ(readFile(f.project / "Views" / "b.swift"), "b"); } },
        { "a file of a sibling folder whose name begins like the project's is copied",
            [](ImportFixture& f) {
                // The text of this path starts with ".../Projects/p1", so a plain string prefix
                // test would take it for a project file and move it. Compared by whole path
                // components, "p1-copy" is another folder, and the file is copied.
                f.write(f.base / "Projects" / "p1-copy" / "c.txt", "c");
                return std::vector<fs::path> { f.base / "Projects" / "p1-copy" / "c.txt" };
            },
            "", { { "added", { "c.txt" }, "" } },
            [](ImportFixture& f) {
                EXPECT_EQ(readFile(f.project / "c.txt"), "c");
                EXPECT_TRUE(fs::exists(f.base / "Projects" / "p1-copy" / "c.txt"));
            } },
        { "an item of the same name is replaced",
            [](ImportFixture& f) {
                f.write(f.project / "Docs" / "a.txt", "old");
                f.write(f.outside / "a.txt", "new");
                return std::vector<fs::path> { f.outside / "a.txt" };
            },
            "Docs", { { "added", { "Docs/a.txt" }, "" } },
            [](ImportFixture& f) {
                EXPECT_EQ(readFile(f.project / "Docs" / "a.txt"), "new");
                // The exact listing also shows that no temporary or set-aside copy stays behind
                // after the replacement.
                EXPECT_EQ(ImportFixture::listing(f.project), (std::vector<std::string> { "Docs", "Docs/a.txt" }));
            } },
        { "a folder replaces a file of its name, with all it holds, into a folder made for it",
            [](ImportFixture& f) {
                f.write(f.outside / "Assets" / "Icons" / "i.png", "png");
                f.write(f.project / "New" / "Assets", "a file");
                // Appending "" leaves a trailing separator, ".../Assets/", whose filename() is
                // empty. The item must still arrive as "Assets". The report names just that
                // folder, not each file in it.
                return std::vector<fs::path> { f.outside / "Assets" / "" };
            },
            "New", { { "added", { "New/Assets" }, "" } },
            [](ImportFixture& f) {
                EXPECT_EQ(readFile(f.project / "New" / "Assets" / "Icons" / "i.png"), "png");
                EXPECT_EQ(ImportFixture::listing(f.project / "New"), (std::vector<std::string> { "Assets", "Assets/Icons", "Assets/Icons/i.png" }));
            } },
        { "moves are reported before copies, and a moved folder replaces one of its name",
            [](ImportFixture& f) {
                f.write(f.outside / "x.txt", "x");
                f.write(f.project / "Old" / "Lib" / "l.swift", "new lib");
                f.write(f.project / "Lib" / "stale.swift", "old lib");
                // The copy is listed before the move, yet the move is reported first. The last two
                // paths, "" and "/", have no file name to import under; they are passed over
                // without making the import fail.
                return std::vector<fs::path> { f.outside / "x.txt", f.project / "Old" / "Lib", fs::path("") , fs::path("/") };
            },
            "", { { "moved", { "Old/Lib", "Lib" }, "" }, { "added", { "x.txt" }, "" } },
            [](ImportFixture& f) {
                // "Lib/stale.swift" is gone, so the folder was replaced and not merged. "Old"
                // stays as an empty folder, because only "Lib" was moved out of it.
                EXPECT_EQ(ImportFixture::listing(f.project),
                    (std::vector<std::string> { "Lib", "Lib/l.swift", "Old", "x.txt" }));
            } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture for each case keeps the files and reports of one case out of the next.
        ImportFixture f;
        const auto urls = c.setUp(f);
        f.import(urls, c.directory);
        EXPECT_EQ(f.server->reports, c.reports);
        c.check(f);
    }
}

TEST(AppServerFileImport, FailedItemsAreReportedTogetherAfterTheOthersWereImported)
{
    ImportFixture f;
    f.write(f.outside / "one.txt", "1");
    f.write(f.outside / "two.txt", "2");
    // "a.txt" was never written, so the middle item fails. With a good file on either side, this
    // shows that the import goes on after a failure.
    auto error = f.failedImport({ f.outside / "one.txt", f.outside / "a.txt", f.outside / "two.txt" });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorCase(), AppServerFileSystemError::Case::importFailed);
    // A single failure is named in the message; with two, as below, the message gives their number
    // instead.
    EXPECT_EQ(error->displayDescription(), "\u201ca.txt\u201d couldn\u2019t be imported.");
    ASSERT_EQ(error->failures().size(), 1u);
    EXPECT_EQ(error->failures()[0].url, f.outside / "a.txt");
    EXPECT_NE(error->failureReason().value().find((f.outside / "a.txt").string()), std::string::npos) << *error->failureReason();
    // Both successful items share one report, in the order they were passed, and the failed one is
    // left out of it.
    EXPECT_EQ(f.server->reports, (std::vector<Report> { { "added", { "one.txt", "two.txt" }, "" } }));
    EXPECT_EQ(readFile(f.project / "two.txt"), "2");

    // A second fixture, since the first one already holds files and a report.
    ImportFixture g;
    auto two = g.failedImport({ g.outside / "a.txt", g.outside / "b.txt" }, "Sub");
    ASSERT_TRUE(two);
    EXPECT_EQ(two->displayDescription(), "2 files couldn\u2019t be imported.");
    const auto reason = two->failureReason().value();
    // Two failures give two lines with one newline between them and none at the end.
    EXPECT_EQ(std::count(reason.begin(), reason.end(), '\n'), 1) << reason;
    EXPECT_TRUE(g.server->reports.empty());
}

// An import that fails must not cost the user what was already in the project.
TEST(AppServerFileImport, AFailingItemLeavesWhatHadItsNameAndNothingHalfMade)
{
    struct Case {
        const char* name;
        std::function<std::vector<fs::path>(ImportFixture&)> setUp;
        std::string directory;
        // The project's whole tree as it must look afterwards, which is the same as before the
        // import.
        std::vector<std::string> listing;
    };
    const std::vector<Case> cases = {
        { "a copy whose source is gone",
            [](ImportFixture& f) {
                // The project has its own "a.txt" and the source does not exist. Were the old file
                // removed before the copy had succeeded, it would be lost.
                f.write(f.project / "a.txt", "keep me");
                return std::vector<fs::path> { f.outside / "a.txt" };
            },
            "", { "a.txt" } },
        { "a folder that cannot be copied whole",
            [](ImportFixture& f) {
                f.write(f.outside / "Assets" / "a.png", "png");
                // A named pipe is neither a regular file nor a folder, so the copy of "Assets"
                // fails even though "a.png" can be copied. Neither a partial new folder nor the
                // loss of the old one is acceptable.
                EXPECT_EQ(::mkfifo((f.outside / "Assets" / "pipe").c_str(), 0600), 0);
                f.write(f.project / "Assets" / "old.png", "keep me");
                return std::vector<fs::path> { f.outside / "Assets" };
            },
            "", { "Assets", "Assets/old.png" } },
        { "a folder of the project into a folder of its name that holds it",
            [](ImportFixture& f) {
                // Moving "Views/Views" onto the root aims at "Views", the folder that contains the
                // source. Removing the target to make room would delete the item being moved.
                f.write(f.project / "Views" / "Views" / "v.swift", "keep me");
                f.write(f.project / "Views" / "w.swift", "keep me");
                return std::vector<fs::path> { f.project / "Views" / "Views" };
            },
            "", { "Views", "Views/Views", "Views/Views/v.swift", "Views/w.swift" } },
        { "the folder that holds the project, into the project",
            [](ImportFixture& f) {
                f.write(f.project / "keep.txt", "keep me");
                // base/Projects contains p1, so a copy of it placed in p1 would have to contain
                // itself. The item must fail without leaving a first part of such a copy.
                return std::vector<fs::path> { f.base / "Projects" };
            },
            "", { "keep.txt" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ImportFixture f;
        const auto urls = c.setUp(f);
        auto error = f.failedImport(urls, c.directory);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->failures().size(), 1u);
        EXPECT_EQ(ImportFixture::listing(f.project), c.listing);
        // Each setUp writes "keep me" into every file it puts in the project, so this one loop
        // checks contents for all cases. The listing alone would miss a file that was overwritten
        // under the same name.
        for (const auto& entry : fs::recursive_directory_iterator(f.project)) {
            if (entry.is_regular_file()) {
                EXPECT_EQ(readFile(entry.path()), "keep me") << entry.path();
            }
        }
        EXPECT_TRUE(f.server->reports.empty());
    }
}

// Agents write the project folder: a target folder the client names, or a link an agent left,
// must not carry an import (which replaces and deletes what has the item's name) outside it.
TEST(AppServerFileImport, RefusesEveryTargetOutsideTheProjectBeforeTouchingAnything)
{
    struct Case {
        const char* name;
        std::function<void(ImportFixture&)> setUp;
        // A function rather than a string, because the absolute folder depends on the root of the
        // case's fixture.
        std::function<std::string(ImportFixture&)> directory;
        std::vector<fs::path> urls; // relative to the fixture's outside folder ("" for the project's file)
    };
    // The first case counts its steps: the project is root/base/Projects/p1, so "../../../victim"
    // climbs to Projects, base and root, and lands on the victim folder that each fixture gets
    // below.
    const std::vector<Case> cases = {
        { "a folder that climbs out", [](ImportFixture&) {}, [](ImportFixture&) { return std::string("../../../victim"); }, { "a.txt" } },
        { "an absolute folder", [](ImportFixture&) {}, [](ImportFixture& f) { return (f.root / "victim").string(); }, { "a.txt" } },
        { "a link in place of a folder",
            [](ImportFixture& f) { fs::create_symlink(f.root / "victim", f.project / "Assets"); },
            [](ImportFixture&) { return std::string("Assets"); }, { "a.txt" } },
        { "a link deeper down",
            [](ImportFixture& f) {
                // The link sits in the middle of "Sources/Assets/New", and "New" does not exist.
                // Looking only at the last component, or only at folders that exist, would not
                // notice that the path leaves the project.
                fs::create_directories(f.project / "Sources");
                fs::create_symlink(f.root / "victim", f.project / "Sources" / "Assets");
            },
            [](ImportFixture&) { return std::string("Sources/Assets/New"); }, { "a.txt" } },
        { "a link that points back inside, and a move through it",
            [](ImportFixture& f) {
                // Here the link ends inside the project and the import is refused all the same: a
                // link in the target path is enough, wherever it points. The item is a project
                // file, so the move path is held to this rule too.
                ImportFixture::write(f.project / "Real" / "keep.txt", "keep");
                ImportFixture::write(f.project / "Moving" / "a.txt", "project");
                fs::create_symlink(f.project / "Real", f.project / "Link");
            },
            [](ImportFixture&) { return std::string("Link"); }, { "" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ImportFixture f;
        // What the user has outside the project, under the name an import would give its item.
        ImportFixture::write(f.root / "victim" / "a.txt", "the user's own");
        ImportFixture::write(f.outside / "a.txt", "imported");
        c.setUp(f);
        // Taken after setUp, so that the case's own folders and links belong to the expected
        // state.
        const auto before = ImportFixture::listing(f.project);
        std::vector<fs::path> urls;
        for (const auto& url : c.urls)
            urls.push_back(url.empty() ? f.project / "Moving" / "a.txt" : f.outside / url);
        auto error = f.failedImport(urls, c.directory(f));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->errorCase(), AppServerFileSystemError::Case::importFailed);
        // The target folder is what is refused, yet every item is listed as failed.
        EXPECT_EQ(error->failures().size(), urls.size());
        EXPECT_EQ(readFile(f.root / "victim" / "a.txt"), "the user's own");
        // Reading "a.txt" shows that it was not replaced; the listing adds that nothing new was
        // put beside it.
        EXPECT_EQ(ImportFixture::listing(f.root / "victim"), std::vector<std::string> { "a.txt" });
        EXPECT_EQ(ImportFixture::listing(f.project), before);
        EXPECT_TRUE(f.server->reports.empty());
    }
}

// The project's repository holds no project file: an import neither replaces it, nor puts
// anything into it, nor takes anything out of it.
TEST(AppServerFileImport, TheRepositoryIsNeitherTargetNorSourceOfAnImport)
{
    struct Case {
        const char* name;
        std::function<std::vector<fs::path>(ImportFixture&)> setUp;
        std::string directory;
    };
    const std::vector<Case> cases = {
        { "a folder of that name from outside",
            [](ImportFixture& f) {
                ImportFixture::write(f.outside / ".git" / "config", "planted");
                return std::vector<fs::path> { f.outside / ".git" };
            },
            "" },
        { "a folder of that name in other letters",
            [](ImportFixture& f) {
                // On a file system that ignores case this is the same name as ".git", so a
                // comparison of exact letters is not enough.
                ImportFixture::write(f.outside / ".GIT" / "config", "planted");
                return std::vector<fs::path> { f.outside / ".GIT" };
            },
            "" },
        { "a file into it",
            [](ImportFixture& f) {
                // The file's own name is harmless here; the target ".git/hooks" is what must be
                // refused. Git runs a hook of this name on commit.
                ImportFixture::write(f.outside / "pre-commit", "planted");
                return std::vector<fs::path> { f.outside / "pre-commit" };
            },
            ".git/hooks" },
        { "a file into it through a link",
            [](ImportFixture& f) {
                ImportFixture::write(f.outside / "pre-commit", "planted");
                // The target text "Hooks" does not mention the repository at all, so a check of
                // the given names alone would let this through.
                fs::create_symlink(f.project / ".git" / "hooks", f.project / "Hooks");
                return std::vector<fs::path> { f.outside / "pre-commit" };
            },
            "Hooks" },
        // Names git refuses to track as look-alikes of its own folder (NTFS, HFS+): one brought in
        // would make every later commit of the project fail.
        { "a look-alike name from outside",
            [](ImportFixture& f) {
                // "git~1" is the short name NTFS can give to ".git".
                ImportFixture::write(f.outside / "git~1", "planted");
                return std::vector<fs::path> { f.outside / "git~1" };
            },
            "" },
        { "a file into a look-alike folder",
            [](ImportFixture& f) {
                // The target "Sources/.GIT." differs from ".git" in case and by a trailing dot,
                // and lies below the project's top level, so look-alikes count at every depth of
                // the path.
                ImportFixture::write(f.outside / "config", "planted");
                return std::vector<fs::path> { f.outside / "config" };
            },
            "Sources/.GIT." },
        { "a folder that holds a look-alike",
            [](ImportFixture& f) {
                ImportFixture::write(f.outside / "Assets" / "Icon.png", "image");
                // The escaped backslash makes ".git \config" a single file name where "/"
                // separates paths. It lies two levels down in a folder with a harmless name, so
                // the contents have to be looked through before copying. One such name refuses the
                // whole folder, "Icon.png" included.
                ImportFixture::write(f.outside / "Assets" / "Nested" / ".git \\config", "planted");
                return std::vector<fs::path> { f.outside / "Assets" };
            },
            "" },
        { "the repository moved into a folder", [](ImportFixture& f) { return std::vector<fs::path> { f.project / ".git" }; }, "Sources" },
        { "a file of it moved out", [](ImportFixture& f) { return std::vector<fs::path> { f.project / ".git" / "config" }; }, "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ImportFixture f;
        // Written before setUp, because the link case points into this folder and the last two
        // cases import from it. "Sources" exists so that moving the repository there does not fail
        // merely for lack of a folder.
        ImportFixture::write(f.project / ".git" / "config", "the project's own");
        fs::create_directories(f.project / ".git" / "hooks");
        fs::create_directories(f.project / "Sources");
        const auto urls = c.setUp(f);
        const auto before = ImportFixture::listing(f.project);
        auto error = f.failedImport(urls, c.directory);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->errorCase(), AppServerFileSystemError::Case::importFailed);
        EXPECT_EQ(ImportFixture::listing(f.project), before);
        // The listing holds names only, so the contents are read to show that the file was not
        // replaced by one of the same name.
        EXPECT_EQ(readFile(f.project / ".git" / "config"), "the project's own");
        EXPECT_TRUE(f.server->reports.empty());
    }
}

TEST(AppServerFileImport, PathsAreUnderTheServersBaseFolderAndNothingIsTouchedWithoutOne)
{
    ImportFixture f;
    // Kept as a value, to be used again after the server is gone.
    const auto info = f.info();
    // The path is worked out from text alone: this file does not exist, and still gets its place
    // under the project.
    EXPECT_EQ(info.lexicalAbsolutePath(ProjectFilePath("Sources/App.swift")), f.project / "Sources" / "App.swift");
    EXPECT_EQ(info.lexicalAbsolutePath(ProjectFilePath::root()), f.project);
    // In "Sources/../../p2" the first ".." cancels "Sources" and the second leaves the project, so
    // a path that starts inside is judged by where it ends.
    for (const char* outside : { "../p2/a.txt", "Sources/../../p2", "/etc/passwd" })
        EXPECT_FALSE(info.lexicalAbsolutePath(ProjectFilePath(outside))) << outside;

    f.write(f.outside / "a.txt", "a");
    // This id would lead from base/Projects up to base/p1. It yields no project folder, so even
    // the plain path "a.txt" has no location.
    const AppServer::FileSystemInfo outsider { AgentProject::ID("../p1"), f.server->localProjectFiles() };
    EXPECT_FALSE(outsider.lexicalAbsolutePath(ProjectFilePath("a.txt")));
    auto refused = test::failureAs<AppServerFileSystemError>(outsider.importFiles({ f.outside / "a.txt" }, ProjectFilePath()));
    ASSERT_TRUE(refused);
    // A different case from importFailed: the project itself has no folder, so the message is
    // about that, and there is no reason text about single files.
    EXPECT_EQ(refused->errorCase(), AppServerFileSystemError::Case::projectDirectoryUnavailable);
    EXPECT_EQ(refused->displayDescription(), "The project directory could not be found.");
    EXPECT_FALSE(refused->failureReason());

    // A window may keep the value past sign-out.
    awaitTask(f.server->projectRegistry().manifestWriter().finish());
    // The manifest writer is finished just before this, because the fixture's destructor skips its
    // waits once the server is null.
    f.server.reset();
    // The same value gave a path above. It depends on the live server and does not go on writing
    // to a folder it remembers.
    EXPECT_FALSE(info.lexicalAbsolutePath(ProjectFilePath("a.txt")));
    auto gone = test::failureAs<AppServerFileSystemError>(info.importFiles({ f.outside / "a.txt" }, ProjectFilePath()));
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->errorCase(), AppServerFileSystemError::Case::projectDirectoryUnavailable);
    // Neither of the two refused imports may have created anything.
    EXPECT_EQ(ImportFixture::listing(f.project), std::vector<std::string> {});
}

} // namespace
} // namespace vorlix
