/*
 * Checks how AICoder shortens a conversation before a turn, calling trimHistory directly with no
 * turn running. The fake server's token counter decides how large each candidate history appears,
 * which steers the trim to a chosen cut. The results are read from four places: the returned
 * messages, the number of count requests, the record kept per project in the defaults, and the
 * analytics and log output. Counter, defaults and analytics live in the fixture and are shared by
 * all rows of a test, so each row has to reset or offset them.
 */
#include "AI/InApp/AICoder.h"

#include "AICoderTestSupport.h"
#include "Base/Logging/Logger.h"
#include "Base/Settings/UserDefaults.h"
#include "Support/AwaitTask.h"
#include "Support/FakeMessagesServer.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace vorlix;
using test::FakeMessagesServer;
using test::awaitTask;

namespace {

using test::RecordingAnalytics;

// The id is chosen by the caller because these tests recognise a cut by the id of the first
// message kept.
AIMessage textMessage(AIMessage::Role role, std::string id, std::string text)
{
    AIMessage m;
    m.id = std::move(id);
    m.role = role;
    m.content.push_back(AIMessage::ContentBlock::text(std::move(text)));
    return m;
}

// u0 a0 u1 a1 …: `prompts` user prompts, each answered.
std::vector<AIMessage> conversation(int prompts)
{
    // Gives two messages per prompt: six prompts make 12 messages, and the counter then sees 13
    // with the new message added.
    std::vector<AIMessage> history;
    for (int i = 0; i < prompts; ++i) {
        history.push_back(textMessage(AIMessage::Role::user, "u" + std::to_string(i), "prompt " + std::to_string(i)));
        history.push_back(textMessage(AIMessage::Role::assistant, "a" + std::to_string(i), "answer " + std::to_string(i)));
    }
    return history;
}

class AICoderTrimming : public ::testing::Test {
protected:
    // The members' initializers run before this body, so server, defaults and analytics already
    // exist when the coder is built from them.
    AICoderTrimming()
    {
        AICoderOptions options;
        options.defaults = defaults;
        coder = std::make_unique<AICoder>(analytics, AIProxySettings { QUrl(QString::fromStdString(server.baseURL())), "sk-trim" }, options);
    }

    FakeMessagesServer server;
    std::shared_ptr<UserDefaults> defaults = UserDefaults::makeInMemory();
    std::shared_ptr<RecordingAnalytics> analytics = std::make_shared<RecordingAnalytics>();
    std::unique_ptr<AICoder> coder;
};

} // namespace

TEST_F(AICoderTrimming, TheHistoryIsCutAtAUserPromptUntilItFits)
{
    // A counter by the number of messages counted (the new message included).
    using Counter = std::function<std::int64_t(std::size_t messages)>;
    struct Case {
        const char* name;
        int prompts;
        // The message id placed under project-1 before the call, standing for a cut made earlier;
        // empty means there is no record at all.
        std::optional<std::string> storedRecord;
        Counter count;
        std::string firstKept;
        // One count for the whole history plus one for each cut tried; zero when there are too few
        // prompts to bother counting.
        std::size_t countRequests;
        std::optional<std::string> record; // afterwards
        // Empty means that no event may be sent, which includes the row where the history is cut
        // but still does not fit.
        std::optional<std::pair<int, int>> tracked; // before, after
    };
    // The limit is inclusive: 90000 stays and 90001 is cut. Each trial keeps the later half of the
    // prompts. Eight prompts give counts over 17, 9, 5 and 3 messages, starting at u0, u4, u6 and
    // u7; a counter that accepts 5 or fewer therefore stops at u6 after three counts. With six
    // prompts the first trial starts at u3 and counts 7 messages. A record at u2 leaves six of
    // eight prompts, still enough for one count.
    const std::vector<Case> cases {
        { "five prompts are never counted", 5, {}, [](std::size_t) { return 1'000'000; }, "u0", 0, {}, {} },
        { "six prompts at the limit stay", 6, {}, [](std::size_t) { return 90000; }, "u0", 1, {}, {} },
        { "six prompts one over: the first trial starts at the fourth prompt", 6, {},
            [](std::size_t n) { return n == 13 ? 90001 : 50000; }, "u3", 2, "u3", std::pair { 90001, 50000 } },
        { "eight prompts halve 4, 2, 1 and stay over: cut, but nothing recorded", 8, {}, [](std::size_t) { return 100000; }, "u7", 4, {}, {} },
        { "eight prompts fit after the second cut", 8, {}, [](std::size_t n) { return n > 5 ? 95000 : 80000; }, "u6", 3, "u6",
            std::pair { 95000, 80000 } },
        { "a recorded message drops what came before it, before counting", 8, "u2", [](std::size_t) { return 1000; }, "u2", 1, "u2", {} },
        { "a recorded message that is gone changes nothing", 6, "gone", [](std::size_t) { return 1000; }, "u0", 1, "gone", {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A successful cut writes a record, which would otherwise shorten the next row's history
        // before it is counted.
        defaults->remove(AICoder::trimRecordKey);
        // The second project is there to show that writing project-1's entry keeps the rest of the
        // dictionary.
        if (c.storedRecord)
            defaults->set(AICoder::trimRecordKey, UserDefaults::Dictionary { { "project-1", UserDefaults::Value(*c.storedRecord) }, { "other", "x" } });
        analytics->events.clear();
        // The counter copies the row's function instead of referring to the row, since the server
        // holds on to it after this statement.
        server.setTokenCounter([count = c.count](const JSON& body) { return std::optional<std::int64_t>(count(body["messages"].size())); });
        const std::size_t countsBefore = server.countRequests().size();
        Logger::Capture capture;

        const auto history = conversation(c.prompts);
        const auto trimmed = awaitTask(coder->trimHistory(history, textMessage(AIMessage::Role::user, "new", "next"), AIInstructions { "", "" },
            AIModel::SonnetVersion::v4_6, "project-1"));

        ASSERT_FALSE(trimmed.empty());
        EXPECT_EQ(trimmed.front().id, c.firstKept);
        // Trimming takes messages only from the front, and the new message is counted but not
        // returned.
        EXPECT_EQ(trimmed.back().id, history.back().id);
        EXPECT_EQ(server.countRequests().size() - countsBefore, c.countRequests);
        const auto record = defaults->dictionary(AICoder::trimRecordKey);
        // The default iterator is just a filler for when there is no dictionary; the next
        // expression tests record first and so does not compare it.
        const auto entry = record ? record->find("project-1") : UserDefaults::Dictionary::const_iterator {};
        const std::optional<std::string> recorded
            = record && entry != record->end() && entry->second.ifString() ? std::optional(*entry->second.ifString()) : std::nullopt;
        EXPECT_EQ(recorded, c.record);
        if (c.storedRecord) {
            EXPECT_EQ(record->at("other"), UserDefaults::Value("x")) << "other projects' records stay";
        }
        if (c.tracked) {
            // One event per trim, however many cuts were tried: it reports the first count and the
            // count that fitted, such as 95000 and 80000.
            ASSERT_EQ(analytics->events.size(), 1u);
            EXPECT_EQ(analytics->events[0].name, "Trimmed history for context window");
            EXPECT_EQ(analytics->events[0].properties,
                (JSON { { "tokenCountBefore", c.tracked->first }, { "tokenCountAfter", c.tracked->second } }));
            EXPECT_TRUE(capture.contains(
                "Trimmed history to fit within token limits. Before: " + std::to_string(c.tracked->first) + ", After: " + std::to_string(c.tracked->second)));
        } else {
            EXPECT_TRUE(analytics->events.empty());
        }
    }
}

// Uses the model whose turn requests do carry a beta header, so its absence here says something
// about counting and not about the model.
TEST_F(AICoderTrimming, ATokenCountAsksWithoutBetaFeaturesOrMarkers)
{
    const auto history = conversation(6);
    // Far below the limit, so one count is enough and the history comes back whole.
    server.setTokenCounter([](const JSON&) { return std::optional<std::int64_t>(12); });
    const auto kept = awaitTask(coder->trimHistory(history, textMessage(AIMessage::Role::user, "new", "next"), AIInstructions { "", "" },
        AIModel::SonnetVersion::v3_7, "project-1"));
    EXPECT_EQ(kept.size(), history.size());
    ASSERT_EQ(server.countRequests().size(), 1u);
    const JSON body = server.countRequests()[0];
    EXPECT_EQ(body["model"], "claude-3-7-sonnet-latest");
    // The marker on the system block stays; only the messages are sent without markers.
    EXPECT_EQ(body["system"][0]["cache_control"], (JSON { { "type", "ephemeral" } }));
    EXPECT_EQ(body["tools"].size(), 6u);
    EXPECT_EQ(body["messages"].size(), history.size() + 1) << "the history and the new message";
    EXPECT_EQ(body["messages"].dump().find("cache_control"), std::string::npos);
    for (const char* absent : { "max_tokens", "thinking", "output_config", "stream" })
        EXPECT_FALSE(body.contains(absent)) << absent;
    const auto& request = server.http().requests().back();
    EXPECT_EQ(request.path, "/v1/messages/count_tokens");
    EXPECT_FALSE(request.header("anthropic-beta").has_value());
}

// When the server cannot count, the trim goes on with the coder's own estimate for both the
// decision and the reported numbers.
TEST_F(AICoderTrimming, AFailedCountFallsBackToTheEstimate)
{
    server.setTokenCounter([](const JSON&) { return std::nullopt; });
    // Six long prompts: their estimate is over the limit, so the trim cuts by estimates.
    std::vector<AIMessage> history;
    // The six prompts hold 240,000 characters in all, while the short answers hardly matter to the
    // estimate.
    for (int i = 0; i < 6; ++i) {
        history.push_back(textMessage(AIMessage::Role::user, "u" + std::to_string(i), std::string(40000, 'x')));
        history.push_back(textMessage(AIMessage::Role::assistant, "a" + std::to_string(i), "answer"));
    }
    const AIMessage next = textMessage(AIMessage::Role::user, "new", "next");
    std::vector<AIMessage> counted = history;
    counted.push_back(next);
    const std::int64_t before = AICoder::estimateTokens(counted);
    // States the precondition: if the estimate or the limit changes so that this history fits, the
    // test fails here and not in a confusing later check.
    ASSERT_GT(before, AICoder::tokenLimit);
    Logger::Capture capture;

    const auto kept = awaitTask(coder->trimHistory(history, next, AIInstructions { "", "" }, AIModel::OpusVersion::v4_7, "project-1"));

    EXPECT_TRUE(capture.contains("Failed to count tokens via API, falling back to estimation: "));
    ASSERT_LT(kept.size(), history.size());
    ASSERT_EQ(analytics->events.size(), 1u);
    // The expected figure is worked out from what was really kept plus the new message, so the
    // test does not fix where the cut falls.
    std::vector<AIMessage> after = kept;
    after.push_back(next);
    EXPECT_EQ(analytics->events[0].properties,
        (JSON { { "tokenCountBefore", before }, { "tokenCountAfter", AICoder::estimateTokens(after) } }));
}
