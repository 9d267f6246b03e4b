/*
 * Checks that absolute system paths are placed below one root, taken from VORLIX_SYSTEM_ROOT if
 * that is absolute and from a default in the test's home otherwise.
 */
#include "Base/Files/SystemPaths.h"
#include "Support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>

namespace vorlix {
namespace {

TEST(SystemPaths, PlacesFixedPathsUnderOneMovableRoot)
{
    const auto defaultRoot = test::temporaryRoot() / "home/.local/share/vorlix/system";
    ::unsetenv("VORLIX_SYSTEM_ROOT");
    EXPECT_EQ(SystemPaths::root(), defaultRoot);
    EXPECT_EQ(SystemPaths::path("/Library/Developer/PrivateFrameworks/CoreSimulator.framework"),
        defaultRoot / "Library/Developer/PrivateFrameworks/CoreSimulator.framework");

    ::setenv("VORLIX_SYSTEM_ROOT", "/srv/fake-mac", 1);
    // The variable changes between calls within one process, so a root remembered from the first
    // call would fail here.
    EXPECT_EQ(SystemPaths::path("/usr/libexec/PlistBuddy"), "/srv/fake-mac/usr/libexec/PlistBuddy");
    ::setenv("VORLIX_SYSTEM_ROOT", "not/absolute", 1);
    EXPECT_EQ(SystemPaths::root(), defaultRoot);
    ::unsetenv("VORLIX_SYSTEM_ROOT");
}

TEST(SystemPaths, RefusesPathsThatAreNotFixedAbsolutePaths)
{
    EXPECT_THROW(SystemPaths::path("Library/Developer"), std::invalid_argument);
    // Joined to a root, the two parent steps would climb out of it.
    EXPECT_THROW(SystemPaths::path("/Library/../../etc"), std::invalid_argument);
}

} // namespace
} // namespace vorlix
