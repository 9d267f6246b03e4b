#include "AppServer/Repository/FileTrash.h"
#include "Base/Files/FileSystemError.h"
#include "GitProjectFixture.h"
#include "Support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>


using namespace vorlix;
namespace fs = std::filesystem;

using test::readFile;
using test::writeFile;

TEST(FileTrash, RecordsEachFileUnderANameOfItsOwn)
{
    auto root = test::temporaryRoot();
    auto trash = FileTrash::homeTrashDirectory();
    EXPECT_EQ(trash, root / "home/.local/share/Trash");
    // A record left without its file still holds its name.
    fs::create_directories(trash / "info");
    writeFile(trash / "info/stray.txt.trashinfo", "[Trash Info]\n");
    struct Case {
        fs::path file;
        std::string trashedName;
    };
    const std::vector<Case> cases {
        { root / "a/notes 100%.txt", "notes 100%.txt" },
        { root / "b/notes 100%.txt", "notes 100%.txt.2" },
        { root / "c/notes 100%.txt", "notes 100%.txt.3" },
        { root / "stray.txt", "stray.txt.2" },
        { root / "folder/inner/file", "inner" },
    };
    for (const auto& c : cases) {
        writeFile(c.file, c.file.string());
        auto item = c.trashedName == "inner" ? c.file.parent_path() : c.file;
        FileTrash::trashItem(item);
        EXPECT_FALSE(fs::exists(item)) << c.trashedName;
        auto record = readFile(trash / "info" / (c.trashedName + ".trashinfo"));
        EXPECT_EQ(record.find("[Trash Info]\nPath="), 0u) << record;
        EXPECT_NE(record.find("\nDeletionDate="), std::string::npos) << record;
    }
    EXPECT_EQ(readFile(trash / "files/notes 100%.txt.2"), (root / "b/notes 100%.txt").string());
    EXPECT_EQ(readFile(trash / "files/inner/file"), (root / "folder/inner/file").string());
    auto record = readFile(trash / "info/notes 100%.txt.trashinfo");
    EXPECT_NE(record.find("Path=" + (root / "a").string() + "/notes%20100%25.txt\n"), std::string::npos) << record;
    struct stat status {};
    ASSERT_EQ(::stat(trash.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
}

TEST(FileTrash, LeavesAMissingFileOrOneOnAnotherFileSystemWithoutARecord)
{
    auto trash = FileTrash::homeTrashDirectory();
    EXPECT_THROW(FileTrash::trashItem(test::temporaryRoot() / "missing.txt"), FileSystemError);

    // /dev/shm is a file system of its own on Linux.
    struct stat shm {};
    struct stat home {};
    fs::create_directories(test::temporaryRoot() / "home");
    ASSERT_EQ(::stat("/dev/shm", &shm), 0) << "this test needs /dev/shm";
    ASSERT_EQ(::stat((test::temporaryRoot() / "home").c_str(), &home), 0);
    if (shm.st_dev == home.st_dev)
        GTEST_SKIP() << "the test folder is on /dev/shm's file system";
    auto elsewhere = fs::path("/dev/shm") / ("vorlix-trash-test-" + std::to_string(::getpid()));
    writeFile(elsewhere, "stays\n");
    EXPECT_THROW(FileTrash::trashItem(elsewhere), FileSystemError);
    EXPECT_EQ(readFile(elsewhere), "stays\n");
    fs::remove(elsewhere);
    EXPECT_TRUE(fs::is_empty(trash / "info"));
    EXPECT_TRUE(fs::is_empty(trash / "files"));
}
