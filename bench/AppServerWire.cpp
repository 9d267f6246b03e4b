// The project server's wire coding against nlohmann's dump and parse of the same value trees:
// every event is encoded once per subscriber, so the coder must stay close to the raw one.
// - a subscription event carrying a 64 KiB icon chunk, encoded (message, then wire event, then
//   event) and decoded back to the message;
// - the same for a transcript upsert of a message with 200 content blocks.
// Target: within 2x of the baseline (ratio at least 0.5).
#include "ProjectProtocol/Protocol/AppServerEvent.h"
#include "ProjectProtocol/Protocol/AppServerTranscriptMessage.h"
#include "Base/JSON/JSONCoding.h"

#include "BenchRatio.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

using namespace vorlix;

namespace {

// Shaped as the icon resource's chunk message: {"chunk":{"data":…,"isLast":…}}.
struct IconChunk {
    Data data;
    bool isLast = false;
    static constexpr auto codingFields()
    {
        return std::tuple { jsonField("data", &IconChunk::data), jsonField("isLast", &IconChunk::isLast) };
    }
};
using IconMessage = std::variant<IconChunk>;

// Shaped as the transcript resource's upsert: {"messageUpsert":{"_0":message}}.
using TranscriptMessage = std::variant<AppServerTranscriptMessage>;

} // namespace

template<>
struct vorlix::JSONUnion<IconMessage> {
    static constexpr std::string_view discriminator = "";
    static constexpr JSONUnionCase cases[] = { { "chunk" } };
};

template<>
struct vorlix::JSONUnion<TranscriptMessage> {
    static constexpr std::string_view discriminator = "";
    static constexpr JSONUnionCase cases[] = { { "messageUpsert", JSONUnionCase::Unlabelled } };
};

namespace {

IconMessage iconMessage()
{
    Data bytes(64 * 1024);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 131 + 7);
    return IconChunk { std::move(bytes), false };
}

TranscriptMessage upsertMessage()
{
    AppServerTranscriptMessage message;
    message.id = "msg_01HZY3";
    message.role = AIMessage::Role::assistant;
    message.isStreaming = true;
    for (int i = 0; i < 200; ++i) {
        if (i % 2 == 0) {
            message.content.push_back(AIMessage::ContentBlock::text("Step " + std::to_string(i)
                + ": updated ContentView.swift so the list "
                  "shows the \"favourites\" first / then the rest."));
        } else {
            AIToolUseBlock use;
            use.id = "toolu_" + std::to_string(i);
            use.name = "edit_file";
            use.input = JSON { { "path", "Sources/App/ContentView.swift" }, { "old", "Text(\"a\")" }, { "new", "Text(\"b\")" } };
            use.startTime = Date { 7.5e8 + i };
            use.stopTime = Date { 7.5e8 + i + 0.25 };
            message.content.push_back(use);
        }
    }
    return TranscriptMessage { std::move(message) };
}

const AppServerSubscriptionID subscription("0F6E2B1C-3D4A-4B5C-8D9E-A0B1C2D3E4F5");

template<class Message>
void encodeAndDecode(benchmark::State& state, const Message& message)
{
    const JSONEncoder encoder;
    const JSONDecoder decoder;
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string payload = encoder.encode(message);
        AppServerWireEvent wire { subscription, AppServerWireEvent::EventType::message, Data(payload.begin(), payload.end()) };
        const std::string frame = encoder.encode(AppServerEvent(AppServerEvent::SubscriptionEvent { std::move(wire) }));
        const auto event = decoder.decode<AppServerEvent>(frame);
        const auto decoded = decoder.decode<Message>(event.wireEvent().payload);
        benchmark::DoNotOptimize(decoded);
        bytes += frame.size();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

// The same trees through nlohmann alone: the message tree dumped and parsed, the event tree
// (holding the payload as text) dumped and parsed.
template<class Message>
void rawDumpAndParse(benchmark::State& state, const Message& message)
{
    const JSONEncoder encoder;
    const JSON messageTree = encoder.encodeToJSON(message);
    const std::string payload = encoder.encode(message);
    const JSON eventTree = encoder.encodeToJSON(AppServerEvent(AppServerEvent::SubscriptionEvent {
        AppServerWireEvent { subscription, AppServerWireEvent::EventType::message, Data(payload.begin(), payload.end()) } }));
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string messageText = messageTree.dump();
        const std::string eventText = eventTree.dump();
        const JSON event = JSON::parse(eventText);
        const JSON back = JSON::parse(messageText);
        benchmark::DoNotOptimize(event);
        benchmark::DoNotOptimize(back);
        bytes += eventText.size();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

void Baseline_RawIconChunk(benchmark::State& state)
{
    rawDumpAndParse(state, iconMessage());
}
void AppServerWire_IconChunk(benchmark::State& state)
{
    encodeAndDecode(state, iconMessage());
}
void Baseline_RawMessageUpsert(benchmark::State& state)
{
    rawDumpAndParse(state, upsertMessage());
}
void AppServerWire_MessageUpsert(benchmark::State& state)
{
    encodeAndDecode(state, upsertMessage());
}

} // namespace

BENCHMARK(Baseline_RawIconChunk)->Unit(benchmark::kMicrosecond);
BENCHMARK(AppServerWire_IconChunk)->Unit(benchmark::kMicrosecond);
BENCHMARK(Baseline_RawMessageUpsert)->Unit(benchmark::kMicrosecond);
BENCHMARK(AppServerWire_MessageUpsert)->Unit(benchmark::kMicrosecond);
VORLIX_BENCH_RATIO_TARGET("AppServerWire_IconChunk", "Baseline_RawIconChunk", 0.5);
VORLIX_BENCH_RATIO_TARGET("AppServerWire_MessageUpsert", "Baseline_RawMessageUpsert", 0.5);

VORLIX_BENCH_MAIN();
