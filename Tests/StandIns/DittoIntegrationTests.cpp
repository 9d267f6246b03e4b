#include "Base/Files/AtomicFile.h"
#include "Base/Files/SystemPaths.h"
#include "Base/Process/Process.h"
#include "Support/AwaitTask.h"
#include "Support/SimulatorSandbox/SimulatorSandbox.h"
#include "XcodeProject/ArchiveFixture.h"

#include <gtest/gtest.h>

#include <map>

namespace vorlix {
namespace {

namespace fs = std::filesystem;
using test::awaitTask;
using test::entriesBelow;
using test::readText;
using test::SimulatorSandbox;

Process::Result runProgram(std::vector<std::string> arguments)
{
    return awaitTask(Process::run({ .arguments = std::move(arguments) }));
}

Process::Result runDitto(std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), SystemPaths::path("/usr/bin/ditto").string());
    return runProgram(std::move(arguments));
}

fs::path makeIconFolder(const fs::path& parent)
{
    const auto icon = parent / "Logo.icon";
    fs::create_directories(icon / "Assets" / "Layers");
    test::writeText(icon / "icon.json", R"({"groups":[]})");
    test::writeText(icon / "Assets" / "front.png", std::string("\x89PNG\0\1\2", 7));
    test::writeText(icon / "Assets" / "Layers" / "back.svg", "<svg/>");
    fs::create_directory(icon / "Empty");
    fs::create_symlink("Assets/front.png", icon / "Preview.png");
    return icon;
}

TEST(Ditto, ZipsAFolderUnderItsOwnNameForAnyReader)
{
    SimulatorSandbox sandbox;
    const auto icon = makeIconFolder(sandbox.root() / "work");
    const auto zip = sandbox.root() / "work" / "icon.zip";
    const auto made = runDitto({ "-c", "-k", "--rsrc", "--keepParent", icon.string(), zip.string() });
    ASSERT_TRUE(made.status.isSuccess()) << made.standardError;

    const auto listing = runProgram({ "unzip", "-Z1", zip.string() });
    ASSERT_TRUE(listing.status.isSuccess()) << listing.standardError;
    EXPECT_TRUE(listing.standardOutput.starts_with("Logo.icon/\n")) << listing.standardOutput;
    for (std::size_t at = 0; at < listing.standardOutput.size(); at = listing.standardOutput.find('\n', at) + 1)
        EXPECT_EQ(listing.standardOutput.compare(at, 10, "Logo.icon/"), 0) << "one top folder: " << listing.standardOutput;

    const auto byUnzip = sandbox.root() / "unzipped";
    ASSERT_TRUE(runProgram({ "unzip", "-q", zip.string(), "-d", byUnzip.string() }).status.isSuccess());
    EXPECT_EQ(entriesBelow(byUnzip / "Logo.icon"), entriesBelow(icon));
    const auto byDitto = sandbox.root() / "new" / "dest";
    const auto extracted = runDitto({ "-x", "-k", zip.string(), byDitto.string() });
    ASSERT_TRUE(extracted.status.isSuccess()) << extracted.standardError;
    EXPECT_EQ(entriesBelow(byDitto / "Logo.icon"), entriesBelow(icon)) << "the destination is made when missing";

    // And an archive Info-ZIP made.
    const auto other = sandbox.root() / "other.zip";
    ASSERT_TRUE(awaitTask(Process::run({ .arguments = { "zip", "-qry", other.string(), "Logo.icon" }, .workingDirectory = icon.parent_path() }))
                    .status.isSuccess());
    ASSERT_TRUE(runDitto({ "-x", "-k", other.string(), (sandbox.root() / "fromzip").string() }).status.isSuccess());
    EXPECT_EQ(entriesBelow(sandbox.root() / "fromzip" / "Logo.icon"), entriesBelow(icon));
}

TEST(Ditto, RefusesArchivesThatReachOutsideBeforeWritingAnything)
{
    SimulatorSandbox sandbox;
    const std::vector<test::ZipEntry> harmless { { "Logo.icon/", "" }, { "Logo.icon/icon.json", "{}" } };
    const struct {
        const char* what;
        test::ZipEntry entry;
    } cases[] = {
        { "an absolute name", { "/tmp/escaped.txt", "x" } },
        { "a name that climbs out", { "Logo.icon/../../escaped.txt", "x" } },
        { "a link to an absolute place", { "Logo.icon/etc", "", "/etc" } },
        { "a link that climbs out", { "Logo.icon/up", "", "../.." } },
    };
    for (const auto& c : cases) {
        auto entries = harmless;
        entries.push_back(c.entry);
        const auto zip = sandbox.root() / "hostile.zip";
        AtomicFile::write(zip, test::zipArchive(entries));
        const auto destination = sandbox.root() / "dest";
        fs::create_directories(destination);
        const auto result = runDitto({ "-x", "-k", zip.string(), destination.string() });
        EXPECT_EQ(result.status, Process::ExitStatus::exited(1)) << c.what;
        EXPECT_FALSE(result.standardError.empty()) << c.what;
        EXPECT_TRUE(fs::is_empty(destination)) << c.what << ": nothing is written, not even the harmless entries";
        EXPECT_FALSE(fs::exists(sandbox.root() / "escaped.txt")) << c.what;
    }

    // A link that stays inside is kept, but nothing may be written through one.
    const auto zip = sandbox.root() / "through.zip";
    AtomicFile::write(zip, test::zipArchive({ { "Logo.icon/", "" }, { "Logo.icon/here", "", "." }, { "Logo.icon/here/x", "x" } }));
    EXPECT_EQ(runDitto({ "-x", "-k", zip.string(), (sandbox.root() / "through").string() }).status, Process::ExitStatus::exited(1));
    EXPECT_FALSE(fs::exists(sandbox.root() / "through" / "Logo.icon"));
    // Nor may a link lead through another one, where its text no longer says where it goes:
    // "here" is the destination, "up" would be the folder above it.
    for (const auto& chain : { std::vector<test::ZipEntry> { { "Logo.icon/here", "", ".." }, { "Logo.icon/up", "", "here/.." } },
             std::vector<test::ZipEntry> { { "Logo.icon/up", "", "./here/../x" }, { "Logo.icon/here", "", "." } } }) {
        AtomicFile::write(zip, test::zipArchive(chain));
        const auto result = runDitto({ "-x", "-k", zip.string(), (sandbox.root() / "chain").string() });
        EXPECT_EQ(result.status, Process::ExitStatus::exited(1)) << chain.back().name;
        EXPECT_NE(result.standardError.find("leads through the link"), std::string::npos) << result.standardError;
        EXPECT_FALSE(fs::exists(sandbox.root() / "chain"));
    }
    AtomicFile::write(zip, test::zipArchive({ { "Logo.icon/", "" }, { "Logo.icon/a", "a" }, { "Logo.icon/b", "", "a" } }));
    ASSERT_TRUE(runDitto({ "-x", "-k", zip.string(), (sandbox.root() / "inside").string() }).status.isSuccess());
    EXPECT_EQ(readText(sandbox.root() / "inside" / "Logo.icon" / "b"), "a");
}

TEST(Ditto, FailsWithAStatus)
{
    SimulatorSandbox sandbox;
    const auto missing = (sandbox.root() / "missing").string();
    const auto zip = (sandbox.root() / "out.zip").string();
    const struct {
        std::vector<std::string> arguments;
        int status;
    } cases[] = {
        { { "-c", "-k", "--keepParent", missing, zip }, 1 },
        { { "-x", "-k", missing, (sandbox.root() / "d").string() }, 1 },
        { { "-c", "-x", "-k", missing, zip }, 64 },
        { { "-c", "-k", "--keepParent", missing }, 64 },
        { { "-c", "-k", "--bogus", missing, zip }, 64 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(runDitto(c.arguments).status, Process::ExitStatus::exited(c.status)) << testing::PrintToString(c.arguments);
    test::writeText(sandbox.root() / "junk.zip", "not a zip");
    EXPECT_EQ(runDitto({ "-x", "-k", (sandbox.root() / "junk.zip").string(), (sandbox.root() / "d").string() }).status,
        Process::ExitStatus::exited(1));
    EXPECT_FALSE(fs::exists(zip));
}

} // namespace
} // namespace vorlix
