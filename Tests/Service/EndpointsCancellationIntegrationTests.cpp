/*
 * Checks that endpoint calls taking a std::stop_token really give up their request when stopped.
 * Six calls run through the same sequence: the server holds the answer back, the stop is
 * requested, the call must end with CancelledError and the server must see its response abandoned.
 * The order matters, since a stop before the request arrived would test something else.
 */
#include "Service/Endpoints/AgentProjectEndpoints.h"
#include "Service/Endpoints/DeployEndpoints.h"
#include "Service/Endpoints/GitHubEndpoints.h"
#include "Service/Endpoints/MessageCreditEndpoints.h"
#include "Service/Endpoints/SignInEndpoints.h"

#include "EndpointsIntegrationHarness.h"

#include <stop_token>

using namespace vorlix;
using namespace vorlix::test;

namespace {

using StoppableCall = std::function<Task<>(const Clients&, std::stop_token)>;

// One call with the name that SCOPED_TRACE shows when it fails.
struct StoppableCase {
    std::string name;
    StoppableCall call;
};

} // namespace

// A call stopped while its request is out must not leave the request running behind the
// caller's back: the connection is closed and the caller hears "stopped", not a network fault.
TEST_F(EndpointsIntegration, AStoppedCallAbortsItsRequestAndEndsAsCancelled)
{
    // The arguments only need to be valid enough to send a request; no answer is ever read.
    const std::vector<StoppableCase> cases = {
        { "TestFlight request",
            [](const Clients& c, std::stop_token stop) -> Task<> {
                co_await requestTestFlight(c.authenticated(), ProjectReference(AgentProjectID("a-1")), stop);
            } },
        { "message charge",
            [](const Clients& c, std::stop_token stop) -> Task<> {
                const AppInfo app { "app.vorlix.vorlix", "42", "1.4.2", Platform::macOS };
                co_await attemptSendMessage(
                    c.authenticated(), true, 1, app, AIUsage { 10, 20, 0, 5 }, MessageID::verbatim("M-1"), AIModel::Family::opus, stop);
            } },
        { "project creation",
            [](const Clients& c, std::stop_token stop) -> Task<> {
                co_await createAgentProject(c.authenticated(), std::nullopt, "Project", std::nullopt, stop);
            } },
        { "project deletion",
            [](const Clients& c, std::stop_token stop) -> Task<> {
                co_await deleteAgentProject(c.authenticated(), AgentProjectID("a-1"), stop);
            } },
        { "stored session check",
            [](const Clients& c, std::stop_token stop) -> Task<> { co_await me(c.anonymous(), sessionToken, stop); } },
        { "repository listing",
            [](const Clients& c, std::stop_token stop) -> Task<> { co_await gitHubRepositories(c.authenticated(), 7, stop); } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh server for each case keeps the counts below at exactly one.
        HttpTestServer server;
        Clients clients(server);
        auto held = HttpResponse::json(200, "{}");
        // Held before the head, so the client has received nothing when the stop comes.
        held.hold = HttpResponse::Hold::BeforeHead;
        server.enqueue(held);
        std::stop_source stop;
        auto call = c.call(clients, stop.get_token());
        // The task is not awaited yet, so the request has to go out on its own; waiting here makes
        // sure it is in flight.
        ASSERT_TRUE(spinUntil([&] { return server.heldCount() == 1; }));
        stop.request_stop();
        EXPECT_THROW(awaitTask(std::move(call)), CancelledError);
        // The server notices the closed connection a little later than the caller, hence the
        // polling.
        EXPECT_TRUE(spinUntil([&] { return server.abandonedResponseCount() == 1; }));
        // A second request would mean that the stopped call was retried.
        EXPECT_EQ(server.requestCount(), 1u);
        // Comes last: releasing earlier would let the answer go out and hide whether the request
        // was aborted.
        server.releaseHeld();
    }
}
