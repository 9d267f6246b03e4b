#include "Base/Files/AppPaths.h"
#include "Base/Process/Process.h"
#include "Support/AwaitTask.h"
#include "Support/Files.h"
#include "Support/SimulatorSandbox/SimulatorSandbox.h"
#include "Support/TemporaryHome.h"

#include <gtest/gtest.h>

namespace vorlix::asc_tests {
namespace {

namespace fs = std::filesystem;

const std::string key = "-----BEGIN PRIVATE KEY-----\nabc\n-----END PRIVATE KEY-----\n";

// The tool's arguments and environment that are wrong, and what it answers before it asks
// App Store Connect anything (its address is a port nobody listens on).
TEST(StandInAsc, RefusesWhatItCannotActOnBeforeAnyRequest)
{
    const fs::path asc = test::temporaryRoot() / "bin" / "asc";
    fs::create_directories(asc.parent_path());
    fs::create_symlink(test::SimulatorSandbox::toolPath(), asc);
    const fs::path package = test::temporaryRoot() / "App.ipa";
    test::writeFile(package, "ipa");
    const std::vector<std::string> next { "builds", "next-build-number", "--app", "a1", "--version", "1.0", "--platform", "IOS" };
    const std::map<std::string, std::string> fullKey { { "ASC_KEY_ID", "K" }, { "ASC_ISSUER_ID", "I" }, { "ASC_PRIVATE_KEY", key },
        { "ASC_BYPASS_KEYCHAIN", "1" } };
    struct Case {
        std::string name;
        std::vector<std::string> arguments;
        std::map<std::string, std::string> environment;
        bool settings;
        int status;
        std::string complaint;
    };
    const std::vector<Case> cases {
        { "no command", { "builds" }, fullKey, true, 64, "unknown command" },
        { "another command", { "apps", "list" }, fullKey, true, 64, "unknown command" },
        { "a missing option", { "builds", "next-build-number", "--app", "a1" }, fullKey, true, 64, "usage: asc builds next-build-number" },
        { "both packages",
            { "builds", "upload", "--app", "a1", "--ipa", package.string(), "--pkg", package.string(), "--platform", "IOS", "--version",
                "1", "--build-number", "2" },
            fullKey, true, 64, "usage: asc builds upload" },
        { "an unknown platform", { "builds", "next-build-number", "--app", "a1", "--version", "1.0", "--platform", "TV_OS" }, fullKey, true,
            64, "unknown platform \"TV_OS\"" },
        { "no settings", next, fullKey, false, 1, "no App Store Connect address" },
        { "no key", next, { { "ASC_BYPASS_KEYCHAIN", "1" } }, true, 1, "no API key" },
        { "the keychain asked for", next, { { "ASC_KEY_ID", "K" }, { "ASC_ISSUER_ID", "I" }, { "ASC_PRIVATE_KEY", key } }, true, 1,
            "set ASC_BYPASS_KEYCHAIN=1" },
        { "a key that is not PEM", next,
            { { "ASC_KEY_ID", "K" }, { "ASC_ISSUER_ID", "I" }, { "ASC_PRIVATE_KEY", "abc" }, { "ASC_BYPASS_KEYCHAIN", "1" } }, true, 1,
            "not a PEM private key" },
        { "no package",
            { "builds", "upload", "--app", "a1", "--ipa", (package.parent_path() / "none.ipa").string(), "--platform", "IOS", "--version",
                "1", "--build-number", "2" },
            fullKey, true, 1, "no package at" },
    };
    const fs::path settings = AppPaths::home() / ".vorlix-standins" / "asc.json";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ignored;
        fs::remove(settings, ignored);
        if (c.settings)
            test::writeFile(settings, R"({"appStoreConnectURL":"http://127.0.0.1:9"})");
        auto environment = Process::Environment::empty();
        environment.set("HOME", AppPaths::home().string());
        for (const auto& [name, value] : c.environment)
            environment.set(name, value);
        std::vector<std::string> arguments = c.arguments;
        arguments.insert(arguments.begin(), asc.string());
        const auto result = test::awaitTask(Process::run({ .arguments = arguments, .environment = environment }));
        EXPECT_EQ(result.status, Process::ExitStatus::exited(c.status));
        EXPECT_NE(result.standardError.find(c.complaint), std::string::npos) << result.standardError;
        EXPECT_EQ(result.standardError.find("abc"), std::string::npos) << "the key is never shown";
        EXPECT_TRUE(result.standardOutput.empty());
    }
}

} // namespace
} // namespace vorlix::asc_tests
