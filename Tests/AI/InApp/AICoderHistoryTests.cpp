#include "AI/InApp/AICoder.h"

#include "AI/InApp/Tools/CodeEditTool.h"
#include "AI/InApp/Tools/CodeGrepTool.h"
#include "AI/InApp/Tools/CodeReadTool.h"
#include "AI/InApp/CodingSystemPrompt.h"
#include "AI/InApp/Tools/SetIconTool.h"
#include "AI/InApp/Tools/SetNameTool.h"
#include "Base/Logging/Logger.h"
#include "Base/Text/Text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vorlix;

namespace {

using Block = AIMessage::ContentBlock;

AIMessage message(AIMessage::Role role, std::vector<Block> content, std::string id = "m")
{
    AIMessage m;
    m.id = std::move(id);
    m.role = role;
    m.content = std::move(content);
    return m;
}

AIMessage user(std::vector<Block> content, std::string id = "u")
{
    return message(AIMessage::Role::user, std::move(content), std::move(id));
}

AIMessage assistant(std::vector<Block> content, std::string id = "a")
{
    return message(AIMessage::Role::assistant, std::move(content), std::move(id));
}

Block text(std::string t)
{
    return Block::text(std::move(t));
}
Block use(std::string id, std::string name = "edit")
{
    return AIToolUseBlock { std::move(id), std::move(name), JSON::object(), {}, {} };
}
Block result(std::string id, std::string name = "edit")
{
    return AIToolResultBlock { std::move(id), std::move(name), "ok", false };
}
Block thinking(std::string signature)
{
    return AIThinkingBlock { std::move(signature), "hmm", {}, {} };
}
Block redacted()
{
    return AIRedactedThinkingBlock { "opaque", {}, {} };
}

// One letter per block, so a table can say what is left: t text, b blank text, u tool use,
// r tool result, s signed thinking, n unsigned thinking, x redacted thinking, i image.
std::string shape(const AIMessage& m)
{
    std::string out = m.role == AIMessage::Role::user ? "U:" : "A:";
    for (const Block& block : m.content) {
        out += std::visit(
            [](const auto& b) -> char {
                using B = std::decay_t<decltype(b)>;
                if constexpr (std::is_same_v<B, AITextBlock>)
                    return trimmed(b.text).empty() ? 'b' : 't';
                else if constexpr (std::is_same_v<B, AIToolUseBlock>)
                    return 'u';
                else if constexpr (std::is_same_v<B, AIToolResultBlock>)
                    return 'r';
                else if constexpr (std::is_same_v<B, AIThinkingBlock>)
                    return b.signature.empty() ? 'n' : 's';
                else if constexpr (std::is_same_v<B, AIRedactedThinkingBlock>)
                    return 'x';
                else
                    return 'i';
            },
            block.value);
    }
    return out;
}

std::vector<std::string> shapes(const std::vector<AIMessage>& history)
{
    std::vector<std::string> out;
    for (const auto& m : history)
        out.push_back(shape(m));
    return out;
}

} // namespace

TEST(AICoderHistory, SanitisingDropsWhatTheAPIWouldRefuse)
{
    struct Case {
        const char* name;
        std::vector<AIMessage> history;
        std::vector<std::string> expected;
        std::vector<std::string> logged;
    };
    const Block image = Block::image(AIImageBlock::Source::Base64::MediaType::png, "AAAA");
    const std::vector<Case> cases {
        { "empty", {}, {}, {} },
        { "a whole exchange is kept",
            { user({ text("hi") }), assistant({ thinking("sig"), text("ok"), use("1") }), user({ result("1") }), assistant({ text("done") }) },
            { "U:t", "A:stu", "U:r", "A:t" }, {} },
        { "blank text and unsigned thinking go before the last message, redacted thinking stays",
            { user({ text("hi"), text("  ") }), assistant({ thinking(""), redacted(), text("\n") }), user({ text("  "), thinking("") }) },
            { "U:t", "A:x", "U:b" }, {} },
        { "a tool use without a result in the next message goes",
            { user({ text("hi") }), assistant({ text("ok"), use("1"), use("2") }), user({ result("2") }) }, { "U:t", "A:tu", "U:r" },
            { "Filtering out tool use edit:1 without a corresponding result from history." } },
        { "tool results in the first message go, and the message with them",
            { user({ result("9", "read") }), assistant({ text("ok") }), user({ text("next"), image }) }, { "A:t", "U:ti" },
            { "Filtering out tool result read:9 without a corresponding use from history." } },
        { "a tool use in the last message always goes",
            { user({ text("hi") }), assistant({ text("ok"), use("3"), thinking("") }) }, { "U:t", "A:t" },
            { "Filtering out tool use edit:3 without a corresponding result from history." } },
        { "a single message is first and last", { user({ result("5"), text(" ") }) }, { "U:b" },
            { "Filtering out tool result edit:5 without a corresponding use from history." } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Logger::Capture capture;
        auto history = c.history;
        AICoder::sanitizeHistory(history);
        EXPECT_EQ(shapes(history), c.expected);
        std::vector<std::string> logged;
        for (const auto& record : capture.records())
            if (record.level == Logger::Level::Error)
                logged.push_back(record.message);
        EXPECT_EQ(logged, c.logged);
    }
}

TEST(AICoderHistory, TheEmptyCodeReminderGoesOnlyOnAUserPrompt)
{
    const std::string reminder = "<system-reminder>Warning: the code is empty.</system-reminder>";
    struct Case {
        const char* name;
        AIMessage message;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases {
        { "a prompt", user({ text("make it blue") }), { "U:tt" } },
        { "two spaces", user({ text("  ") }), { "U:bt" } },
        { "an image", user({ Block::image(AIImageBlock::Source::Base64::MediaType::jpeg, "AAAA") }), { "U:it" } },
        { "empty content", user({}), { "U:" } },
        { "tool results only", user({ result("1") }), { "U:r" } },
        { "an assistant message", assistant({ text("hi") }), { "A:t" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AIMessage m = c.message;
        AICoder::appendEmptyCodeReminder(m);
        EXPECT_EQ(shapes({ m }), c.expected);
        if (m.content.size() > c.message.content.size()) {
            const auto& added = std::get<AITextBlock>(m.content.back().value);
            EXPECT_EQ(added.text, reminder);
            EXPECT_FALSE(added.startTime || added.stopTime);
        }
    }
    EXPECT_FALSE([&] {
        AIMessage m = user({ text("  ") });
        AICoder::appendEmptyCodeReminder(m);
        return m.isBlankUserMessage();
    }()) << "with the reminder a blank message is no longer blank";
}

TEST(AICoderHistory, TheSystemPromptAddsTheInstructionsThatAreGiven)
{
    const std::string adhere = "\n\nUser instructions are shown below. Be sure to adhere to these instructions. IMPORTANT: These "
                               "instructions OVERRIDE any default behavior and you MUST follow them exactly as written.";
    const std::string global = "\n\nContents of global instructions (applies to all projects):\n\n";
    const std::string project = "\n\nContents of project instructions (applies to this project only):\n\n";
    struct Case {
        const char* name;
        AIInstructions instructions;
        std::string suffix;
    };
    const std::vector<Case> cases {
        { "none", { "", "" }, "" },
        { "global only", { "Use tabs", "" }, adhere + global + "Use tabs" },
        { "project only", { "", "Blue theme" }, adhere + project + "Blue theme" },
        { "both", { "Use tabs", "Blue theme" }, adhere + global + "Use tabs" + project + "Blue theme" },
        { "whitespace counts", { " ", "" }, adhere + global + " " },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AICoder::makeSystemPrompt(c.instructions), codingSystemPrompt() + c.suffix);
    }
}

TEST(AICoderHistory, TheEstimateCountsCharactersOverTwo)
{
    std::int64_t fixed = static_cast<std::int64_t>(graphemeCount(codingSystemPrompt()));
    for (const std::string& d : { CodeEditTool().description(), CodeReadTool().description(), CodeGrepTool().description(),
             SetIconTool().description(), SetNameTool().description() })
        fixed += static_cast<std::int64_t>(graphemeCount(d));

    struct Case {
        const char* name;
        std::vector<AIMessage> messages;
        std::int64_t added; // before halving
    };
    const std::vector<Case> cases {
        { "nothing", {}, 0 },
        { "text counts characters, not bytes", { user({ text("héllo 👋🏽") }) }, 7 },
        { "tool use and result", { assistant({ use("1") }), user({ result("1") }) }, 200 + 2 + 100 },
        { "a base64 image counts its data twice", { user({ Block::image(AIImageBlock::Source::Base64::MediaType::png, std::string(1000, 'A')) }) }, 2000 },
        { "a URL image counts 100", { user({ AIImageBlock { AIImageBlock::Source::URL { std::string(500, 'u') } } }) }, 100 },
        { "thinking and redacted thinking", { assistant({ thinking("sig"), redacted() }) }, 3 + 6 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AICoder::estimateTokens(c.messages), (fixed + c.added) / 2);
    }
}
