/*
 * Checks how the project registry file is written, loaded and set aside, working on real files
 * under a temporary root. Writes are queued on a writer without being awaited, so a test awaits
 * flush or finish before it looks at the disk. Loading and encoding are static and need no writer,
 * which lets the loading tests put down file contents of their own, broken ones included. The
 * helpers at the top build the sample registry and read back contents, permission bits and
 * set-aside copies.
 */
#include "AppServer/Registry/ManifestWriter.h"
#include "Base/Logging/Logger.h"
#include "Support/AwaitTask.h"
#include "Support/TemporaryHome.h"
#include "Support/Files.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include <sys/stat.h>

namespace vorlix::manifestWriterTests {
namespace {

using test::awaitTask;

using test::readFile;

void writeFile(const std::filesystem::path& url, std::string_view text)
{
    std::filesystem::create_directories(url.parent_path());
    // The stream is a temporary, closed at the end of this statement, so the text is in the file
    // before the caller loads it.
    std::ofstream(url, std::ios::binary) << text;
}

Data bytes(std::string_view text)
{
    return Data(text.begin(), text.end());
}

// The folder must exist, since directory_iterator throws on a missing one. The order of the result
// is unspecified.
std::vector<std::filesystem::path> setAsideFiles(const std::filesystem::path& folder)
{
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().starts_with("Projects.json.unreadable-"))
            found.push_back(entry.path());
    return found;
}

unsigned mode(const std::filesystem::path& path)
{
    struct stat info { };
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    // Drops the file type bits and keeps the permissions with setuid, setgid and sticky: 0100600
    // for a regular file becomes 0600.
    return info.st_mode & 07777;
}

// The second record leaves createdAt at its default, so the round trip covers a record with a date
// and one without a date set here.
ManifestWriter::Projects sampleProjects()
{
    AppServerProjectRecord first;
    first.name = "Weather";
    first.createdAt = Date { 700000000 };
    AppServerProjectRecord second;
    second.name = "Notes";
    return { { AgentProject::ID("b-project"), first }, { AgentProject::ID("a-project"), second } };
}

TEST(ManifestWriter, WritesEverySnapshotInOrderSoTheFileHoldsTheLast)
{
    // The folder is missing: the writer makes it.
    const auto file = test::temporaryRoot() / "base" / "nested" / "Projects.json";
    ManifestWriter writer(file);
    writer.write(bytes("first"));
    writer.write(bytes("second"));
    awaitTask(writer.flush());
    EXPECT_EQ(readFile(file), "second");
}

// The registry names every project and conversation of the user: whatever the umask, no other
// user may read it, nor list the folders it makes for it.
TEST(ManifestWriter, TheRegistryAndTheFoldersItMakesAreTheOwnersAlone)
{
    const auto base = test::temporaryRoot() / "base";
    const auto file = base / "nested" / "Projects.json";
    // With a mask of 0 the system takes no permission bits away, so private modes can only come
    // from the writer. The mask belongs to the whole process and is put back below, before the
    // last checks.
    const auto previous = ::umask(0);
    {
        ManifestWriter writer(file);
        writer.write(bytes("{}"));
        awaitTask(writer.flush());
    }
    EXPECT_EQ(mode(file), 0600u);
    EXPECT_EQ(mode(base), 0700u);
    EXPECT_EQ(mode(base / "nested"), 0700u);

    // One an earlier version left readable is replaced by a private one.
    std::filesystem::permissions(file, std::filesystem::perms(0644));
    {
        ManifestWriter writer(file);
        writer.write(ManifestWriter::encodeProjects(sampleProjects()));
        awaitTask(writer.flush());
    }
    ::umask(previous);
    EXPECT_EQ(mode(file), 0600u);
    EXPECT_TRUE(ManifestWriter::loadProjects(file).contains(AgentProject::ID("a-project")));
}

// The second finish also has to complete; if it or the flush waited for the dropped write, the
// test would hang here.
TEST(ManifestWriter, AfterFinishAWriteIsDroppedAndAFlushReturnsAtOnce)
{
    const auto file = test::temporaryRoot() / "Projects.json";
    ManifestWriter writer(file);
    writer.write(bytes("kept"));
    awaitTask(writer.finish());
    EXPECT_EQ(readFile(file), "kept");
    writer.write(bytes("dropped"));
    awaitTask(writer.flush());
    awaitTask(writer.finish());
    EXPECT_EQ(readFile(file), "kept");
}

TEST(ManifestWriter, EncodesSortedPrettyISODatesAndLoadsWhatItWrote)
{
    const auto file = test::temporaryRoot() / "Projects.json";
    const auto encoded = ManifestWriter::encodeProjects(sampleProjects());
    const std::string text(encoded.begin(), encoded.end());
    EXPECT_LT(text.find("\"a-project\""), text.find("\"b-project\""));
    // Date counts seconds from 2001-01-01 UTC: 700000000 is 978307200 + 700000000 = 1678307200 in
    // Unix time, which is 2023-03-08T20:26:40Z.
    EXPECT_NE(text.find("\"createdAt\" : \"2023-03-08T20:26:40Z\""), std::string::npos) << text;
    writeFile(file, text);
    EXPECT_EQ(ManifestWriter::loadProjects(file), sampleProjects());

    const auto empty = ManifestWriter::encodeProjects({});
    writeFile(file, std::string(empty.begin(), empty.end()));
    EXPECT_TRUE(ManifestWriter::loadProjects(file).empty());
}

TEST(ManifestWriter, NeverLosesARegistryItCannotRead)
{
    const auto good = ManifestWriter::encodeProjects(sampleProjects());
    const auto goodText = std::string(good.begin(), good.end());
    // Only "a-project" decodes, its missing date being allowed: the second has a number for a name
    // and the third a date that does not parse.
    const auto withBadRecord
        = R"({"a-project": {"name": "Notes"}, "bad-project": {"name": 42}, "c-project": {"createdAt": "not a date"}})";
    const struct {
        const char* name;
        std::optional<std::string> contents;
        std::size_t loaded;
        // Whether the file is moved aside (no longer at its place) or copied aside.
        std::optional<bool> setAsideMoves;
    } cases[] = {
        { "missing file", std::nullopt, 0, std::nullopt },
        { "empty file", "", 0, std::nullopt },
        { "valid registry", goodText, 2, std::nullopt },
        { "a JSON array", "[1, 2]", 0, true },
        { "not JSON", "{\"a-project\": {", 0, true },
        { "two bad records among three", withBadRecord, 1, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto folder = test::temporaryRoot() / c.name;
        // Made for the missing-file case too, as setAsideFiles lists the folder afterwards.
        std::filesystem::create_directories(folder);
        const auto file = folder / "Projects.json";
        if (c.contents)
            writeFile(file, *c.contents);
        Logger::Capture log;
        const auto projects = ManifestWriter::loadProjects(file);
        EXPECT_EQ(projects.size(), c.loaded);
        const auto aside = setAsideFiles(folder);
        // Tests whether a value is present, not what it is: false means copied aside and still
        // goes on to the checks below.
        if (!c.setAsideMoves) {
            EXPECT_TRUE(aside.empty());
            continue;
        }
        // Stops the test on a mismatch, because front() on an empty vector is undefined.
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(readFile(aside.front()), *c.contents);
        EXPECT_EQ(std::filesystem::exists(file), !*c.setAsideMoves);
        EXPECT_TRUE(log.contains("unreadable project registry"));
    }
    // The record that loads is the one that decoded.
    const auto folder = test::temporaryRoot() / "two bad records among three";
    EXPECT_EQ(ManifestWriter::loadProjects(folder / "Projects.json").begin()->first, AgentProject::ID("a-project"));
}

TEST(ManifestWriter, SetsAsideUnderADatedName)
{
    EXPECT_EQ(ManifestWriter::setAsideURL("/base/Projects.json", Date { 700000000 }),
        std::filesystem::path("/base/Projects.json.unreadable-20230308T202640Z"));
}

} // namespace
} // namespace vorlix::manifestWriterTests
