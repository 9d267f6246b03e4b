// What decoding a peer's request costs in memory, against what the budget charges it while it
// waits: requests of the largest length a local-network peer may send and of the 24 MiB it could
// send before, made of empty arrays (the costliest text per byte to decode) and as a message
// with one image (the largest real request). Each row gives the heap's peak while decoding
// ("decode_peak"), the charge ("charged") and both per byte of the request; the charge must stay
// at or above the peak. Time is against copying the request once, in the same run.
#include "AppServer/Connection/BudgetedTransport.h"
#include "ProjectProtocol/Protocol/AppServerClientMessage.h"
#include "Base/JSON/JSONCodec.h"

#include "BenchRatio.h"
#include "PeakMemory.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

using namespace vorlix;

namespace {

Data emptyArrays(std::size_t length)
{
    std::string text = "[";
    while (text.size() + 4 < length)
        text += "[],";
    text += "[]]";
    return dataFromString(text);
}

Data imageMessage(std::size_t length)
{
    AppServerClientMessage::SendMessage message;
    message.projectID = AgentProjectID("p");
    message.parts.push_back(ContentPart::Image { ContentPart::MediaType::png, base64Encode(Data(length * 3 / 4 - 256, 0x5a)) });
    message.parts.push_back(ContentPart::text("Make the header look like this"));
    return dataFromString(JSONEncoder().encode(AppServerClientMessage(std::move(message))));
}

Data requestFor(const benchmark::State& state)
{
    const std::size_t length = std::size_t(state.range(0)) << 20;
    return state.range(1) == 0 ? emptyArrays(length) : imageMessage(length);
}

void Baseline_CopyRequest(benchmark::State& state)
{
    const Data request = requestFor(state);
    for (auto _ : state) {
        Data copy(request.size());
        std::memcpy(copy.data(), request.data(), request.size());
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(request.size()));
}

void PeerRequestDecoding(benchmark::State& state)
{
    const Data request = requestFor(state);
    const JSONDecoder decoder;
    std::size_t peak = 0;
    for (auto _ : state) {
        const std::size_t before = liveBytes.load();
        peakBytes = before;
        try {
            benchmark::DoNotOptimize(decoder.decode<AppServerClientMessage>(request));
        } catch (const DecodingError&) {
            // Arrays are no request; the text was parsed whole before that was found.
        }
        peak = std::max(peak, peakBytes.load() - before);
    }
    const double mib = double(1 << 20);
    const std::size_t charged = PeerMessageCharge::decoded(request);
    state.counters["request_MiB"] = double(request.size()) / mib;
    state.counters["decode_peak_MiB"] = double(peak) / mib;
    state.counters["charged_MiB"] = double(charged) / mib;
    state.counters["peak_per_byte"] = double(peak) / double(request.size());
    state.counters["charge_per_byte"] = double(charged) / double(request.size());
    if (charged < peak)
        state.SkipWithError("the charge is below what decoding took");
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(request.size()));
}

} // namespace

// Arguments: the request's length in MiB, then 0 for empty arrays or 1 for a message with an image.
BENCHMARK(Baseline_CopyRequest)->Args({ 4, 0 })->Args({ 24, 0 })->Args({ 3, 1 })->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(PeerRequestDecoding)->Args({ 4, 0 })->Args({ 24, 0 })->Args({ 3, 1 })->Unit(benchmark::kMillisecond)->UseRealTime();
VORLIX_BENCH_RATIO("PeerRequestDecoding/4/0", "Baseline_CopyRequest/4/0");
VORLIX_BENCH_RATIO("PeerRequestDecoding/24/0", "Baseline_CopyRequest/24/0");
VORLIX_BENCH_RATIO("PeerRequestDecoding/3/1", "Baseline_CopyRequest/3/1");

VORLIX_BENCH_MAIN();
