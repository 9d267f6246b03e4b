// Reading the URLs handed to the application, the program's arguments that name them, and the
// Swift files it imports.
#include "App/State/ProjectStateManager.h"
#include "App/URLActions/OpenedURLChannel.h"
#include "App/URLActions/URLAction.h"
#include "App/URLActions/URLActionHandler.h"
#include "Base/Files/FileSystemError.h"
#include "Support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <fstream>

namespace vorlix::URLActionTests {
namespace {

// Flattens an action to one line of text, so the table below can compare optional variants with
// plain string equality and a failure prints something readable.
std::string describe(const std::optional<URLAction>& action)
{
    if (!action)
        return "nothing";
    if (const auto* share = std::get_if<URLAction::OpenShare>(&action->value()))
        return "share " + share->id;
    if (const auto* file = std::get_if<URLAction::OpenFile>(&action->value()))
        return "file " + file->url.toLocalFile().toStdString();
    // Nothing checks the alternative here: std::get throws if the action holds neither a share, a
    // file nor a login request, so another kind fails the test instead of passing as a login.
    return "login " + std::get<URLAction::VerifyLoginRequest>(action->value()).id.string;
}

TEST(URLAction, ReadsSharesFilesAndLoginRequestsAndNothingElse)
{
    const std::pair<const char*, const char*> cases[] = {
        { "vorlix://share?id=abc", "share abc" },
        { "vorlix://share/?id=abc", "nothing" },
        { "vorlix://share?id", "nothing" },
        { "vorlix://share?id=", "nothing" },
        { "vorlix://share", "nothing" },
        { "vorlix://share?ref=abc", "nothing" },
        { "vorlix://share?id=first&id=second", "share first" },
        { "vorlix://share?x=1&id=abc", "share abc" },
        { "vorlix://share?id=a%20b", "share a b" },
        { "vorlix://login-request/xyz", "login xyz" },
        { "vorlix://elsewhere?id=abc", "nothing" },
        { "vorlix:share?id=abc", "nothing" },
        { "https://vorlix.app/share/abc", "share abc" },
        { "http://www.vorlix.app/share/abc", "share abc" },
        { "https://elsewhere.example/share/abc", "nothing" },
        { "https://vorlix.app/share", "nothing" },
        { "https://vorlix.app/projects/abc", "nothing" },
        { "file:///tmp/Main.swift", "file /tmp/Main.swift" },
        { "file:///tmp/notes.txt", "file /tmp/notes.txt" },
        { "ftp://vorlix.app/share/abc", "nothing" },
        { "mailto:someone@example.com", "nothing" },
    };
    for (const auto& [text, expected] : cases) {
        // Adds the URL to a failure message, since the comparison itself shows just the two
        // descriptions.
        SCOPED_TRACE(text);
        EXPECT_EQ(describe(URLAction::make(QUrl(QString::fromUtf8(text)))), expected);
    }
}

TEST(OpenedURLChannel, ArgumentsNameURLsOfOurSchemesAndSwiftFilesOnly)
{
    // The unwanted arguments are mixed in among the wanted ones: an option and its value, a text
    // file, a foreign scheme, a share with a raw space and an empty string.
    const std::vector<std::string> arguments { "-platform", "offscreen", "vorlix://share?id=abc", "https://vorlix.app/share/x", "Main.swift",
        "/abs/Other.swift", "notes.txt", "javascript:alert(1)", "vorlix://share?id=a b", "" };
    const auto urls = OpenedURLChannel::urlsFromArguments(arguments, "/work/dir");
    std::vector<std::string> seen;
    for (const auto& url : urls)
        seen.push_back(url.toString().toStdString());
    // Comparing whole vectors also checks count and order. "Main.swift" is resolved against the
    // given folder, while "/abs/Other.swift" keeps its own path.
    EXPECT_EQ(seen, (std::vector<std::string> { "vorlix://share?id=abc", "https://vorlix.app/share/x", "file:///work/dir/Main.swift",
                        "file:///abs/Other.swift" }));
}

TEST(OpenedURLChannel, TheDesktopEntryClaimsTheSchemeAndSwiftFiles)
{
    // The path contains a space, so the entry is right only if it puts the program in quotes; "%u"
    // is where the desktop passes one URL.
    const std::string entry = OpenedURLChannel::desktopEntry("/home/a b/vorlix");
    EXPECT_NE(entry.find(R"(Exec="/home/a b/vorlix" %u)"), std::string::npos) << entry;
    EXPECT_NE(entry.find("MimeType=x-scheme-handler/vorlix;text/x-swift;"), std::string::npos) << entry;
}

TEST(ProjectStateManager, NewClassicProjectsTakeTheFirstFreeNumberedName)
{
    EXPECT_EQ(ProjectStateManager::uniqueProjectName("Main", {}), "Main");
    EXPECT_EQ(ProjectStateManager::uniqueProjectName("Main", { "Main" }), "Main 2");
    // The lowest gap is taken: 2 is used and 3 is free. Counting the three names and adding one
    // would give "Main 4", which exists.
    EXPECT_EQ(ProjectStateManager::uniqueProjectName("Main", { "Main", "Main 2", "Main 4" }), "Main 3");
    EXPECT_EQ(ProjectStateManager::uniqueProjectName("Main", { "main" }), "Main") << "names are compared exactly";
}

TEST(SwiftFileImport, ReadsRegularUTF8FilesUpToTheLimit)
{
    const auto folder = test::temporaryRoot();
    // The temporary stream is closed at the end of its statement, so the bytes are on disk before
    // the path is returned. Binary mode keeps newlines and sizes exact.
    const auto write = [&](const std::string& name, const std::string& bytes) {
        std::ofstream(folder / name, std::ios::binary) << bytes;
        return folder / name;
    };
    EXPECT_EQ(URLActionHandler::readSwiftFile(write("Main.swift", "print(\"hé\")\n")), "print(\"hé\")\n");
    EXPECT_EQ(URLActionHandler::readSwiftFile(write("Empty.swift", "")), "");
    // The bytes 0xFF and 0xFE can't occur in UTF-8, so this is refused as a whole and not read
    // with replacement characters.
    EXPECT_THROW(URLActionHandler::readSwiftFile(write("Bad.swift", "let x = \"\xff\xfe\"")), FileSystemError);
    EXPECT_THROW(URLActionHandler::readSwiftFile(folder / "Missing.swift"), FileSystemError);
    EXPECT_THROW(URLActionHandler::readSwiftFile(folder), FileSystemError) << "a folder is no file";
    // One byte over the limit; dropping its first character below gives exactly the limit, which
    // is still accepted.
    const std::string large(URLActionHandler::maximumSwiftFileSize + 1, 'a');
    EXPECT_THROW(URLActionHandler::readSwiftFile(write("Large.swift", large)), FileSystemError);
    EXPECT_EQ(URLActionHandler::readSwiftFile(write("Limit.swift", large.substr(1))).size(), URLActionHandler::maximumSwiftFileSize);
}

} // namespace
} // namespace vorlix::URLActionTests
