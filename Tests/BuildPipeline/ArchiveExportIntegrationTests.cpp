#include "BuildPipeline/Executor/XcodebuildExecutor.h"
#include "Base/Files/AppPaths.h"
#include "Base/Process/Process.h"
#include "Simulator/Models/DeveloperDirectory.h"
#include "Support/AwaitTask.h"
#include "Support/Files.h"
#include "Support/SimulatorSandbox/SimulatorSandbox.h"

#include <gtest/gtest.h>

#include <QTimer>

#include <set>
#include <sys/stat.h>

namespace vorlix {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::awaitTask;
using test::failureAs;
using test::SimulatorSandbox;
using Executor = XcodebuildExecutor;
using ExecutorError = Executor::ExecutorError;

std::set<std::string> temporaryEntries()
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(AppPaths::temporary()))
        names.insert(entry.path().filename().string());
    return names;
}

// What appeared in the temporary folder since `before`.
std::set<std::string> newEntries(const std::set<std::string>& before)
{
    std::set<std::string> added;
    for (const auto& name : temporaryEntries())
        if (!before.contains(name))
            added.insert(name);
    return added;
}

std::vector<std::string> argumentsOf(const JSON& invocation)
{
    return invocation.at("arguments").get<std::vector<std::string>>();
}

std::ptrdiff_t indexOf(const std::vector<std::string>& arguments, std::string_view text)
{
    const auto found = std::find(arguments.begin(), arguments.end(), text);
    return found == arguments.end() ? -1 : found - arguments.begin();
}

class ArchiveExport : public ::testing::Test {
protected:
    void SetUp() override
    {
        awaitTask(DeveloperDirectory::developerDirectoryPath(true));
        m_before = temporaryEntries();
    }

    Executor::ArchiveInput input(Executor::ArchivePlatform platform) const
    {
        const fs::path folder = m_sandbox.root() / "work" / "Demo";
        fs::create_directories(folder);
        const bool mac = platform == Executor::ArchivePlatform::macOS;
        const BaseProject project("Demo", std::nullopt, "1.2", "7", "app.vorlix.Demo", {}, mac ? "14.0" : "17.0", std::nullopt, std::nullopt,
            { BaseProject::File { "App/DemoApp.swift", "print(\"demo\")\n" } }, SupportedPlatforms(!mac, false, mac, false), {});
        project.write(folder);
        for (const auto& file : project.files)
            file.write(folder);

        Executor::ArchiveInput archive;
        archive.projectDirectoryURL = folder;
        archive.projectName = "Demo";
        archive.bundleID = "com.store.demo";
        archive.version = "1.2";
        archive.buildNumber = "7";
        archive.signing.profile.teamID = "TEAM123456";
        archive.signing.ascCredentials = DevelopmentSigningCredentials::ASCCredentials { "KEY1", "issuer-1", "-----BEGIN PRIVATE KEY-----\nabc\n" };
        archive.platform = platform;
        return archive;
    }

    // The xcodebuild runs recorded, archive first.
    std::vector<std::vector<std::string>> xcodebuildRuns() const
    {
        std::vector<std::vector<std::string>> runs;
        for (const auto& invocation : m_sandbox.invocations())
            if (invocation.value("tool", "") == "xcodebuild" && argumentsOf(invocation) != std::vector<std::string> { "-version" })
                runs.push_back(argumentsOf(invocation));
        return runs;
    }

    // Puts a script between the executor and the tool that runs `command` in the export
    // folder ($folder) once a successful export has written it.
    void afterExport(const std::string& command) const
    {
        const auto real = m_sandbox.root() / "real" / "xcodebuild";
        fs::create_directories(real.parent_path());
        fs::create_symlink(SimulatorSandbox::toolPath(), real);
        const auto wrapper = m_sandbox.root() / "usr" / "bin" / "xcodebuild";
        fs::remove(wrapper);
        test::writeFile(wrapper,
            "#!/bin/sh\nprevious=\nfolder=\nfor a in \"$@\"; do [ \"$previous\" = -exportPath ] && folder=\"$a\"; previous=\"$a\"; done\n\""
                + real.string() + "\" \"$@\" || exit $?\nif [ -n \"$folder\" ]; then " + command + "; fi\n");
        fs::permissions(wrapper, fs::perms::owner_all);
    }

    SimulatorSandbox m_sandbox;
    std::set<std::string> m_before;
};

TEST_F(ArchiveExport, WithoutAnAppStoreConnectKeyNothingStarts)
{
    auto archive = input(Executor::ArchivePlatform::iOS);
    archive.signing.ascCredentials.reset();
    m_sandbox.recordInvocations();
    const auto error = failureAs<ExecutorError>(Executor::archiveAndExport(archive));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorCase(), ExecutorError::Case::genericError);
    EXPECT_EQ(error->text(), "Missing App Store Connect API key \u2014 cloud signing requires an ASC key.");
    EXPECT_TRUE(newEntries(m_before).empty());
    EXPECT_TRUE(xcodebuildRuns().empty());

    archive = input(Executor::ArchivePlatform::iOS);
    archive.projectDirectoryURL = m_sandbox.root() / "nowhere";
    const auto generation = failureAs<ExecutorError>(Executor::archiveAndExport(archive));
    ASSERT_TRUE(generation);
    EXPECT_EQ(generation->errorCase(), ExecutorError::Case::failedToGenerateXcodeProject);
    EXPECT_TRUE(newEntries(m_before).empty());
}

TEST_F(ArchiveExport, AnIPhoneAppBecomesAnIPAAndOnlyItsOutputFolderStays)
{
    m_sandbox.recordInvocations();
    const auto ipa = awaitTask(Executor::archiveAndExport(input(Executor::ArchivePlatform::iOS)), 120s);
    EXPECT_EQ(ipa.extension(), ".ipa");
    EXPECT_TRUE(ipa.parent_path().filename().string().starts_with("VorlixDistOutput-"));
    EXPECT_EQ(newEntries(m_before), (std::set<std::string> { ipa.parent_path().filename().string() }));
    EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(ipa.parent_path()), fs::directory_iterator()), std::vector<fs::path> { ipa });

    const auto listing = awaitTask(Process::run({ .arguments = { "unzip", "-Z1", ipa.string() } }));
    ASSERT_TRUE(listing.status.isSuccess()) << listing.standardError;
    EXPECT_TRUE(listing.standardOutput.starts_with("Payload/\nPayload/Demo.app/\n")) << listing.standardOutput;
    EXPECT_NE(listing.standardOutput.find("Payload/Demo.app/Info.plist\n"), std::string::npos);

    const auto runs = xcodebuildRuns();
    ASSERT_EQ(runs.size(), 2u);
    const auto& archive = runs[0];
    ASSERT_GE(archive.size(), 9u);
    EXPECT_EQ(archive.back(), "archive");
    EXPECT_EQ(archive[indexOf(archive, "-destination") + 1], "generic/platform=iOS");
    EXPECT_EQ(archive[indexOf(archive, "-configuration") + 1], "Release");
    EXPECT_EQ(archive[indexOf(archive, "-scheme") + 1], "Demo");
    EXPECT_GE(indexOf(archive, "MARKETING_VERSION=1.2"), 0);
    EXPECT_GE(indexOf(archive, "CURRENT_PROJECT_VERSION=7"), 0);
    const auto team = indexOf(archive, "DEVELOPMENT_TEAM=TEAM123456");
    ASSERT_GE(team, 0);
    const std::vector<std::string> keyTail(archive.end() - 8, archive.end() - 1);
    EXPECT_EQ(team, std::ptrdiff_t(archive.size()) - 9);
    EXPECT_EQ(keyTail[0], "-allowProvisioningUpdates");
    EXPECT_EQ(keyTail[1], "-authenticationKeyPath");
    EXPECT_TRUE(fs::path(keyTail[2]).filename().string().starts_with("AuthKey_KEY1-")) << keyTail[2];
    EXPECT_EQ(fs::path(keyTail[2]).extension(), ".p8");
    EXPECT_EQ(std::vector<std::string>(keyTail.begin() + 3, keyTail.end()),
        (std::vector<std::string> { "-authenticationKeyID", "KEY1", "-authenticationKeyIssuerID", "issuer-1" }));
    for (const auto& argument : archive) {
        EXPECT_FALSE(argument.starts_with("CODE_SIGN_ENTITLEMENTS=")) << argument;
        EXPECT_FALSE(argument.starts_with("CODE_SIGN_STYLE=")) << argument;
        EXPECT_NE(argument, "-allowProvisioningDeviceRegistration");
    }

    const auto& exported = runs[1];
    ASSERT_EQ(exported.size(), 14u);
    EXPECT_EQ(std::vector<std::string>(exported.begin(), exported.begin() + 2), (std::vector<std::string> { "-exportArchive", "-archivePath" }));
    EXPECT_EQ(exported[5], "-exportOptionsPlist");
    EXPECT_EQ(std::vector<std::string>(exported.begin() + 7, exported.end()), keyTail);
}

TEST_F(ArchiveExport, AMacAppIsPreparedAndBecomesAPackage)
{
    m_sandbox.recordInvocations();
    const auto pkg = awaitTask(Executor::archiveAndExport(input(Executor::ArchivePlatform::macOS)), 120s);
    EXPECT_EQ(pkg.extension(), ".pkg");
    EXPECT_TRUE(test::readFile(pkg).starts_with("xar!"));
    EXPECT_EQ(newEntries(m_before), (std::set<std::string> { pkg.parent_path().filename().string() }));

    const auto runs = xcodebuildRuns();
    ASSERT_EQ(runs.size(), 2u);
    const auto& archive = runs[0];
    EXPECT_EQ(archive[indexOf(archive, "-destination") + 1], "generic/platform=macOS");
    const auto team = indexOf(archive, "DEVELOPMENT_TEAM=TEAM123456");
    ASSERT_GE(team, 0);
    ASSERT_LT(team + 1, std::ptrdiff_t(archive.size()));
    const auto& entitlements = archive[team + 1];
    EXPECT_TRUE(entitlements.starts_with("CODE_SIGN_ENTITLEMENTS=")) << entitlements;
    EXPECT_EQ(fs::path(entitlements).filename(), "VorlixMacDistribution.entitlements");
    EXPECT_EQ(archive[team + 2], "-allowProvisioningUpdates");
}

TEST_F(ArchiveExport, AMacAppWithEntitlementsOfItsOwnKeepsThemToItself)
{
    auto archive = input(Executor::ArchivePlatform::macOS);
    test::writeFile(archive.projectDirectoryURL / "App" / "Own.entitlements",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict/></plist>\n");
    m_sandbox.recordInvocations();
    const auto pkg = awaitTask(Executor::archiveAndExport(archive), 120s);
    EXPECT_EQ(pkg.extension(), ".pkg");
    const auto runs = xcodebuildRuns();
    ASSERT_FALSE(runs.empty());
    for (const auto& argument : runs[0])
        EXPECT_FALSE(argument.starts_with("CODE_SIGN_ENTITLEMENTS=")) << argument;
    // The user's own file is not edited: only the workspace copy is.
    EXPECT_EQ(test::readFile(archive.projectDirectoryURL / "App" / "Own.entitlements"),
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict/></plist>\n");
}

TEST_F(ArchiveExport, APackageWhoseExtensionDiffersInCaseIsNotFound)
{
    afterExport("for f in \"$folder\"/*.ipa; do mv \"$f\" \"${f%.ipa}.IPA\"; done");
    const auto error = failureAs<ExecutorError>(Executor::archiveAndExport(input(Executor::ArchivePlatform::iOS)), 120s);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorCase(), ExecutorError::Case::genericError);
    EXPECT_EQ(error->text(), "Built IPA not found after export.");
    // The export folder stays, holding what the export wrote; everything else has gone.
    const auto left = newEntries(m_before);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_TRUE(left.begin()->starts_with("VorlixDistExport-"));
}

TEST_F(ArchiveExport, OfTwoPackagesOneIsHandedBackAndTheExportFolderGoes)
{
    afterExport("cp \"$folder/Demo.ipa\" \"$folder/Copy.ipa\"");
    const auto ipa = awaitTask(Executor::archiveAndExport(input(Executor::ArchivePlatform::iOS)), 120s);
    EXPECT_TRUE(ipa.filename() == "Demo.ipa" || ipa.filename() == "Copy.ipa") << ipa;
    EXPECT_EQ(newEntries(m_before), (std::set<std::string> { ipa.parent_path().filename().string() }));
    EXPECT_EQ(std::distance(fs::directory_iterator(ipa.parent_path()), fs::directory_iterator()), 1);
}

TEST_F(ArchiveExport, AFailedArchiveRemovesEverythingItMadeTheKeyIncluded)
{
    m_sandbox.setFaults(JSON { { "tools", { { { "tool", "xcodebuild" }, { "stdout", "** ARCHIVE FAILED **\n" }, { "exitStatus", 65 } } } } });
    const auto error = failureAs<ExecutorError>(Executor::archiveAndExport(input(Executor::ArchivePlatform::iOS)), 120s);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorCase(), ExecutorError::Case::buildFailed);
    ASSERT_TRUE(error->logs());
    EXPECT_NE(error->logs()->output().view().find("ARCHIVE FAILED"), std::string::npos);
    EXPECT_TRUE(newEntries(m_before).empty());
}

TEST_F(ArchiveExport, TheKeyIsPrivateWhileTheToolRunsAndGoesWhenTheRunIsStopped)
{
    m_sandbox.setFaults(JSON { { "tools", { { { "tool", "xcodebuild" }, { "pauseMilliseconds", 20000 } } } } });
    const auto archive = input(Executor::ArchivePlatform::iOS);
    std::stop_source stop;
    std::optional<fs::path> keyFile;
    mode_t folderMode = 0;
    mode_t fileMode = 0;
    std::string keyText;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (const auto& entry : fs::directory_iterator(AppPaths::temporary())) {
            if (!entry.path().filename().string().starts_with("VorlixDistKey-"))
                continue;
            for (const auto& file : fs::directory_iterator(entry.path())) {
                struct stat info {};
                if (::stat(entry.path().c_str(), &info) == 0)
                    folderMode = info.st_mode & 07777;
                if (::stat(file.path().c_str(), &info) == 0)
                    fileMode = info.st_mode & 07777;
                keyFile = file.path();
                keyText = test::readFile(file.path());
            }
        }
        // Stopped once the tool has started, so the stop reaches a running child.
        if (keyFile && fs::exists(m_sandbox.root() / "invocations.jsonl"))
            stop.request_stop();
    });
    m_sandbox.recordInvocations();
    poll.start();
    const auto error = failureAs<ExecutorError>(Executor::archiveAndExport(archive, stop.get_token()), 60s);
    poll.stop();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorCase(), ExecutorError::Case::cancelled);
    ASSERT_TRUE(keyFile);
    EXPECT_EQ(folderMode, 0700);
    EXPECT_EQ(fileMode, 0600);
    EXPECT_EQ(keyText, archive.signing.ascCredentials->keyData);
    EXPECT_FALSE(fs::exists(*keyFile));
    EXPECT_TRUE(newEntries(m_before).empty());
}

} // namespace
} // namespace vorlix
