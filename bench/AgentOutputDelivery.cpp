// A streaming turn as the project server takes it: 10,000 lines of Claude Code's output (100
// answers of 95 text pieces each, with their starts and ends) parsed by the project's session,
// applied to it and delivered through its connection to the one window that subscribed to the
// transcript, against parsing the same lines alone with the same parser, in the same run
// (target: within 1.5x).
#include "AI/ClaudeCode/ClaudeOutputParser.h"
#include "ProjectProtocol/Connection/AppServerConnection.h"
#include "AppServer/Connection/AppServerConnectionState.h"
#include "AppServer/Connection/AppServerConnections.h"
#include "AppServer/Connection/FairEventStream.h"
#include "AppServer/Connection/LocalAppClient.h"
#include "AppServer/Agents/AgentSessionRegistry.h"
#include "AppServer/Server/AppServer.h"
#include "AppServer/Agents/AppServerAgentSession.h"
#include "AppServer/Agents/AppServerEnvironment.h"
#include "AppServer/Registry/ProjectRegistry.h"
#include "Base/Logging/Logger.h"

#include "BenchAppServer.h"
#include "BenchRatio.h"
#include "BenchWait.h"
#include "Support/AppServer/RegistryAccess.h"
#include "Support/AppServer/TurnRunnerAccess.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

using namespace vorlix;
using bench::wait;

namespace {

// The same two IDs are spelled out again inside the JSON text of streamLine and of the subscribe
// request, so a change here has to be made there too.
const AgentProject::ID project("project-1");
const Conversation::ID conversation("conversation-1");
// Together with piecesPerAnswer this sets the size of the turn: an answer is 95 deltas plus five
// framing lines, 100 lines, and 100 answers make 10,000.
constexpr int answerCount = 100;
constexpr int piecesPerAnswer = 95;

// The event goes in as it is, without escaping, so it must already be a complete JSON object.
std::string streamLine(const std::string& event)
{
    return R"({"type":"stream_event","session_id":"conversation-1","event":)" + event + "}";
}

// Built on the first call and kept for the life of the process. Both benchmarks fetch it before
// their timed loops, so they parse identical lines and neither measures the making of them.
const std::vector<std::string>& turnLines()
{
    static const std::vector<std::string> lines = [] {
        std::vector<std::string> made;
        for (int answer = 0; answer < answerCount; ++answer) {
            made.push_back(streamLine(R"({"type":"message_start","message":{"id":"msg_)" + std::to_string(answer)
                + R"(","type":"message","role":"assistant","model":"claude-sonnet-4-6","content":[],"usage":{"input_tokens":10,"output_tokens":1}}})"));
            made.push_back(streamLine(R"({"type":"content_block_start","index":0,"content_block":{"type":"text","text":""}})"));
            // The texts run from "word 0 " to "word 94 ", the trailing space keeping the words
            // apart once they are joined.
            for (int piece = 0; piece < piecesPerAnswer; ++piece)
                made.push_back(streamLine(R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"word )"
                    + std::to_string(piece) + R"( "}})"));
            made.push_back(streamLine(R"({"type":"content_block_stop","index":0})"));
            made.push_back(streamLine(R"({"type":"message_delta","delta":{"stop_reason":"end_turn"},"usage":{"output_tokens":95}})"));
            made.push_back(streamLine(R"({"type":"message_stop"})"));
        }
        return made;
    }();
    return lines;
}

void Baseline_ParseAlone(benchmark::State& state)
{
    const auto& lines = turnLines();
    for (auto _ : state) {
        // A new parser for each pass, so that nothing remembered from the previous turn carries
        // over.
        ClaudeOutputParser parser;
        for (const auto& line : lines)
            benchmark::DoNotOptimize(parser.parse(line));
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(lines.size()));
}

// Both pointers must outlive the task. Each line is awaited before the next is handed over, which
// keeps the turn in order.
Task<> feed(AppServer* server, const std::vector<std::string>* lines)
{
    for (const auto& line : *lines)
        co_await test::turnRunner(*server).handleAgentOutputLine(line, project);
}

// Reads the connection's events up to the marker queued behind them; how many came before it.
Task<std::size_t> drain(std::shared_ptr<AppServerConnection> connection, std::string marker)
{
    std::size_t count = 0;
    // An empty result ends the loop as well, so a stream that closes early returns the count
    // reached instead of waiting for the marker.
    while (auto event = co_await connection->events().next()) {
        // std::get throws if the event is of another kind, so this connection must carry nothing
        // but subscription events here.
        const auto& wire = std::get<AppServerEvent::SubscriptionEvent>(event->value).wireEvent;
        if (stringFromData(wire.payload) == marker)
            co_return count;
        ++count;
    }
    co_return count;
}

void AgentOutput_ParsedAppliedAndDelivered(benchmark::State& state)
{
    Logger::Capture quiet;
    bench::BenchAppServer host;
    AppServer& server = *host.server;
    AppServerProjectRecord record;
    // Named, so that a finished answer looks for no title in the stored conversation.
    record.conversations.push_back(Conversation { conversation, "Chat", Date {}, Date {} });
    record.conversationID = conversation;
    server.projectRegistry().registerProject(project, record);
    // The client's connection is not asked for its server-side ID. The ID is found as the one that
    // is in the list after connecting and was not there before.
    const auto before = test::connections(server).connectionIDs();
    auto connection = wait(LocalAppClient(server).connect());
    AppServer::ConnectionID connectionID;
    for (const auto& id : test::connections(server).connectionIDs())
        if (std::find(before.begin(), before.end(), id) == before.end())
            connectionID = id;
    const AppServerSubscriptionID subscription("transcript");
    wait(connection->send(
        AppServerClientMessage::SubscribeResource { subscription, "transcript", dataFromString(R"({"projectID":"project-1"})") }));
    const std::string marker = "end of the events so far";
    const auto stream = test::connections(server).state(connectionID)->stream;
    // Without a marker, drain would go on waiting once the snapshot had been read. It carries the
    // transcript's own subscription, like the events it has to follow.
    stream->enqueue(AppServerWireEvent { subscription, AppServerWireEvent::EventType::message, dataFromString(marker) }, subscription);
    wait(drain(connection, marker)); // the snapshot of the subscription

    const auto& lines = turnLines();
    std::size_t delivered = 0;
    for (auto _ : state) {
        // Making and registering the session stays outside the measured time, and each pass starts
        // its turn on a fresh one.
        state.PauseTiming();
        // The turn's lines are read by its agent's connection: Claude Code's, as the server
        // makes it for the turn, never started.
        auto session = std::make_shared<AppServerAgentSession>(project, conversation, AIModel::Family::sonnet);
        session->agent = AppServerEnvironment::createStandardAgent(AgentParameters { .projectURL = host.base });
        test::agentSessions(server).setSession(project, std::move(session));
        state.ResumeTiming();
        wait(feed(&server, &lines));
        // Enqueued after feed has finished, so the events queued during the turn are ahead of it.
        // Put in earlier, it would end the count too soon and leave events for the next pass.
        stream->enqueue(AppServerWireEvent { subscription, AppServerWireEvent::EventType::message, dataFromString(marker) }, subscription);
        delivered = wait(drain(connection, marker));
    }
    // Checks the last pass: 99 events abort the run, 100 pass. The bound is one event per answer,
    // not one per line, so it holds even if several pieces arrive in one event.
    if (delivered < answerCount)
        std::abort();
    state.counters["delivered"] = double(delivered);
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(lines.size()));
    test::agentSessions(server).removeSession(project);
    wait(connection->disconnect());
}

} // namespace

BENCHMARK(Baseline_ParseAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(AgentOutput_ParsedAppliedAndDelivered)->Unit(benchmark::kMillisecond);
// The ratio compares speeds, so 1.5 times the baseline's time is 1 / 1.5, about 0.667: against a
// 20 ms baseline, up to 30 ms meets it. The names must match the registered functions.
VORLIX_BENCH_RATIO_TARGET("AgentOutput_ParsedAppliedAndDelivered", "Baseline_ParseAlone", 1.0 / 1.5);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return vorlix::bench::runBenchmarks(argc, argv);
}
