/*
 * Checks how the locator picks the index folder of an installed documentation version, and which
 * errors it wraps or passes on. The fixture builds version folders with chosen ages under a
 * temporary root, and each test then runs the same search over them. Missing roots and empty
 * searches come out as BridgeError, while an index that exists but cannot be opened lets the
 * platform's own error through. The permission test needs a child process when it runs as root.
 */
#include "Docs/Bridge/BridgeError.h"
#include "Docs/Bridge/DocumentationAssetLocator.h"
#include "Docs/Bridge/PlatformError.h"
#include "Support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <chrono>
#include <dirent.h>
#include <fstream>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace vorlix {
namespace {

namespace fs = std::filesystem;

class DocumentationAssetLocatorTest : public ::testing::Test {
protected:
    // Only the path is set here; the folder does not exist until a test creates it, which the
    // missing-root test relies on. It is declared before the locator because members are
    // initialized in declaration order.
    fs::path root = test::temporaryRoot() / "assets";
    DocumentationAssetLocator locator { root };

    // A version folder; with an index unless told otherwise. Age in hours before now.
    fs::path addVersion(const std::string& name, bool withIndex = true, int ageHours = 0)
    {
        const auto version = root / name;
        fs::create_directories(version / "AssetData/documentation-db");
        if (withIndex)
            std::ofstream(version / "AssetData/documentation-db/index.sql") << "index";
        // Set last, because creating AssetData inside the folder updates the folder's own
        // modification time and would undo the chosen age.
        fs::last_write_time(version, fs::file_time_type::clock::now() - std::chrono::hours(ageHours));
        return version;
    }

    static fs::path indexFolder(const fs::path& version) { return version / "AssetData/documentation-db"; }

    std::string failureText()
    {
        try {
            locator.locateIndexDirectory();
        } catch (const std::exception& error) {
            return error.what();
        }
        return "(nothing thrown)";
    }
};

TEST_F(DocumentationAssetLocatorTest, AMissingRootIsAssetNotFoundCarryingTheListingError)
{
    try {
        locator.locateIndexDirectory();
        FAIL() << "nothing thrown";
    } catch (const BridgeError& error) {
        EXPECT_EQ(error.errorCase(), BridgeErrorCode::assetNotFound);
        EXPECT_EQ(error.description(),
            "[assetNotFound] Documentation asset root is missing at " + root.string()
                + " (The file \u201Cassets\u201D couldn\u2019t be opened because there is no such file.)");
        // The pointer form of dynamic_cast gives null for another type, and ASSERT_TRUE then ends
        // the test before the pointer is used.
        const auto* listing = dynamic_cast<const PlatformError*>(exceptionIn(error.underlyingError()));
        ASSERT_TRUE(listing);
        EXPECT_EQ(listing->domain(), "NSCocoaErrorDomain");
        EXPECT_EQ(listing->code(), 260);
    }
    // The path is named without a trailing slash, however the root was given.
    locator.assetRootURL = root.string() + "/";
    // The space and bracket right after the root make the check strict: a kept slash would read
    // "assets/ (" and not match.
    EXPECT_NE(failureText().find("missing at " + root.string() + " ("), std::string::npos) << failureText();
}

TEST_F(DocumentationAssetLocatorTest, FindsNoVersionAmongFilesCapitalisedHiddenOrIndexlessEntries)
{
    fs::create_directories(root);
    std::ofstream(root / "notes.txt") << "x";
    // This folder has an index and fails on its name alone: the extension is compared with its
    // case.
    addVersion("Upper.ASSET");
    addVersion(".hidden.asset");
    addVersion("empty.asset", false);
    EXPECT_EQ(failureText(), "[assetNotFound] No AppleDeveloperDocumentation asset was found under " + root.string());
}

TEST_F(DocumentationAssetLocatorTest, ReturnsTheIndexFolderOfTheNewestUsableVersion)
{
    addVersion("old.asset", true, 48);
    const auto newest = addVersion("new.asset", true, 1);
    // This one and the hidden one below are both younger than new.asset, so a search that took the
    // latest date before checking usability would choose wrongly. Of the usable folders, 1 hour
    // beats 48.
    addVersion("newer-but-empty.asset", false, 0);
    addVersion(".newest-but-hidden.asset", true, 0);
    EXPECT_EQ(locator.locateIndexDirectory(), indexFolder(newest));
}

TEST_F(DocumentationAssetLocatorTest, EqualDatesKeepTheListingOrder)
{
    // Taken once and applied to all three folders, overwriting the time addVersion gave them.
    // Separate calls to now() could differ slightly and decide the order.
    const auto when = fs::file_time_type::clock::now() - std::chrono::hours(5);
    for (const char* name : { "a.asset", "b.asset", "c.asset" })
        fs::last_write_time(addVersion(name), when);
    // The listing order is the folder's own; read it the same way.
    std::string first;
    DIR* folder = ::opendir(root.c_str());
    while (const dirent* entry = ::readdir(folder)) {
        // Skips "." and ".." as well, which readdir also reports. The first remaining entry is the
        // one a tie must leave in front.
        if (entry->d_name[0] != '.') {
            first = entry->d_name;
            break;
        }
    }
    ::closedir(folder);
    EXPECT_EQ(locator.locateIndexDirectory(), indexFolder(root / first));
}

TEST_F(DocumentationAssetLocatorTest, AnIndexThatCannotBeOpenedForAnotherReasonFailsTheWholeSearchUnchanged)
{
    // The good version is also the newer one, 10 hours against 20, and still does not rescue the
    // search.
    addVersion("good.asset", true, 10);
    const auto broken = addVersion("broken.asset", false, 20);
    // A link to itself cannot be opened, and it is not a missing file.
    fs::create_symlink("index.sql", indexFolder(broken) / "index.sql");
    try {
        locator.locateIndexDirectory();
        FAIL() << "nothing thrown";
    } catch (const BridgeError& error) {
        // A BridgeError here means the platform's error was wrapped, which this case forbids.
        FAIL() << "wrapped: " << error.description();
    } catch (const PlatformError& error) {
        EXPECT_EQ(error.domain(), "NSCocoaErrorDomain");
        EXPECT_EQ(error.code(), 256);
        EXPECT_EQ(error.userInfo().at("NSFilePath"), (indexFolder(broken) / "index.sql").string());
    }
}

// 0: the file manager's permission error came out unchanged; else what came out instead.
int permissionOutcome(const DocumentationAssetLocator& locator)
{
    // Each way out has its own number so that it can travel as a child's exit status: 2 for no
    // error, 3 for a different platform error, 4 for any other exception. The child adds 5 for
    // failing to change its user.
    try {
        locator.locateIndexDirectory();
        return 2;
    } catch (const PlatformError& error) {
        return error.domain() == "NSCocoaErrorDomain" && error.code() == 257 ? 0 : 3;
    } catch (...) {
        return 4;
    }
}

TEST_F(DocumentationAssetLocatorTest, APermissionErrorIsPassedOnUnchanged)
{
    const auto version = addVersion("locked.asset");
    // Leaves the file in place with write permission only, so it is found but cannot be read, even
    // by its owner.
    fs::permissions(indexFolder(version) / "index.sql", fs::perms::owner_write);
    if (::geteuid() != 0) {
        EXPECT_EQ(permissionOutcome(locator), 0);
        return;
    }
    // Root reads every file; look as an ordinary user from a child process instead.
    fs::permissions(test::temporaryRoot(), fs::perms::owner_all | fs::perms::others_exec | fs::perms::group_exec);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group changes first, because after setuid the process no longer has the right to
        // change it. _exit ends the child without running the parent's exit handlers or returning
        // into the test framework.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(5);
        ::_exit(permissionOutcome(locator));
    }
    int status = 0;
    pid_t done = 0;
    // Polls up to 1000 times with 10 ms between tries, about 10 s in all. WNOHANG makes waitpid
    // return 0 while the child is still running, so a stuck child cannot hang the test.
    for (int i = 0; i < 1000 && done == 0; ++i) {
        done = ::waitpid(child, &status, WNOHANG);
        if (done == 0)
            ::usleep(10'000);
    }
    if (done == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        FAIL() << "the child did not finish within 10 s";
    }
    // WEXITSTATUS means something only after a normal exit, so a child ended by a signal must stop
    // the test here.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// The variable must be set before the locator is constructed, since the default root is derived
// from it then. It is unset afterwards to keep later tests apart.
TEST(DocumentationAssetLocator, DefaultRootLiesUnderTheSystemRoot)
{
    ::setenv("VORLIX_SYSTEM_ROOT", "/srv/mac", 1);
    EXPECT_EQ(
        DocumentationAssetLocator().assetRootURL, "/srv/mac/System/Library/AssetsV2/com_apple_MobileAsset_AppleDeveloperDocumentation");
    ::unsetenv("VORLIX_SYSTEM_ROOT");
}

} // namespace
} // namespace vorlix
