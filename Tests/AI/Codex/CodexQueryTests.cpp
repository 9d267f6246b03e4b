/*
 * Checks the text handling around conversation titles: what goes into the prompt, how an answer
 * becomes a title, which server lines count as events of the asking thread, and the notification
 * that carries the new name. The tests pass literal input to free functions and compare what comes
 * back, so they share no state and can run in any order.
 */
#include "AI/Codex/CodexQuery.h"
#include "Base/JSON/CodingPath.h"

#include <gtest/gtest.h>

using namespace vorlix;
using namespace vorlix::CodexQuery;

namespace {

TEST(CodexQuery, TitleTexts)
{
    // A part that opens with the reminder tag after leading blanks is dropped whole, even without
    // a closing tag as in the next check. When nothing remains there is no title text at all.
    EXPECT_FALSE(titleText({ ContentPart::text("  <system-reminder>x</system-reminder>") }));
    EXPECT_EQ(titleText({ ContentPart::text(" <system-reminder>x"), ContentPart::text("Add dark-mode support") }), "Add dark-mode support");
    // Texts are joined without a separator, so the blank in "a bc" comes from the first part
    // itself, and the tool result adds nothing.
    EXPECT_EQ(titleText({ ContentPart::text("a "), ContentPart::text("b"), ContentPart::text("c"),
                  ContentPart::ToolResult { "t", "ignored", false } }),
        "a bc");
    const std::string prompt = titlePrompt(std::string(2500, 'x'));
    // Including the label in the suffix pins the count: with 2001 characters kept, the label would
    // sit one place too early and the match would fail.
    EXPECT_TRUE(prompt.ends_with("User prompt:\n" + std::string(2000, 'x')));
}

TEST(CodexQuery, TitlesFromAnswers)
{
    // Quotes come off before end punctuation, so a full stop outside the closing quote leaves that
    // quote behind. A title of 36 characters passes whole. In the 34-letter case the blanks
    // collapse to one, making 40 characters, and the cut falls at that blank, which is not kept
    // before the ellipsis. A JSON title that is not a string falls back to the plain text.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        { R"({"title": "Add dark-mode support"})", "Add dark-mode support" },
        { "\u201CAdd dark-mode support.\u201D", "Add dark-mode support" },
        { "\u201CAdd dark-mode support\u201D.", "Add dark-mode support\u201D" },
        { "Troubleshoot login bug!!!", "Troubleshoot login bug" },
        { "\r\n  \r\nTitle: Locate foo_bar\nsecond line", "Locate foo_bar" },
        { "Titles of the week", "Titles of the week" },
        { "Fix   the\tbuild", "Fix the build" },
        { std::string(36, 'a'), std::string(36, 'a') },
        { std::string(34, 'a') + "  bcdef", std::string(34, 'a') + "…" },
        { "  \n ", std::nullopt },
        { R"({"title": 5})", "{\"title\": 5}" },
    };
    for (const auto& [answer, title] : cases)
        EXPECT_EQ(titleFromAnswer(answer), title) << answer;
}

TEST(CodexQuery, AnswerEventsOfOneThread)
{
    using Kind = AnswerEvent::Kind;
    // No value means the line is to be skipped: another thread's item, an item that is not an
    // agent message, a plain response, or text that does not parse.
    const std::pair<const char*, std::optional<Kind>> cases[] = {
        { R"({"method":"item/agentMessage/delta","params":{"threadId":"t","delta":"a"}})", Kind::append },
        { R"({"method":"item/completed","params":{"threadId":"t","item":{"type":"agentMessage","text":"x"}}})", Kind::replace },
        { R"({"method":"item/completed","params":{"threadId":"other","item":{"type":"agentMessage","text":"x"}}})", std::nullopt },
        { R"({"method":"item/completed","params":{"threadId":"t","item":{"type":"reasoning"}}})", std::nullopt },
        { R"({"method":"turn/completed","params":{"threadId":"t","turn":{"status":"completed"}}})", Kind::turnCompleted },
        // Any other end still ends the exchange, without an answer.
        { R"({"method":"turn/completed","params":{"threadId":"t","turn":{"status":"interrupted"}}})", Kind::turnEnded },
        { R"({"method":"turn/completed","params":{"threadId":"t","turn":{"status":"failed"}}})", Kind::turnEnded },
        { R"({"id":3,"result":{}})", std::nullopt },
        { "not json", std::nullopt },
    };
    for (const auto& [line, kind] : cases) {
        const auto event = answerEvent(line, "t");
        EXPECT_EQ(event ? std::optional(event->kind) : std::nullopt, kind) << line;
    }
}

TEST(CodexQuery, TitleUpdateLine)
{
    const auto line = titleUpdateLine("t-1", "Locate foo_bar");
    // Unlike the request lines, this one carries no line feed.
    EXPECT_FALSE(line.ends_with('\n'));
    EXPECT_EQ(JSON::parse(line),
        JSON::parse(R"({"jsonrpc":"2.0","method":"thread/name/updated","params":{"threadId":"t-1","threadName":"Locate foo_bar"}})"));
}

} // namespace
