/*
 * Checks the scan of a project folder, the comparison of two scans and the reading of file texts,
 * mostly against real files under a temporary root. Small helpers put files on disk with chosen
 * contents and dates, then flatten entries and deltas into strings, so that one vector comparison
 * covers both content and order. Dates are set by hand where two scans are compared, because a
 * rewritten file would otherwise differ by its date as well as by its size.
 */
#include "AppServer/Registry/ProjectFileScan.h"
#include "Support/AwaitTask.h"
#include "Support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sys/stat.h>
#include <sys/time.h>

namespace vorlix {
namespace {

namespace fs = std::filesystem;
using test::awaitTask;

// Creates the parent folders first, since an output stream does not make them. An existing file is
// replaced whole, and the unnamed stream closes at the end of its statement, so the bytes are on
// disk before a following scan reads the size.
void writeScanFile(const fs::path& file, const std::string& text)
{
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// Sets a file's modification time, so that two scans can differ in size alone.
void setModifiedTime(const fs::path& file, long seconds)
{
    // The first value is the access time and the second the modification time. Both are whole
    // seconds, so setting the same number twice gives equal dates in two scans.
    const timeval times[2] = { { seconds, 0 }, { seconds, 0 } };
    ASSERT_EQ(::lutimes(file.c_str(), times), 0);
}

// Keeps the order of the scan, so a comparison with the result also checks the sorting.
std::vector<std::string> scannedPaths(const std::vector<AppServerFileEntry>& entries)
{
    std::vector<std::string> texts;
    for (const auto& entry : entries)
        texts.push_back(entry.path.rawValue());
    return texts;
}

// Turns each delta into one line and keeps their order. A folder gets the word "folder", and a
// size is shown where the entry has one: a file "a.txt" that is now six bytes long becomes
// "modified a.txt size 6". Dates are left out of the text.
std::vector<std::string> describeDeltas(const std::vector<AppServerFileTreeDelta>& deltas)
{
    std::vector<std::string> texts;
    for (const auto& delta : deltas) {
        std::visit(
            [&](const auto& change) {
                using Change = std::decay_t<decltype(change)>;
                if constexpr (std::is_same_v<Change, AppServerFileTreeDelta::Removed>)
                    texts.push_back("removed " + change.path.rawValue());
                else if constexpr (std::is_same_v<Change, AppServerFileTreeDelta::Added>)
                    texts.push_back("added " + change.entry.path.rawValue());
                else
                    texts.push_back(std::string("modified ") + change.entry.path.rawValue() + (change.entry.isDirectory ? " folder" : "")
                        + (change.entry.size ? " size " + std::to_string(*change.entry.size) : ""));
            },
            delta.value);
    }
    return texts;
}

TEST(ProjectFileScan, ListsVisibleEntriesSortedFoldersFirstAndSkipsHiddenOnes)
{
    const auto root = test::temporaryRoot() / "project";
    writeScanFile(root / "Project.json", "{}");
    writeScanFile(root / "App/ContentView.swift", "struct V {}");
    writeScanFile(root / "App/Assets.xcassets/Contents.json", "{}");
    writeScanFile(root / ".git/HEAD", "ref: refs/heads/main");
    writeScanFile(root / "App/.hidden", "x");
    writeScanFile(root / "App.xcodeproj/project.pbxproj", "p");

    const auto entries = scanProjectFiles(root);
    // The paths are ordered as plain strings, and "." (0x2E) comes before "/" (0x2F). That is why
    // "App.xcodeproj" and its content stand between the folder "App" and "App/Assets.xcassets". A
    // folder still precedes its own content, because its path is a prefix of theirs.
    EXPECT_EQ(scannedPaths(entries), (std::vector<std::string> { "App", "App.xcodeproj", "App.xcodeproj/project.pbxproj", "App/Assets.xcassets",
                                  "App/Assets.xcassets/Contents.json", "App/ContentView.swift", "Project.json" }));
    const auto& folder = entries.front();
    EXPECT_TRUE(folder.isDirectory);
    EXPECT_FALSE(folder.size);
    EXPECT_TRUE(folder.modifiedAt);
    const auto& file = entries.back();
    EXPECT_FALSE(file.isDirectory);
    // The text "{}" is two bytes long.
    EXPECT_EQ(file.size, 2);
}

TEST(ProjectFileScan, NeverFollowsALinkOutOfTheProject)
{
    const auto outside = test::temporaryRoot() / "outside";
    writeScanFile(outside / "secret.txt", "secret");
    writeScanFile(outside / "deeper/more.txt", "more");
    const auto root = test::temporaryRoot() / "project";
    writeScanFile(root / "App/Main.swift", "main");
    // One link names a folder and the other a file, because a walk could descend into the first
    // and a read could open the second.
    fs::create_directory_symlink(outside, root / "App/Linked");
    fs::create_symlink(outside / "secret.txt", root / "secret-link.txt");

    const auto entries = scanProjectFiles(root);
    // The links are listed as themselves, nothing of what they point at.
    EXPECT_EQ(scannedPaths(entries), (std::vector<std::string> { "App", "App/Linked", "App/Main.swift", "secret-link.txt" }));
    // A link to a folder must not be reported as a folder, or a user of the list would expect
    // content below it. The list comparison above has already shown that the entry is there.
    for (const auto& entry : entries) {
        if (entry.path.rawValue() == "App/Linked") {
            EXPECT_FALSE(entry.isDirectory);
        }
    }

    // Nor does a read of texts go through them.
    std::set<ProjectFilePath> linked { ProjectFilePath("secret-link.txt"), ProjectFilePath("App/Linked/secret.txt") };
    // The two paths meet a link at different places: the first is a link itself, the second passes
    // through one on its way to an ordinary file. Checking the last component alone would let the
    // second through.
    const auto texts = awaitTask(readFileTexts(root, linked));
    EXPECT_EQ(texts.at(ProjectFilePath("secret-link.txt")), "");
    EXPECT_EQ(texts.at(ProjectFilePath("App/Linked/secret.txt")), "");
}

TEST(ProjectFileScan, ScanEdgesAndDeltas)
{
    // Each case prepares a folder, scans it, changes it and scans again. `scanned` is what the
    // second scan lists, and `deltas` is the way from the first scan to the second.
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> before;
        std::function<void(const fs::path&)> change;
        std::vector<std::string> scanned;
        std::vector<std::string> deltas;
    };
    const std::vector<Case> cases {
        { "a folder holding only a hidden folder scans empty", [](const fs::path& root) { writeScanFile(root / ".build/cache/x", "x"); },
            [](const fs::path&) {}, {}, {} },
        { "a size change with the same date is modified",
            [](const fs::path& root) {
                writeScanFile(root / "a.txt", "one");
                setModifiedTime(root / "a.txt", 1'700'000'000);
            },
            [](const fs::path& root) {
                // The new text has six bytes where the old had three. Writing it also moves the
                // date, so the date has to be set back after the write, not before it.
                writeScanFile(root / "a.txt", "longer");
                setModifiedTime(root / "a.txt", 1'700'000'000);
            },
            { "a.txt" }, { "modified a.txt size 6" } },
        { "a file turned folder is modified as a folder without a size",
            [](const fs::path& root) {
                writeScanFile(root / "Sources", "file");
                setModifiedTime(root / "Sources", 1'700'000'000);
            },
            [](const fs::path& root) {
                // The file must go first, as a folder cannot be created under a name that a file
                // holds. The path stays the same, so the comparison reports one modification
                // rather than a removal and an addition.
                fs::remove(root / "Sources");
                fs::create_directory(root / "Sources");
                setModifiedTime(root / "Sources", 1'700'000'000);
            },
            { "Sources" }, { "modified Sources folder" } },
        { "a rename is a removal, then an addition",
            [](const fs::path& root) {
                writeScanFile(root / "Old.swift", "x");
                setModifiedTime(root, 1'700'000'000);
            },
            [](const fs::path& root) {
                // A rename leaves the file's size and date alone, yet entries are matched by path,
                // so nothing links the old name to the new one.
                fs::rename(root / "Old.swift", root / "New.swift");
                setModifiedTime(root, 1'700'000'000);
            },
            { "New.swift" }, { "removed Old.swift", "added New.swift" } },
        { "equal lists give no delta", [](const fs::path& root) { writeScanFile(root / "App/Main.swift", "x"); }, [](const fs::path&) {},
            { "App", "App/Main.swift" }, {} },
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The counter gives every case a folder of its own ("case0", "case1" and so on), so files
        // left by one case cannot show up in the scan of the next.
        const auto root = test::temporaryRoot() / ("case" + std::to_string(index++));
        fs::create_directories(root);
        c.before(root);
        const auto before = scanProjectFiles(root);
        c.change(root);
        const auto after = scanProjectFiles(root);
        EXPECT_EQ(scannedPaths(after), c.scanned);
        EXPECT_EQ(describeDeltas(fileTreeDelta(before, after)), c.deltas);
    }
}

TEST(ProjectFileScan, DeltaListsRemovalsAndModificationsBeforeAdditions)
{
    // Builds a plain file entry with a fixed date, so two entries for the same path can differ in
    // size alone.
    const auto entry = [](const char* path, std::int64_t size) { return AppServerFileEntry { ProjectFilePath(path), false, size, Date { 1 } }; };
    const std::vector<AppServerFileEntry> before { entry("a", 1), entry("b", 1), entry("c", 1) };
    const std::vector<AppServerFileEntry> after { entry("0-new", 1), entry("b", 2), entry("c", 1) };
    // "a" is gone, "b" went from 1 to 2, and "c" is equal and so not mentioned. "0-new" sorts
    // before "a" but is still told last, because additions follow the other two kinds.
    EXPECT_EQ(describeDeltas(fileTreeDelta(before, after)), (std::vector<std::string> { "removed a", "modified b size 2", "added 0-new" }));
    // A date that appears or goes is a change; two absent dates are equal.
    auto undated = entry("c", 1);
    undated.modifiedAt.reset();
    // The size in the expected text is the unchanged 1: the date is what differs, and the
    // description does not print it.
    EXPECT_EQ(describeDeltas(fileTreeDelta({ entry("c", 1) }, { undated })), (std::vector<std::string> { "modified c size 1" }));
    EXPECT_TRUE(fileTreeDelta({ undated }, { undated }).empty());
}

TEST(ProjectFileScan, TextsOfMissingBinaryOrEscapingFilesAreEmpty)
{
    const auto root = test::temporaryRoot() / "project";
    writeScanFile(root / "App/Main.swift", "let x = \"é\"\n");
    // The length is given because the data is bytes, not text. 0xFF and 0xFE cannot occur in
    // UTF-8, so the file has no valid text to return.
    writeScanFile(root / "image.png", std::string("\x89PNG\r\n\x1a\n\xff\xfe", 10));
    // This file really exists, so the empty answer for "../outside.txt" cannot come from a missing
    // file.
    writeScanFile(root.parent_path() / "outside.txt", "outside");
    std::set<ProjectFilePath> requested { ProjectFilePath("App/Main.swift"), ProjectFilePath("missing.swift"), ProjectFilePath("image.png"),
        ProjectFilePath("../outside.txt"), ProjectFilePath("App") };
    const auto texts = awaitTask(readFileTexts(root, requested));
    // A path that cannot be read keeps its place in the result with an empty text. Callers can
    // therefore look up whatever they asked for, even a folder such as "App".
    ASSERT_EQ(texts.size(), 5u);
    EXPECT_EQ(texts.at(ProjectFilePath("App/Main.swift")), "let x = \"é\"\n");
    for (const char* empty : { "missing.swift", "image.png", "../outside.txt", "App" })
        EXPECT_EQ(texts.at(ProjectFilePath(empty)), "") << empty;
}

TEST(ProjectFileScan, AnUnreadableOrMissingFolderScansEmpty)
{
    EXPECT_TRUE(scanProjectFiles(test::temporaryRoot() / "nothing-here").empty());
    const auto file = test::temporaryRoot() / "a-file";
    writeScanFile(file, "x");
    // The root exists here but is a regular file. The scan answers with an empty list instead of
    // throwing, as it does for a root that does not exist.
    EXPECT_TRUE(scanProjectFiles(file).empty());
}

} // namespace
} // namespace vorlix
