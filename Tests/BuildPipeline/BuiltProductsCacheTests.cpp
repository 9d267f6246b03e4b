/*
 * Exercises the build products cache of XcodebuildExecutor on real folders: storing an app under a
 * key, restoring it to a target, and the cases where either must do nothing. An entry is a folder
 * named by its key under the caches folder, with the app inside, and the tests look at that layout
 * directly as well as through the calls. Some tests expect the cache to hold their own key and
 * nothing else, so each needs to start with an empty cache.
 */
#include "Base/Files/AppPaths.h"
#include "BuildPipeline/Executor/XcodebuildExecutor.h"
#include "Support/Files.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace vorlix {
namespace {

namespace fs = std::filesystem;
using Executor = XcodebuildExecutor;
using test::readFile;
using test::writeFile;

// The text given as binary marks the build, so a test can tell which one a cached or restored copy
// came from.
fs::path makeApp(const fs::path& app, const std::string& binary)
{
    writeFile(app / "Info.plist", "plist");
    writeFile(app / "App", binary);
    return app;
}

std::vector<std::string> entriesOf(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // A directory iterator gives no fixed order, so the names are sorted before they are compared
    // with a list.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(BuiltProductsCache, StoresAndRestoresUnderTheKey)
{
    const fs::path work = AppPaths::temporary() / "cache-work";
    const fs::path built = makeApp(work / "built" / "App.app", "v1");
    ASSERT_EQ(Executor::cachedBuildURL("key1"), AppPaths::caches() / "Vorlix" / "BuildProducts" / "key1");

    const fs::path target = work / "fresh" / "products" / "App.app";
    EXPECT_FALSE(Executor::restoreCachedBuild("key1", "App.app", target)) << "no entry yet";
    EXPECT_FALSE(fs::exists(target));

    Executor::storeBuildInCache("key1", "App.app", built);
    // Listing the whole folder also shows that storing left no temporary folder beside the entry.
    EXPECT_EQ(entriesOf(AppPaths::caches() / "Vorlix" / "BuildProducts"), std::vector<std::string> { "key1" });
    // A products folder that does not exist yet is made, and an old app there replaced whole.
    EXPECT_TRUE(Executor::restoreCachedBuild("key1", "App.app", target));
    EXPECT_EQ(readFile(target / "App"), "v1");
    // This file is in the target but not in the cache. It would survive a restore that merged into
    // the old app, so its absence proves a replacement.
    writeFile(target / "Stale", "x");
    EXPECT_TRUE(Executor::restoreCachedBuild("key1", "App.app", target));
    EXPECT_FALSE(fs::exists(target / "Stale"));

    // The key has an entry, but it holds App.app; a hit needs the product name to match too.
    EXPECT_FALSE(Executor::restoreCachedBuild("key1", "Other.app", work / "other" / "Other.app")) << "product renamed";
    EXPECT_FALSE(fs::exists(work / "other" / "Other.app"));
}

TEST(BuiltProductsCache, ANewStoreReplacesTheWholeEntry)
{
    const fs::path work = AppPaths::temporary() / "cache-replace";
    // The two stores share a key but not a name, so copying the second into the existing entry
    // would leave Old.app beside New.app.
    Executor::storeBuildInCache("key", "Old.app", makeApp(work / "Old.app", "old"));
    Executor::storeBuildInCache("key", "New.app", makeApp(work / "New.app", "new"));
    const fs::path root = AppPaths::caches() / "Vorlix" / "BuildProducts";
    EXPECT_EQ(entriesOf(root), std::vector<std::string> { "key" });
    EXPECT_EQ(entriesOf(root / "key"), std::vector<std::string> { "New.app" });
    EXPECT_EQ(readFile(root / "key" / "New.app" / "App"), "new");
}

TEST(BuiltProductsCache, AFailedCopyKeepsTheOldEntryAndNoStaging)
{
    const fs::path work = AppPaths::temporary() / "cache-fail";
    Executor::storeBuildInCache("key", "App.app", makeApp(work / "good" / "App.app", "good"));

    const fs::path broken = makeApp(work / "bad" / "App.app", "bad");
    // A bound Unix socket leaves a file that is neither a regular file, a folder nor a link, and
    // std::filesystem::copy reports an error for such a file. Placed in the bundle, it makes the
    // store fail.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const std::string socketPath = (broken / "zz.sock").string();
    // The path must fit the fixed array with one byte to spare for the closing zero, which the
    // zeroed address already holds.
    ASSERT_LT(socketPath.size(), sizeof(address.sun_path));
    std::copy(socketPath.begin(), socketPath.end(), address.sun_path);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    // The failure is not reported to the caller, so the checks below read the outcome from the
    // folders.
    Executor::storeBuildInCache("key", "App.app", broken);
    ::close(fd);

    const fs::path root = AppPaths::caches() / "Vorlix" / "BuildProducts";
    EXPECT_EQ(entriesOf(root), std::vector<std::string> { "key" });
    EXPECT_EQ(readFile(root / "key" / "App.app" / "App"), "good");
    EXPECT_FALSE(fs::exists(root / "key" / "App.app" / "zz.sock"));
}

TEST(BuiltProductsCache, LinksAreCopiedAsLinksAndNamesMustBeSingleComponents)
{
    const fs::path work = AppPaths::temporary() / "cache-links";
    writeFile(work / "secret", "outside");
    const fs::path app = makeApp(work / "App.app", "bin");
    // The link leads out of the bundle; following it would put the outside file's contents into
    // the cache.
    fs::create_symlink(work / "secret", app / "link");
    Executor::storeBuildInCache("key", "App.app", app);
    const fs::path cached = AppPaths::caches() / "Vorlix" / "BuildProducts" / "key" / "App.app" / "link";
    EXPECT_TRUE(fs::is_symlink(cached));

    for (const char* name : { "../App.app", "a/b.app", "..", "" }) {
        SCOPED_TRACE(name);
        Executor::storeBuildInCache("other", name, app);
        EXPECT_FALSE(fs::exists(AppPaths::caches() / "Vorlix" / "BuildProducts" / "other"));
        // Asks for "key", which does have an entry, so the refusal comes from the name and not
        // from a missing entry.
        EXPECT_FALSE(Executor::restoreCachedBuild("key", name, work / "out" / "App.app"));
    }
    // Keys are held to the same rule as names, since a key with a separator would point outside
    // its own folder.
    EXPECT_FALSE(Executor::cachedBuildURL("../key"));
    EXPECT_FALSE(Executor::cachedBuildURL("a/b"));
}

} // namespace
} // namespace vorlix
