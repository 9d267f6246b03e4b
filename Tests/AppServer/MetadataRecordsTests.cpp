/*
 * Checks the on-disk form of conversation metadata and a few helpers that work out paths, URLs,
 * messages and icons. Records go out through a MetadataRepoWriter below a temporary root, then
 * come back as raw text, as permission bits or through a MetadataRepoReader on the same folder.
 * Files planted by hand let the reader's refusals be tested apart from the writer. Several tests
 * use the folder name "repo", and one expects no manifest there at its start, so that root must
 * not carry records over from an earlier test.
 */
#include "ProjectProtocol/LocalFiles/LocalProjectAppIconResolver.h"
#include "AppServer/Metadata/MetadataGitRepository.h"
#include "AppServer/Metadata/MetadataRepoReader.h"
#include "AppServer/Metadata/MetadataRepoWriter.h"
#include "Base/Files/FileSystemError.h"
#include "Base/JSON/DecodingError.h"
#include "Support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <fstream>

#include <sys/stat.h>

using namespace vorlix;
namespace fs = std::filesystem;

namespace {

// Reads through the reader's own whole-file function, so the text comparisons below also rest on
// that function returning the bytes unchanged.
std::string readText(const fs::path& path)
{
    return MetadataRepoReader::readWholeFile(path);
}

// An ofstream does not make missing folders, so the parents come first. The stream is a temporary
// that closes at the end of its statement, which puts the text in the file before a reader opens
// it.
void writeText(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A whole second, so it survives a trip through the files unchanged and can be compared for
// equality afterwards.
const Date march4 = Date::parseISO8601("2025-03-04T05:06:07Z", Date::FractionalSeconds::Without).value();

// The mask drops the file type but keeps the set-ID and sticky bits, so a stray one of those fails
// the comparison too. If stat fails, the failure is recorded and the zeroed struct gives 0.
unsigned mode(const fs::path& path)
{
    struct stat info { };
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

} // namespace

TEST(MetadataRecords, WritesPrettySortedFilesWithWholeSecondDates)
{
    const MetadataRepoWriter writer { test::temporaryRoot() / "repo" };
    // The extra 0.75 s shows that fractions are cut off, not rounded: 05:06:07.75 is written as
    // 05:06:07, so reading it back gives march4 and not the value handed in.
    writer.writeManifest({ .activeConversationID = std::nullopt,
        .conversations = { { "abc", "First", Date { march4.secondsSinceReferenceDate + 0.75 }, march4, AIModel::Family::gpt5_4, "feature/x" } } });
    // The comparison covers the whole text: sorted keys, two-space indents, a space before the
    // colon, an escaped slash and no newline at the end. An unset active conversation leaves its
    // key out instead of writing null.
    EXPECT_EQ(readText(writer.directory / "manifest.json"),
        "{\n"
        "  \"conversations\" : [\n"
        "    {\n"
        "      \"branch\" : \"feature\\/x\",\n"
        "      \"createdAt\" : \"2025-03-04T05:06:07Z\",\n"
        "      \"family\" : \"gpt5_4\",\n"
        "      \"id\" : \"abc\",\n"
        "      \"lastMessageAt\" : \"2025-03-04T05:06:07Z\",\n"
        "      \"name\" : \"First\"\n"
        "    }\n"
        "  ]\n"
        "}");
    const MetadataRepoReader reader { writer.directory };
    auto manifest = reader.readManifest();
    EXPECT_EQ(manifest.activeConversationID, std::nullopt);
    EXPECT_EQ(manifest.conversations.at(0).createdAt, march4);

    writer.writeSessionManifest({ .sessionID = "abc", .conversationName = "First", .createdAt = march4, .lastMessageAt = march4,
        .tokenUsage = MetadataTokenUsage { 1, 2, 3, 4 } });
    auto session = readText(writer.directory / "sessions/abc.json");
    EXPECT_EQ(session.find("model"), std::string::npos);
    EXPECT_EQ(session.find("codeCommit"), std::string::npos);
    // The four counts are input, output, cache creation and cache read, in that order. Looking for
    // 3 and 4 beside their keys catches a swap of the two cache counts, which a round trip alone
    // would hide.
    EXPECT_LT(session.find("\"cacheCreationInputTokens\" : 3"), session.find("\"cacheReadInputTokens\" : 4"));
    EXPECT_EQ(reader.readSessionManifest("abc").tokenUsage, (MetadataTokenUsage { 1, 2, 3, 4 }));
}

// The records hold the user's conversations: whatever the umask, they and the folders made for
// them are the owner's alone.
TEST(MetadataRecords, TheRecordsAndTheFoldersMadeForThemAreTheOwnersAlone)
{
    // Neither "Metadata" nor "p1" is made here, so the writer has to create both, and the parent's
    // mode is checked along with the rest.
    const auto directory = test::temporaryRoot() / "Metadata" / "p1";
    const MetadataRepoWriter writer { directory };
    // With a umask of 0 nothing is masked off, so the tight modes below must come from the writer
    // itself. The umask belongs to the whole process, hence it is put back before the checks.
    const auto previous = ::umask(0);
    writer.writeManifest({ .activeConversationID = std::nullopt, .conversations = {} });
    writer.writeSessionManifest({ .sessionID = "abc", .conversationName = "First", .createdAt = march4, .lastMessageAt = march4 });
    writer.writeTranscript("abc", "{\"type\":\"user\"}\n");
    ::umask(previous);
    for (const auto& file : { directory / "manifest.json", directory / "sessions/abc.json", directory / "conversations/abc.jsonl" })
        EXPECT_EQ(mode(file), 0600u) << file;
    for (const auto& folder : { directory.parent_path(), directory, directory / "sessions", directory / "conversations" })
        EXPECT_EQ(mode(folder), 0700u) << folder;
}

TEST(MetadataRecords, ReadsOnlyFilesOfTheirOwnForm)
{
    const auto directory = test::temporaryRoot() / "repo";
    const MetadataRepoReader reader { directory };
    // A missing file is a FileSystemError, while text of the wrong form is a DecodingError, so
    // callers can tell "not there" from "not readable as a manifest".
    EXPECT_THROW(reader.readManifest(), FileSystemError);
    struct Case {
        std::string text;
        bool reads;
    };
    // The list of conversations is required, the active ID is optional and unknown keys are
    // ignored. The refused texts have an unknown family, a fractional second, no name, no list and
    // no JSON at all.
    const std::vector<Case> cases {
        { R"({"conversations":[]})", true },
        { R"({"conversations":[],"activeConversationId":"x","unknown":1})", true },
        { R"({"conversations":[{"id":"a","name":"n","createdAt":"2025-03-04T05:06:07Z","lastMessageAt":"2025-03-04T05:06:07Z","family":"gpt9"}]})",
            false },
        { R"({"conversations":[{"id":"a","name":"n","createdAt":"2025-03-04T05:06:07.5Z","lastMessageAt":"2025-03-04T05:06:07Z"}]})", false },
        { R"({"conversations":[{"id":"a","createdAt":"2025-03-04T05:06:07Z","lastMessageAt":"2025-03-04T05:06:07Z"}]})", false },
        { R"({"activeConversationId":"x"})", false },
        { "not json", false },
    };
    for (const auto& c : cases) {
        writeText(directory / "manifest.json", c.text);
        // Just DecodingError counts as a refusal; another exception leaves the loop and fails the
        // test.
        bool read = true;
        try {
            reader.readManifest();
        } catch (const DecodingError&) {
            read = false;
        }
        EXPECT_EQ(read, c.reads) << c.text;
    }

    // A session file with a model keeps it when rewritten.
    writeText(directory / "sessions/s.json",
        R"({"sessionId":"s","conversationName":"n","createdAt":"2025-03-04T05:06:07Z","lastMessageAt":"2025-03-04T05:06:07Z","model":"m"})");
    auto session = reader.readSessionManifest("s");
    EXPECT_EQ(session.model, "m");
    MetadataRepoWriter { directory }.writeSessionManifest(session);
    EXPECT_EQ(reader.readSessionManifest("s").model, "m");
}

TEST(MetadataRecords, NamesFilesOnlyBySingleComponents)
{
    const MetadataRepoWriter writer { test::temporaryRoot() / "repo" };
    // An ID becomes part of a file name, so one with a slash is refused, as are the empty string
    // and the dot names. The refusal is an exception, not a cleaned-up name.
    for (const auto* id : { "../escape", "a/b", "..", "", "." }) {
        MetadataSessionManifest session { .sessionID = id, .conversationName = "n", .createdAt = march4, .lastMessageAt = march4 };
        EXPECT_THROW(writer.writeSessionManifest(session), FileSystemError) << id;
        EXPECT_THROW(writer.writeTranscript(id, "x"), FileSystemError) << id;
        EXPECT_THROW(MetadataRepoReader { writer.directory }.readSessionManifest(id), FileSystemError) << id;
    }
    EXPECT_FALSE(fs::exists(test::temporaryRoot() / "escape.json"));
    EXPECT_EQ(MetadataGitRepository::directoryURL("/base", "project-1"), fs::path("/base/Metadata/project-1"));
    // Here a bad ID gives nullopt instead of an exception, so a caller has to test the result
    // before using it.
    EXPECT_EQ(MetadataGitRepository::directoryURL("/base", "../x"), std::nullopt);
}

TEST(MetadataGitRepository, BuildsRemoteURLsAndCommitMessages)
{
    struct URLCase {
        std::string base;
        std::string projectID;
        std::optional<std::string> url;
    };
    // The base's own path is kept and a slash at its end is not doubled: "/git/" becomes
    // "/git/repo/p1/metadata". Percent-encoding cannot defuse "..", since dots are unreserved in
    // URLs, so that ID gets no URL.
    const std::vector<URLCase> urls {
        { "https://vorlix.example", "p1", "https://vorlix.example/repo/p1/metadata" },
        { "https://vorlix.example/", "p1", "https://vorlix.example/repo/p1/metadata" },
        { "https://vorlix.example/api", "p1", "https://vorlix.example/api/repo/p1/metadata" },
        { "http://localhost:3000/git/", "p1", "http://localhost:3000/git/repo/p1/metadata" },
        // The project's segment cannot add segments or start a query.
        { "https://vorlix.example", "a/b?c", "https://vorlix.example/repo/a%2Fb%3Fc/metadata" },
        { "https://vorlix.example", "..", std::nullopt },
    };
    for (const auto& c : urls)
        EXPECT_EQ(MetadataGitRepository::remoteURL(QUrl(QString::fromStdString(c.base)), c.projectID), c.url) << c.base << " " << c.projectID;

    struct MessageCase {
        std::optional<std::string> codeCommit;
        std::optional<std::string> sessionID;
        std::string message;
    };
    // The blank line sets the trailers apart as a paragraph of their own, which git needs to
    // recognise them. An empty commit still writes its line; nullopt writes none.
    const std::vector<MessageCase> messages {
        { std::nullopt, std::nullopt, "Update" },
        { std::nullopt, "s1", "Update\n\nsession-id: s1" },
        { "abc123", "s1", "Update\n\ncode-commit: abc123\nsession-id: s1" },
        { "", std::nullopt, "Update\n\ncode-commit: " },
    };
    for (const auto& c : messages)
        EXPECT_EQ(MetadataGitRepository::commitMessage("Update", c.codeCommit, c.sessionID), c.message);
}

TEST(LocalProjectAppIconResolver, FindsTheIconAtItsPlacesAndItsMediaType)
{
    const auto root = test::temporaryRoot();
    // importerAnswer is relative to the project folder, and nullopt means the importer found
    // nothing. An empty kind means no icon is expected, and file is then not compared.
    struct Case {
        std::string name;
        std::vector<std::string> files;
        std::optional<std::string> importerAnswer;
        std::optional<LocalProjectAppIconResolver::Source::Kind> kind;
        std::string file;
    };
    using Kind = LocalProjectAppIconResolver::Source::Kind;
    // Folders with Project.json use the fixed places, where AppIcon.icon wins over the asset
    // catalog. An Icon Composer result is the AppIcon.icon folder itself, not the icon.json inside
    // it.
    const std::vector<Case> cases {
        { "both", { "Project.json", "AppIcon.icon/icon.json", "App/Assets.xcassets/AppIcon.appiconset/Icon.png" }, std::nullopt,
            Kind::iconComposer, "AppIcon.icon" },
        { "catalog", { "Project.json", "App/Assets.xcassets/AppIcon.appiconset/Icon.png" }, std::nullopt, Kind::image,
            "App/Assets.xcassets/AppIcon.appiconset/Icon.png" },
        { "neither", { "Project.json" }, std::nullopt, std::nullopt, "" },
        // Imported: the importer decides, the fixed places are not looked at.
        { "imported", { "AppIcon.icon/icon.json" }, std::nullopt, std::nullopt, "" },
        { "imported-found", { "AppIcon.icon/icon.json", "Art/Icon-1024.png" }, "Art/Icon-1024.png", Kind::image, "Art/Icon-1024.png" },
    };
    for (const auto& c : cases) {
        auto folder = root / c.name;
        // The files hold plain text, so the icon must be found by its place and name, not by its
        // contents.
        for (const auto& file : c.files)
            writeText(folder / file, "not an image");
        LocalProjectAppIconResolver resolver { folder, [&](const fs::path& project) -> std::optional<fs::path> {
                                                  if (!c.importerAnswer)
                                                      return std::nullopt;
                                                  return project / *c.importerAnswer;
                                              } };
        auto source = resolver.source();
        // Asserted rather than expected, because the block below dereferences c.kind whenever
        // there is a source.
        ASSERT_EQ(source.has_value(), c.kind.has_value()) << c.name;
        if (source) {
            EXPECT_EQ(source->kind, *c.kind) << c.name;
            EXPECT_EQ(source->url, folder / c.file) << c.name;
        }
    }
    // Uses the folder the loop left behind. Without Project.json and without an importer there is
    // no icon, although AppIcon.icon is present.
    EXPECT_EQ(LocalProjectAppIconResolver { root / "imported" }.source(), std::nullopt);

    using Media = LocalProjectAppIconResolver::MediaType;
    const std::vector<std::pair<std::string, std::optional<Media>>> media {
        { "png", Media::png }, { "PNG", Media::png }, { "jpg", Media::jpeg }, { "JPEG", Media::jpeg }, { "heic", std::nullopt }, { "", std::nullopt }
    };
    for (const auto& [extension, expected] : media)
        EXPECT_EQ(LocalProjectAppIconResolver::mediaType(extension), expected) << extension;
}
