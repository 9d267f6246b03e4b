#pragma once

#include "Docs/Bridge/BridgeError.h"
#include "Docs/Bridge/PlatformRuntime.h"
#include "Docs/Bridge/PrivateObject.h"
#include "Support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

namespace vorlix::test {

// A machine of its own for every test: the fixed system paths under the test's folder, both
// private frameworks installed there, and a runtime that has loaded nothing yet.
class BridgeTest : public ::testing::Test {
protected:
    // setenv copies its value, so passing the characters of a temporary path is fine. The reset
    // comes last, leaving the runtime to meet the new root and folders with nothing remembered.
    void SetUp() override
    {
        ::setenv("VORLIX_SYSTEM_ROOT", systemRoot().c_str(), 1);
        installFramework(kMediaAnalysisFrameworkPath);
        installFramework(kVectorSearchFrameworkPath);
        PlatformRuntime::shared().resetForTesting();
    }
    void TearDown() override
    {
        PlatformRuntime::shared().resetForTesting();
        ::unsetenv("VORLIX_SYSTEM_ROOT");
    }

    static std::filesystem::path systemRoot() { return temporaryRoot() / "system"; }

    static void installFramework(const std::string& path)
    {
        // relative_path strips the leading slash. Joining with an absolute path would discard
        // systemRoot and point at the real system folder.
        const auto folder = systemRoot() / std::filesystem::path(path).relative_path();
        std::filesystem::create_directories(folder);
        // The program file bears the folder's name without its extension: VectorSearch.framework
        // gets a file called VectorSearch.
        std::ofstream(folder / std::filesystem::path(path).stem()) << "stand-in";
    }
    static void uninstallFramework(const std::string& path)
    {
        std::filesystem::remove_all(systemRoot() / std::filesystem::path(path).relative_path());
    }

    // The loaded class, for fault injection: loads its framework first.
    static ClassRef standInClass(const std::string& name)
    {
        // Both frameworks are loaded, whichever owns the class, so a test that has uninstalled one
        // of them cannot use this helper.
        mediaAnalysisFramework();
        vectorSearchFramework();
        auto cls = PlatformRuntime::shared().classNamed(name);
        // A failed expectation does not stop here; the caller still receives the null class.
        EXPECT_TRUE(cls) << name;
        return cls;
    }
};

// The BridgeError that `body` throws; fails the test when it throws something else or nothing.
inline std::optional<BridgeError> bridgeErrorFrom(const std::function<void()>& body)
{
    try {
        body();
    } catch (const BridgeError& error) {
        // Returned by value, so the error outlives the handler that caught it.
        return error;
    } catch (const std::exception& other) {
        ADD_FAILURE() << "threw another error: " << other.what();
        return std::nullopt;
    }
    ADD_FAILURE() << "threw nothing";
    return std::nullopt;
}

// When nothing suitable was caught, bridgeErrorFrom has already recorded the failure and the
// comparisons are skipped. The do/while makes the macro a single statement, usable as an unbraced
// loop body. A comma in the statement must stand inside round brackets, since the preprocessor
// does not treat braces as grouping.
#define EXPECT_BRIDGE_ERROR(statement, expectedCode, expectedText)                                                                         \
    do {                                                                                                                                   \
        auto caught_ = ::vorlix::test::bridgeErrorFrom([&] { (void)(statement); });                                                        \
        if (caught_) {                                                                                                                     \
            EXPECT_EQ(caught_->errorCase(), expectedCode);                                                                                 \
            EXPECT_EQ(caught_->description(), expectedText);                                                                               \
        }                                                                                                                                  \
    } while (0)

} // namespace vorlix::test
