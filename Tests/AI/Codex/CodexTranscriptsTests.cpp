/*
 * Checks where a Codex session transcript is filed beneath a configuration folder and how the
 * index file beside it grows. The first test calls the static helpers, which derive a path from
 * the transcript text and append an index entry. The second restores sessions through an object
 * bound to a temporary folder, and its steps build on the files that earlier steps left, so their
 * order matters.
 */
#include "AI/Codex/CodexTranscripts.h"
#include "Base/Core/Date.h"
#include "Support/Files.h"
#include "Support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vorlix {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::writeFile;

TEST(CodexTranscripts, PlacesOnlyTranscriptsOfTheirOwnSession)
{
    const fs::path codex = "/codex";
    struct Case {
        std::string transcript;
        std::optional<fs::path> target;
    };
    // A path results only when the record is a session_meta one, its id equals the requested "ID"
    // and its timestamp parses. The date gives the folders 2025/03/04, and the time enters the
    // file name with hyphens, 05-06-07. The accepted row has no final newline, so an unterminated
    // first line still counts.
    const std::vector<Case> cases {
        { R"({"type":"session_meta","payload":{"id":"ID","timestamp":"2025-03-04T05:06:07Z"}})",
            codex / "sessions/2025/03/04/rollout-2025-03-04T05-06-07-ID.jsonl" },
        { R"({"type":"session_meta","payload":{"id":"OTHER","timestamp":"2025-03-04T05:06:07Z"}})" "\n", std::nullopt },
        { R"({"type":"session_meta","payload":{"id":"ID","timestamp":"yesterday"}})" "\n", std::nullopt },
        { R"({"type":"event","payload":{"id":"ID","timestamp":"2025-03-04T05:06:07Z"}})" "\n", std::nullopt },
        { "not json\n{}", std::nullopt },
        { "", std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(CodexTranscripts::rolloutURL(codex, "ID", c.transcript), c.target) << c.transcript;

    auto folder = test::temporaryRoot() / "codex";
    fs::create_directories(folder);
    // The old entry has no final newline. The append has to add one first, or two JSON records
    // would share a line.
    writeFile(folder / "session_index.jsonl", R"({"id":"old"})");
    // A default Date is written as 2001-01-01T00:00:00.000Z, which keeps the expected text
    // independent of the clock.
    CodexTranscripts::appendSessionIndexEntry(folder, "new", "Name", Date {});
    EXPECT_EQ(readFile(folder / "session_index.jsonl"),
        R"({"id":"old"})" "\n" R"({"id":"new","thread_name":"Name","updated_at":"2001-01-01T00:00:00.000Z"})" "\n");
}

TEST(CodexTranscripts, ARestoredSessionIsFiledByItsStartAndIndexedOnce)
{
    const auto config = test::temporaryRoot() / "CodexConfig";
    const CodexTranscripts transcripts(config);
    using Existing = AgentConnection::StoredTranscripts::Existing;
    const std::string session = R"({"type":"session_meta","payload":{"id":"cx","timestamp":"2025-03-04T05:06:07Z"}})" "\n";
    const Date updated = *Date::parseISO8601("2025-03-04T06:00:00Z", Date::FractionalSeconds::Without);
    EXPECT_TRUE(transcripts.restoreConversation("cx", session, "Codex one", updated, Existing::replaced));
    const auto rollout = config / "sessions/2025/03/04/rollout-2025-03-04T05-06-07-cx.jsonl";
    EXPECT_EQ(readFile(rollout), session);
    const std::string index = R"({"id":"cx","thread_name":"Codex one","updated_at":"2025-03-04T06:00:00.000Z"})" "\n";
    EXPECT_EQ(readFile(config / "session_index.jsonl"), index);
    EXPECT_EQ(transcripts.transcriptFile("cx"), rollout);
    EXPECT_EQ(transcripts.storedConversationIDs(), (std::set<std::string> { "cx" }));

    // Again, kept: neither the file nor the index changes.
    EXPECT_TRUE(transcripts.restoreConversation("cx", session + "more\n", "Renamed", updated, Existing::kept));
    // The call reports success although it dropped both the longer transcript and the new name.
    EXPECT_EQ(readFile(rollout), session);
    EXPECT_EQ(readFile(config / "session_index.jsonl"), index);
    // Kept too where the agent filed the session under another start (its own clock's day and
    // time): no second file of it is made.
    const std::string other = R"({"type":"session_meta","payload":{"id":"cy","timestamp":"2025-03-04T23:30:00Z"}})" "\n";
    // The start 23:30 on March 4 would give a path under 03/04, so the existing file can only be
    // found by its session id, not by the derived path.
    const auto filed = config / "sessions/2025/03/05/rollout-2025-03-05T00-30-00-cy.jsonl";
    writeFile(filed, other + "the agent's own line\n");
    EXPECT_TRUE(transcripts.restoreConversation("cy", other, "Codex two", updated, Existing::kept));
    EXPECT_FALSE(fs::exists(config / "sessions/2025/03/04/rollout-2025-03-04T23-30-00-cy.jsonl"));
    EXPECT_EQ(readFile(filed), other + "the agent's own line\n");
    // A kept session adds no index entry, even though "cy" had none before.
    EXPECT_EQ(readFile(config / "session_index.jsonl"), index);
    // A transcript of another session is not filed under this one.
    EXPECT_FALSE(transcripts.restoreConversation("other", session, "Name", updated, Existing::replaced));
    // Without a configuration folder there is nowhere to write, and the restore reports false.
    EXPECT_FALSE(CodexTranscripts(std::nullopt).restoreConversation("cx", session, "Name", updated, Existing::replaced));

    const auto folders = CodexTranscripts::restoreFolders(config);
    // Only membership is checked, so the order of the folders and further entries are left open.
    for (const auto& folder : { config, config / "sessions", config / "sessions/2025/03/04" })
        EXPECT_NE(std::find(folders.begin(), folders.end(), folder), folders.end()) << folder;
}

} // namespace
} // namespace vorlix
