#include "Base/Files/AppPaths.h"
#include "Base/Files/FileSystemError.h"
#include "Support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace vorlix {
namespace {

// Sets or unsets one variable for the length of a test.
class ScopedVariable {
public:
    ScopedVariable(const char* name, std::optional<std::string> value) : m_name(name)
    {
        if (const char* old = std::getenv(name))
            m_old = old;
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    ~ScopedVariable()
    {
        if (m_old)
            ::setenv(m_name, m_old->c_str(), 1);
        else
            ::unsetenv(m_name);
    }

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

std::filesystem::path home()
{
    return test::temporaryRoot() / "home";
}

TEST(AppPaths, FollowsTheXdgVariablesAndFallsBackBelowHome)
{
    EXPECT_EQ(AppPaths::home(), home());
    EXPECT_EQ(AppPaths::library(), home() / ".local/share");
    EXPECT_EQ(AppPaths::applicationSupport(), home() / ".local/share");
    EXPECT_EQ(AppPaths::caches(), home() / ".cache");
    EXPECT_EQ(AppPaths::configuration(), home() / ".config");

    {
        ScopedVariable data("XDG_DATA_HOME", "/elsewhere/data");
        ScopedVariable cache("XDG_CACHE_HOME", std::nullopt);
        ScopedVariable config("XDG_CONFIG_HOME", "relative/ignored");
        ScopedVariable fakeHome("HOME", "/home/someone");
        EXPECT_EQ(AppPaths::library(), "/elsewhere/data");
        EXPECT_EQ(AppPaths::applicationSupport(), "/elsewhere/data");
        EXPECT_EQ(AppPaths::caches(), "/home/someone/.cache");
        EXPECT_EQ(AppPaths::configuration(), "/home/someone/.config");
    }
}

TEST(AppPaths, ReadsTheDownloadFolderFromUserDirs)
{
    ScopedVariable variable("XDG_DOWNLOAD_DIR", std::nullopt);
    const auto file = AppPaths::configuration() / "user-dirs.dirs";
    struct Case {
        std::optional<std::string> contents;
        std::optional<std::string> environment;
        std::filesystem::path expected;
    };
    const Case cases[] = {
        { std::nullopt, std::nullopt, home() / "Downloads" },
        { std::nullopt, "/from/environment", "/from/environment" },
        { "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOWNLOAD_DIR=\"$HOME/Téléchargements\"\n",
            std::nullopt, home() / "Téléchargements" },
        { "XDG_DOWNLOAD_DIR=\"/data/dl\"\n", "/from/environment", "/data/dl" },
        { "XDG_DOWNLOAD_DIR=\"$HOME\"\n", std::nullopt, home() },
        { "XDG_DOWNLOAD_DIR=\"$HOME/a\"\nXDG_DOWNLOAD_DIR=\"$HOME/b\"\n", std::nullopt, home() / "b" },
        // Forms the file may not use are not interpreted: no commands, no other variables.
        { "XDG_DOWNLOAD_DIR=\"$(rm -rf ~)\"\n", std::nullopt, home() / "Downloads" },
        { "XDG_DOWNLOAD_DIR=\"$OTHER/x\"\n", std::nullopt, home() / "Downloads" },
        { "#XDG_DOWNLOAD_DIR=\"/commented\"\n", std::nullopt, home() / "Downloads" },
    };
    for (const auto& c : cases) {
        std::filesystem::remove(file);
        if (c.contents)
            std::ofstream(file) << *c.contents;
        ScopedVariable environment("XDG_DOWNLOAD_DIR", c.environment);
        EXPECT_EQ(AppPaths::downloads(), c.expected) << c.contents.value_or("(no file)");
    }
}

// The temporary folder holds the agents' configuration, screenshots, previews, keys and
// archives. Whatever another user made first under the old fixed name, or any name, this
// process gets a folder of its own, 0700 from the start, and keeps it while it stays so.
TEST(AppPaths, TemporaryFolderIsOneOfThisProcesssOwnThatNobodyCouldMakeFirst)
{
    const auto shared = test::temporaryRoot() / "tmp";
    const auto fixedName = shared / ("vorlix-" + std::to_string(::getuid()));
    std::filesystem::create_directories(fixedName);
    ASSERT_EQ(::chown(fixedName.c_str(), 65534, 65534), 0);

    const auto path = AppPaths::temporary();
    EXPECT_EQ(path.parent_path(), shared);
    EXPECT_TRUE(path.filename().string().starts_with("vorlix-" + std::to_string(::getuid()) + "-")) << path;
    EXPECT_NE(path, fixedName);
    struct stat info { };
    ASSERT_EQ(::lstat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_uid, ::geteuid());
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(AppPaths::temporary(), path);

    // Widened, it is narrowed again; gone, or put in the hands of someone else, it is replaced.
    ::chmod(path.c_str(), 0755);
    EXPECT_EQ(AppPaths::temporary(), path);
    ASSERT_EQ(::lstat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    const auto replacement = AppPaths::temporary();
    EXPECT_NE(replacement, path);
    EXPECT_EQ(replacement.parent_path(), shared);
    std::filesystem::remove(replacement);
    std::filesystem::create_symlink(test::temporaryRoot() / "home", replacement);
    const auto another = AppPaths::temporary();
    EXPECT_NE(another, replacement);
    ASSERT_EQ(::lstat(another.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));

    // A TMPDIR where nothing can be made: the failure names the folder.
    const auto file = test::temporaryRoot() / "a-file";
    std::ofstream(file) << "x";
    ScopedVariable unusable("TMPDIR", file.string());
    try {
        AppPaths::temporary();
        ADD_FAILURE() << "a temporary folder was made inside a file";
    } catch (const FileSystemError& error) {
        EXPECT_NE(error.description().find(file.string()), std::string::npos) << error.description();
    }
}

// The runtime folder holds this user's sockets and the file that names the local service. The
// session's is used when there is one; without it, a folder under this user's own cache, which
// no other user can make first (a fixed name in the shared temporary folder anyone could).
TEST(AppPaths, RuntimeFolderIsTheSessionsElseOneUnderTheUsersOwnCache)
{
    const auto session = test::temporaryRoot() / "runtime";
    EXPECT_EQ(AppPaths::runtime(), session);

    ScopedVariable noSession("XDG_RUNTIME_DIR", std::nullopt);
    const auto standIn = test::temporaryRoot() / "home/.cache/vorlix/runtime";
    EXPECT_EQ(AppPaths::runtime(), standIn);
    struct stat info { };
    ASSERT_EQ(::lstat(standIn.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // When the stand-in cannot be had, the failure names it and says why it is the one used.
    std::filesystem::remove(standIn);
    std::filesystem::create_symlink(test::temporaryRoot() / "tmp", standIn);
    try {
        AppPaths::runtime();
        ADD_FAILURE() << "a link was taken for the runtime folder";
    } catch (const FileSystemError& error) {
        EXPECT_NE(error.description().find(standIn.string()), std::string::npos) << error.description();
        EXPECT_NE(error.description().find("XDG_RUNTIME_DIR is not set"), std::string::npos) << error.description();
    }
}

} // namespace
} // namespace vorlix
