// The transcript view asks for its messages, with the pending message last, on every render.
// Building that list should cost about as much as copying the transcript's messages once.

#include "BenchNoServer.h"
#include "BenchRatio.h"

#include "ProjectClient/Controller/AgentProjectController.h"

#include <QCoreApplication>

#include <memory>
#include <string>
#include <vector>

namespace vorlix {
namespace {

// Roles alternate by index, so 5000 messages are 2500 from the user and 2500 from the assistant.
// The index goes into both the id and the text, which keeps the messages distinct.
std::vector<AppServerTranscriptMessage> messagesOf(std::size_t count)
{
    std::vector<AppServerTranscriptMessage> messages;
    messages.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const auto role = i % 2 == 0 ? AIMessage::Role::user : AIMessage::Role::assistant;
        messages.emplace_back("message-" + std::to_string(i), role,
            std::vector<AIMessage::ContentBlock> { AIMessage::ContentBlock::text("Make the button blue and move it to the top " + std::to_string(i)) },
            true, false);
    }
    return messages;
}

void Baseline_CopyMessageVector(benchmark::State& state)
{
    const auto messages = messagesOf(std::size_t(state.range(0)));
    for (auto _ : state) {
        // The copy dies at the end of each pass, so the time covers freeing the messages as well
        // as allocating them.
        auto copy = messages;
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
}

void TranscriptMessages_WithPendingMessage(benchmark::State& state)
{
    auto controller = AgentProjectController::make(std::make_shared<bench::NoServer>(), std::nullopt);
    // Handles the events posted so far, before the project's state is put in place.
    QCoreApplication::processEvents();
    const AgentProject::ID id("project");
    auto projectState = std::make_shared<AgentProjectState>();
    auto transcript = std::make_shared<Subscription<TranscriptSubscription>>(TranscriptSubscription { id }, SubscriptionID());
    transcript->updateState([&](TranscriptSubscription::State& shown) {
        shown.messages.assign(messagesOf(std::size_t(state.range(0))));
        shown.hasReceivedSnapshot = true;
    });
    projectState->transcriptSubscription.set(transcript);
    projectState->pendingUserMessageText.set("And make it round");
    // The key has to equal the id passed to transcriptMessages below, or the lookup would not
    // reach this state.
    controller->statesByID.mutate([&](auto& states) { states.emplace(id, projectState); });
    for (auto _ : state) {
        // The result is released within the pass, so that cost is timed here as it is for the
        // baseline's copy.
        auto shown = controller->conversation().transcriptMessages(id);
        benchmark::DoNotOptimize(shown->data());
        benchmark::ClobberMemory();
    }
}

} // namespace
} // namespace vorlix

// Arg(5000) adds "/5000" to the name, giving the "Baseline_CopyMessageVector/5000" that the ratio
// target refers to.
BENCHMARK(vorlix::Baseline_CopyMessageVector)->Name("Baseline_CopyMessageVector")->Arg(5000)->Unit(benchmark::kMicrosecond);
BENCHMARK(vorlix::TranscriptMessages_WithPendingMessage)->Name("TranscriptMessages_WithPendingMessage")->Arg(5000)->Unit(benchmark::kMicrosecond);
// Within 1.5 times the copy.
VORLIX_BENCH_RATIO_TARGET("TranscriptMessages_WithPendingMessage/5000", "Baseline_CopyMessageVector/5000", 0.67);

int main(int argc, char** argv)
{
    // Has to exist before the benchmarks run, since one of them calls processEvents.
    QCoreApplication app(argc, argv);
    return vorlix::bench::runBenchmarks(argc, argv);
}
