#include "AI/ClaudeCode/ClaudeTranscripts.h"
#include "Base/Core/Date.h"
#include "Support/Files.h"
#include "Support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vorlix {
namespace {

TEST(ClaudeTranscripts, ClaudeFolderNameKeepsOnlyASCIILettersAndDigits)
{
    const struct {
        const char* path;
        const char* name;
    } cases[] = {
        { "/Users/me/Library/Vorlix/Projects/p-1", "-Users-me-Library-Vorlix-Projects-p-1" },
        { "/Users/me/Library/Vorlix/Projects/A B.c", "-Users-me-Library-Vorlix-Projects-A-B-c" },
        { "/home/u/.local/share/Vorlix/Projects/x_y", "-home-u--local-share-Vorlix-Projects-x-y" },
        { "/tmp/caf\u00e9/p", "-tmp-caf--p" },
        { "/tmp/\u00e9t\u00e9", "-tmp--t-" },
        // As Claude Code counts: a combining accent on its own, two for a character beyond
        // the Basic Multilingual Plane.
        { "/tmp/cafe\u0301", "-tmp-cafe-" },
        { "/tmp/\U0001F600x", "-tmp---x" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(ClaudeTranscripts::projectFolderName(c.path), c.name) << c.path;

    // Past 200 characters the name is cut and a hash of the whole path tells it apart; the
    // expected names are those the Claude Code program chose for these working directories.
    const std::string deep = "/tmp/faults-cc/work/" + std::string(60, 'a') + "/" + std::string(60, 'b') + "/" + std::string(60, 'c') + "/"
        + std::string(60, 'd');
    const std::string atLimit = "/tmp/faults-cc/work/x200/" + std::string(175, 'e');
    const std::string overLimit = "/tmp/faults-cc/work/x201/" + std::string(176, 'e');
    const std::string accented = "/tmp/faults-cc/work/caf\u00e9 \U0001F600/" + std::string(190, 'f');
    const struct {
        std::string path;
        std::string name;
    } longCases[] = {
        { atLimit, "-tmp-faults-cc-work-x200-" + std::string(175, 'e') },
        { overLimit, "-tmp-faults-cc-work-x201-" + std::string(175, 'e') + "-aq9ovk" },
        { deep,
            "-tmp-faults-cc-work-" + std::string(60, 'a') + "-" + std::string(60, 'b') + "-" + std::string(58, 'c') + "-nei20l" },
        { accented, "-tmp-faults-cc-work-caf-----" + std::string(172, 'f') + "-pkopu7" },
    };
    for (const auto& c : longCases)
        EXPECT_EQ(ClaudeTranscripts::projectFolderName(c.path), c.name) << c.path;
}

TEST(ClaudeTranscripts, TimestampsParseWithOrWithoutFractions)
{
    const struct {
        const char* record;
        std::optional<Date> date;
    } cases[] = {
        { R"({"timestamp":"2025-01-31T09:15:00.123Z"})", Date::parseISO8601("2025-01-31T09:15:00.123Z", Date::FractionalSeconds::With) },
        { R"({"timestamp":"2025-01-31T09:15:00Z"})", Date::parseISO8601("2025-01-31T09:15:00Z", Date::FractionalSeconds::Without) },
        { R"({"timestamp":"2025-01-31 09:15:00"})", std::nullopt },
        { R"({"timestamp":12})", std::nullopt },
        { R"({"type":"user"})", std::nullopt },
        { R"(["2025-01-31T09:15:00Z"])", std::nullopt },
        { "not json", std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(ClaudeTranscripts::transcriptTimestamp(c.record), c.date) << c.record;
    EXPECT_TRUE(cases[0].date && cases[1].date);
}

TEST(ClaudeTranscripts, SkipsTranscriptsThatAreNotTheConversationsOwn)
{
    const struct {
        const char* name;
        std::vector<std::string> records;
        bool skipped;
    } cases[] = {
        { "own records", { R"({"type":"user","sessionId":"s1"})", R"({"type":"assistant","sessionId":"s1"})" }, false },
        { "a queued prompt", { R"({"type":"queue-operation","operation":"enqueue","content":"next"})" }, true },
        { "a dequeue", { R"({"type":"queue-operation","operation":"dequeue","content":"next"})" }, false },
        { "an enqueue without text", { R"({"type":"queue-operation","operation":"enqueue","content":3})" }, false },
        { "another session's user record", { R"({"type":"user","sessionId":"s2"})" }, true },
        { "another session's assistant record", { R"({"type":"assistant","sessionId":"s2"})" }, true },
        { "another session's summary", { R"({"type":"summary","sessionId":"s2"})" }, false },
        { "records that are not objects", { "[1]", "garbage", R"("user")" }, false },
        { "an enqueue without content", { R"({"type":"queue-operation","operation":"enqueue"})" }, false },
        { "an enqueue with empty content", { R"({"type":"queue-operation","operation":"enqueue","content":""})" }, true },
        { "a queued prompt as the last record",
            { R"({"type":"user","sessionId":"s1"})", "garbage", R"({"type":"queue-operation","operation":"enqueue","content":"x"})" }, true },
        { "a user record without a session", { R"({"type":"user"})", R"({"type":"user","sessionId":7})" }, false },
        { "a JSON array holding a foreign record", { R"([{"type":"user","sessionId":"s2"}])" }, false },
        { "no records", {}, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(ClaudeTranscripts::shouldSkipTranscript("s1", c.records), c.skipped) << c.name;
}


TEST(ClaudeTranscripts, ARestoredConversationIsListedByItsFileAndReplacesOnlyWhenAsked)
{
    const auto root = test::temporaryRoot();
    const ClaudeTranscripts transcripts(root / "ClaudeConfig", root / "Projects" / "p1");
    const auto folder = *transcripts.folder();
    EXPECT_TRUE(transcripts.storedConversationIDs().empty());

    using Existing = AgentConnection::StoredTranscripts::Existing;
    const std::string first = R"({"type":"user","sessionId":"s1","timestamp":"2025-01-31T09:15:00Z"})" "\n";
    EXPECT_TRUE(transcripts.restoreConversation("s1", first, "Name", Date {}, Existing::replaced));
    EXPECT_EQ(test::readFile(folder / "s1.jsonl"), first);
    EXPECT_TRUE(transcripts.restoreConversation("s1", "other\n", "Name", Date {}, Existing::kept));
    EXPECT_EQ(test::readFile(folder / "s1.jsonl"), first);
    EXPECT_TRUE(transcripts.restoreConversation("s1", "newer\n", "Name", Date {}, Existing::replaced));
    EXPECT_EQ(test::readFile(folder / "s1.jsonl"), "newer\n");
    // An identifier that is no single file name names no file of the agent's.
    for (const auto* id : { "", "..", "a/b" })
        EXPECT_FALSE(transcripts.restoreConversation(id, first, "Name", Date {}, Existing::replaced)) << id;

    // Only regular "<id>.jsonl" files count; the list leaves out another session's file.
    test::writeFile(folder / "s2.jsonl", R"({"type":"user","sessionId":"elsewhere"})" "\n");
    test::writeFile(folder / "notes.txt", "x");
    std::filesystem::create_directories(folder / "dir.jsonl");
    EXPECT_EQ(transcripts.storedConversationIDs(), (std::set<std::string> { "s1", "s2" }));
    test::writeFile(folder / "s1.jsonl", first);
    const auto listed = transcripts.projectConversations();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].conversationID, "s1");
    EXPECT_EQ(listed[0].createdAt, Date::parseISO8601("2025-01-31T09:15:00Z", Date::FractionalSeconds::Without));
    EXPECT_EQ(listed[0].lastMessageAt, listed[0].createdAt);
    EXPECT_EQ(ClaudeTranscripts::restoreFolders(root / "ClaudeConfig"), (std::vector<std::filesystem::path> { folder }));
}

} // namespace
} // namespace vorlix
