/*
 * Exercises the calls that ask about, charge, refund and report message credits. Request bodies
 * are put together from shared JSON pieces, which must match the values that appInfo() and the
 * lambdas pass in. Answers with usage reuse freeUsageJSON and are checked through the summary
 * text, so decoding and the credit arithmetic are covered together. The second test lists answers
 * that lack something the call has to return.
 */
#include "Service/Endpoints/MessageCreditEndpoints.h"

#include "EndpointsIntegrationHarness.h"

namespace vorlix::endpointsCreditsIntegrationTests {

using namespace vorlix;
using namespace vorlix::test;

namespace {

// Leaves 1500 - 1000 = 500 mills for the day and 12500 - 10000 = 2500 for the month. The daily
// amount is the smaller one and therefore the one the summary names.
constexpr const char* freeUsageJSON = R"({"usage_type":"free",
    "free_daily_credits":{"total_amount":1500,"used_amount":1000,"resets_at":"2025-01-02T00:00:00Z"},
    "free_monthly_credits":{"total_amount":12500,"used_amount":10000,"resets_at":"2025-02-01T00:00:00Z"}})";

// Positional: id, build, version, platform. It has to agree with appJSON in the test below.
AppInfo appInfo()
{
    return AppInfo { "app.vorlix.vorlix", "42", "1.4.2", Platform::macOS };
}

} // namespace

// The usage call reads its object at the top level of the answer, whereas charge and refund find
// it under "usage"; both forms must lead to the same text.
TEST_F(EndpointsIntegration, CreditCallsSendAndReadTheirRecords)
{
    const std::string appJSON = R"({"id":"app.vorlix.vorlix","build":"42","version":"1.4.2","platform":"macOS"})";
    // Matches AIUsage { 10, 20, 0, 5 }: input, output, cache creation, cache read. The zero is
    // sent too, not left out.
    const std::string usageJSON = R"({"input_tokens":10,"output_tokens":20,"cache_creation_input_tokens":0,"cache_read_input_tokens":5})";
    // 125 mills make one credit, so the 500 left for the day read as 4. The locale is fixed to
    // keep the text independent of the machine.
    auto expectFreeUsage = [](const MessageUsage& usage) { EXPECT_EQ(usage.remainingCreditsText("en_US"), "4 free daily credits left"); };
    run({
        { "can send",
            [](const Clients& c) -> Task<> {
                const AppInfo app = appInfo();
                EXPECT_TRUE(co_await canSendMessage(c.authenticated(), false, 1, app));
            },
            "POST", "messages/can-send", R"({"is_subscribed":false,"amount":1,"app":)" + appJSON + "}",
            HttpResponse::json(200, R"({"can_send":true})") },
        { "charge",
            [=](const Clients& c) -> Task<> {
                // Four numbers without names; swapping two of them would still compile and show
                // only as a different body.
                const AIUsage usage { 10, 20, 0, 5 };
                const AppInfo app = appInfo();
                expectFreeUsage(
                    co_await attemptSendMessage(c.authenticated(), true, 1, app, usage, MessageID::verbatim("M-1"), AIModel::Family::opus));
            },
            "POST", "messages/attempt-send",
            R"({"is_subscribed":true,"amount":1,"app":)" + appJSON + R"(,"usage":)" + usageJSON
                + R"(,"message_client_id":"M-1","model_family":"opus"})",
            HttpResponse::json(200, std::string(R"({"usage":)") + freeUsageJSON + "}") },
        { "agent send without remote client or family",
            [](const Clients& c) -> Task<> {
                const AppInfo app = appInfo();
                // The two std::nullopt values are the remote client and the model family. Their
                // keys must be missing from the body, not null. The false answer is a normal
                // result, not an error.
                EXPECT_FALSE(co_await trackAgentSend(c.authenticated(), app, "p-1", std::nullopt, std::nullopt));
            },
            "POST", "messages/track-agent-send", R"({"app":)" + appJSON + R"(,"project_id":"p-1"})",
            HttpResponse::json(200, R"({"tracked":false})") },
        { "agent send from a remote client",
            [](const Clients& c) -> Task<> {
                const AppInfo app = appInfo();
                // The same app stands for both sides, so the body holds appJSON twice, under "app"
                // and under "remote_app".
                EXPECT_TRUE(co_await trackAgentSend(c.authenticated(), app, "p-1", app, AIModel::Family::gpt5_5));
            },
            "POST", "messages/track-agent-send",
            R"({"app":)" + appJSON + R"(,"project_id":"p-1","remote_app":)" + appJSON + R"(,"model_family":"gpt5_5"})",
            HttpResponse::json(200, R"({"tracked":true})") },
        { "refund check without a reason",
            [](const Clients& c) -> Task<> {
                const auto [canRefund, reason] = co_await canRefundMessage(c.authenticated(), MessageID::verbatim("M-1"));
                EXPECT_FALSE(canRefund);
                // "reason":null in the answer reads as an empty optional.
                EXPECT_FALSE(reason);
            },
            "POST", "messages/can-refund", R"({"message_id":"M-1"})", HttpResponse::json(200, R"({"can_refund":false,"reason":null})") },
        { "refund",
            [=](const Clients& c) -> Task<> {
                const AppInfo app = appInfo();
                // The answer gives two things, whether the refund happened and the usage
                // afterwards, so the caller needs no second request for the new balance.
                const auto [refunded, after] = co_await attemptRefund(c.authenticated(), MessageID::verbatim("M-1"), app);
                EXPECT_TRUE(refunded);
                expectFreeUsage(after);
            },
            "POST", "messages/attempt-refund", R"({"message_id":"M-1","app":)" + appJSON + "}",
            HttpResponse::json(200, std::string(R"({"refunded":true,"usage":)") + freeUsageJSON + "}") },
        { "usage, unwrapped", [=](const Clients& c) -> Task<> { expectFreeUsage(co_await messageUsage(c.authenticated())); }, "GET",
            "messages/usage", std::nullopt, HttpResponse::json(200, freeUsageJSON) },
    });
}

// A flag alone is not enough for a refund, and an unknown usage_type is refused instead of being
// taken for one of the known kinds. An empty 200 fails for can-send because there is no can_send
// to return.
TEST_F(EndpointsIntegration, CreditAnswersMissingWhatTheCallNeedsFailToDecode)
{
    runFailures({
        { "refund without usage",
            [](const Clients& c) -> Task<> {
                const AppInfo app = appInfo();
                co_await attemptRefund(c.authenticated(), MessageID::verbatim("m"), app);
            },
            HttpResponse::json(200, R"({"refunded":true})") },
        { "usage of an unknown type", [](const Clients& c) -> Task<> { co_await messageUsage(c.authenticated()); },
            HttpResponse::json(200, R"({"usage_type":"trial"})") },
        { "can-send with an empty answer",
            [](const Clients& c) -> Task<> {
                const AppInfo app = appInfo();
                co_await canSendMessage(c.authenticated(), false, 1, app);
            },
            HttpResponse::empty(200) },
    });
}

} // namespace vorlix::endpointsCreditsIntegrationTests
