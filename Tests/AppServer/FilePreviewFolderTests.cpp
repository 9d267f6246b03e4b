#include "ProjectClient/Controller/FilePreviewFolder.h"
#include "Base/Files/AppPaths.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <optional>

namespace vorlix {
namespace {

namespace fs = std::filesystem;

// The permission bits and whether the entry is a folder, read without following a link.
struct Mode {
    bool isFolder = false;
    unsigned bits = 0;
    bool operator==(const Mode&) const = default;
};
std::optional<Mode> modeOf(const fs::path& path)
{
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        return std::nullopt;
    return Mode { S_ISDIR(info.st_mode), static_cast<unsigned>(info.st_mode & 07777) };
}

TEST(FilePreviewFolder, IsAPrivateFreshFolderPerOwnerUnderTheUsersTemporaryFolderAndGoesWithIt)
{
    const auto parent = AppPaths::temporary() / "VorlixFilePreview";
    fs::path first;
    {
        FilePreviewFolder one;
        FilePreviewFolder two;
        const auto a = one.folder();
        const auto b = two.folder();
        ASSERT_TRUE(a);
        ASSERT_TRUE(b);
        EXPECT_EQ(a->parent_path(), parent);
        EXPECT_EQ(b->parent_path(), parent);
        EXPECT_NE(*a, *b);
        // Asked again, the same folder.
        EXPECT_EQ(one.folder(), a);
        EXPECT_EQ(modeOf(parent), (Mode { true, 0700 }));
        EXPECT_EQ(modeOf(*a), (Mode { true, 0700 }));
        first = *a;
        ASSERT_TRUE(one.copyPath(AgentProject::ID("p1"), ProjectFilePath("Assets/logo.png")));
    }
    // Removed with everything in it, while the shared parent stays for later runs.
    EXPECT_FALSE(fs::exists(first));
    EXPECT_TRUE(fs::is_directory(parent));

    // Nothing is made until it is needed.
    {
        FilePreviewFolder unused;
    }
    EXPECT_TRUE(fs::is_empty(parent));
}

TEST(FilePreviewFolder, EveryProjectFileGetsACopyPathOfItsOwnInsideTheFolder)
{
    FilePreviewFolder previews;
    const auto root = previews.folder();
    ASSERT_TRUE(root);
    // Paths whose components joined with "_" would read the same stay apart.
    const auto nested = previews.copyPath(AgentProject::ID("p1"), ProjectFilePath("a/b_c"));
    const auto flat = previews.copyPath(AgentProject::ID("p1"), ProjectFilePath("a_b/c"));
    const auto otherProject = previews.copyPath(AgentProject::ID("p2"), ProjectFilePath("a/b_c"));
    ASSERT_TRUE(nested);
    ASSERT_TRUE(flat);
    ASSERT_TRUE(otherProject);
    EXPECT_EQ(*nested, *root / "p1" / "a" / "b_c");
    EXPECT_EQ(*flat, *root / "p1" / "a_b" / "c");
    EXPECT_EQ(*otherProject, *root / "p2" / "a" / "b_c");
    // The folders above a copy are made for it.
    EXPECT_TRUE(fs::is_directory(*root / "p1" / "a"));
    // The same file asked again gets the same place.
    EXPECT_EQ(previews.copyPath(AgentProject::ID("p1"), ProjectFilePath("a/b_c")), nested);
}

TEST(FilePreviewFolder, APeersIdentifierOrPathThatCouldLeaveItsPlaceGetsNoCopyPath)
{
    struct Case {
        const char* what;
        std::string projectID;
        std::string path;
    };
    const Case cases[] = {
        { "an empty project identifier", "", "a.png" },
        { "a project identifier of ..", "..", "a.png" },
        { "a project identifier of .", ".", "a.png" },
        { "a project identifier with a /", "p/../../x", "a.png" },
        { "an absolute project identifier", "/etc", "a.png" },
        { "the project root", "p1", "" },
        { "a .. component", "p1", "a/../../../x.png" },
        { "a leading ..", "p1", "../x.png" },
        { "a . component", "p1", "a/./x.png" },
        { "an absolute path", "p1", "/etc/passwd" },
    };
    FilePreviewFolder previews;
    const auto root = previews.folder();
    ASSERT_TRUE(root);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(previews.copyPath(AgentProject::ID(c.projectID), ProjectFilePath(c.path)), std::nullopt);
    }
    // Nothing was made for any of them, inside the folder or beside it.
    EXPECT_TRUE(fs::is_empty(*root));
    EXPECT_EQ(std::distance(fs::directory_iterator(root->parent_path()), fs::directory_iterator()), 1);
}

} // namespace
} // namespace vorlix
