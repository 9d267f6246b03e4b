#include "Base/Files/SystemPaths.h"
#include "Base/Process/Process.h"
#include "StandIns/XcodeTools/PropertyListWriter.h"
#include "Support/AwaitTask.h"
#include "Support/Files.h"
#include "Support/SimulatorSandbox/SimulatorSandbox.h"

#include <gtest/gtest.h>

namespace vorlix {
namespace {

namespace fs = std::filesystem;
using test::awaitTask;
using test::SimulatorSandbox;

class XcodebuildExport : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_archive = m_sandbox.root() / "Demo.xcarchive";
        const auto app = m_archive / "Products" / "Applications" / "Demo.app";
        test::writeFile(app / "Info.plist", propertyListXML({ { "CFBundleIdentifier", "com.store.demo" } }));
        test::writeFile(app / "Demo", "binary");
        fs::create_directories(m_archive / "dSYMs");
        test::writeFile(m_archive / "Info.plist", propertyListXML({ { "ApplicationProperties", { { "ApplicationPath", "Applications/Demo.app" } } } }));
        m_options = m_sandbox.root() / "ExportOptions.plist";
        test::writeFile(m_options, propertyListXML({ { "method", "app-store" }, { "teamID", "TEAM1" }, { "signingStyle", "automatic" } }));
        m_key = m_sandbox.root() / "AuthKey_K.p8";
        test::writeFile(m_key, "-----BEGIN PRIVATE KEY-----\n");
    }

    fs::path app() const { return m_archive / "Products" / "Applications" / "Demo.app"; }
    fs::path exportFolder() const { return m_sandbox.root() / "Export"; }

    Process::Result exportArchive(std::vector<std::string> extra = {}) const
    {
        std::vector<std::string> arguments { SystemPaths::path("/usr/bin/xcodebuild").string(), "-exportArchive", "-archivePath", m_archive.string(),
            "-exportPath", exportFolder().string(), "-exportOptionsPlist", m_options.string() };
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return awaitTask(Process::run({ .arguments = std::move(arguments) }));
    }

    SimulatorSandbox m_sandbox;
    fs::path m_archive;
    fs::path m_options;
    fs::path m_key;
};

TEST_F(XcodebuildExport, WritesAnUnsignedIPAAndSaysNothingWasSigned)
{
    fs::create_symlink("Demo", app() / "Alias");
    const auto result = exportArchive({ "-allowProvisioningUpdates", "-authenticationKeyPath", m_key.string(), "-authenticationKeyID", "K",
        "-authenticationKeyIssuerID", "I" });
    ASSERT_TRUE(result.status.isSuccess()) << result.standardError;
    EXPECT_NE(result.standardError.find("nothing was signed and nothing was uploaded"), std::string::npos) << result.standardError;
    EXPECT_NE(result.standardError.find("method app-store, team TEAM1, signing style automatic"), std::string::npos);
    EXPECT_NE(result.standardOutput.find("** EXPORT SUCCEEDED **"), std::string::npos);

    const auto listing = awaitTask(Process::run({ .arguments = { "unzip", "-Z1", (exportFolder() / "Demo.ipa").string() } }));
    ASSERT_TRUE(listing.status.isSuccess()) << listing.standardError;
    EXPECT_EQ(listing.standardOutput, "Payload/\nPayload/Demo.app/\nPayload/Demo.app/Alias\nPayload/Demo.app/Demo\nPayload/Demo.app/Info.plist\n");
}

TEST_F(XcodebuildExport, RefusesWhatItCannotExportSafely)
{
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::vector<std::string> extra;
        int status;
        std::string message;
    };
    const std::vector<Case> cases {
        { "a link leaving the archive", [&] { fs::create_symlink("/etc/passwd", app() / "Leak"); }, {}, 70, "is a link that leads out of the archive" },
        { "a link through a parent", [&] { fs::create_symlink("../../../../..", app() / "Up"); }, {}, 70, "is a link that leads out of the archive" },
        { "a key file that is not there", [] { }, { "-authenticationKeyPath", "/nonexistent.p8", "-authenticationKeyID", "K", "-authenticationKeyIssuerID", "I" },
            64, "the authentication key at '/nonexistent.p8' cannot be read" },
        { "a key without its issuer", [] { }, { "-authenticationKeyPath", "KEY", "-authenticationKeyID", "K" }, 64,
            "-authenticationKeyPath, -authenticationKeyID and -authenticationKeyIssuerID must be given together" },
        { "options without a method", [&] { test::writeFile(m_options, propertyListXML({ { "teamID", "T" } })); }, {}, 70, "key 'method'" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        for (const auto* link : { "Leak", "Up" })
            fs::remove(app() / link);
        c.arrange();
        const auto result = exportArchive(c.extra);
        EXPECT_EQ(result.status, Process::ExitStatus::exited(c.status));
        EXPECT_NE(result.standardError.find(c.message), std::string::npos) << result.standardError;
        EXPECT_FALSE(fs::exists(exportFolder() / "Demo.ipa"));
    }
}

} // namespace
} // namespace vorlix
