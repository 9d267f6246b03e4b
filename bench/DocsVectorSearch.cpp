// Brute-force documentation search against a plain dot-product loop over the same vectors,
// and half-precision widening against copying the output's size. Each benchmark times its
// baseline in the same iterations and reports "ratio_to_baseline".
#include "Docs/Bridge/HalfPrecision.h"
#include "Docs/Bridge/VectorScan.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

using namespace vorlix;

namespace {

using Clock = std::chrono::steady_clock;

// With 512 floats of four bytes each, the rows take 204.8 MB, all of which a full scan reads.
constexpr std::size_t kRows = 100'000;
constexpr std::size_t kDimensions = 512;

// Rows lie one after another in a single block, so row r starts at element r * kDimensions.
struct Corpus {
    std::vector<float> rows;
    std::vector<float> query;
};

// Unit-length rows, as the index keeps them.
const Corpus& corpus()
{
    static const Corpus data = [] {
        Corpus c { std::vector<float>(kRows * kDimensions), std::vector<float>(kDimensions) };
        std::mt19937 random(42);
        std::normal_distribution<float> normal;
        for (std::size_t row = 0; row < kRows; ++row) {
            float* vector = c.rows.data() + row * kDimensions;
            // The squares are summed in double to limit rounding over 512 terms; the root of the
            // sum then scales the row to length one.
            double squared = 0;
            for (std::size_t d = 0; d < kDimensions; ++d) {
                vector[d] = normal(random);
                squared += double(vector[d]) * vector[d];
            }
            for (std::size_t d = 0; d < kDimensions; ++d)
                vector[d] = float(vector[d] / std::sqrt(squared));
        }
        // The query is not scaled to unit length. That multiplies every row's score by the same
        // positive factor, so the order of the rows is unaffected, but scores can exceed 1.
        for (auto& v : c.query)
            v = normal(random);
        return c;
    }();
    return data;
}

double seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// Best score by a bare loop: what any search must at least do.
float plainDotProducts(const Corpus& c)
{
    float best = -2;
    for (std::size_t row = 0; row < kRows; ++row) {
        const float* vector = c.rows.data() + row * kDimensions;
        float dot = 0;
        for (std::size_t d = 0; d < kDimensions; ++d)
            dot += vector[d] * c.query[d];
        best = dot > best ? dot : best;
    }
    return best;
}

// The search and the plain loop run back to back in each iteration, so slow changes in machine
// speed affect both about equally. The corpus is fetched before the loop, which keeps building it
// out of the measured spans.
void BM_NearestRows(benchmark::State& state)
{
    const auto& c = corpus();
    double measured = 0;
    double baseline = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        auto best = nearestRows(c.rows.data(), kRows, kDimensions, c.query.data(), 10);
        benchmark::DoNotOptimize(best.data());
        const auto middle = Clock::now();
        // Using the result keeps the compiler from dropping the baseline loop as dead code.
        benchmark::DoNotOptimize(plainDotProducts(c));
        const auto end = Clock::now();
        measured += seconds(middle - start);
        baseline += seconds(end - middle);
        // Only the search's span is reported as the iteration's time; the baseline shows up solely
        // in the ratio.
        state.SetIterationTime(seconds(middle - start));
    }
    // This is a ratio of times, so lower is better: 2 s of searching against 4 s of looping gives
    // 0.5.
    state.counters["ratio_to_baseline"] = measured / baseline;
}

// Compares widening 4,096 halves, 8,192 bytes in, with a memcpy of the 16,384 bytes that come out.
void BM_WidenHalves(benchmark::State& state)
{
    constexpr std::size_t kCount = 4096;
    std::vector<std::uint8_t> halves(kCount * 2);
    std::mt19937 random(7);
    for (std::size_t i = 0; i < kCount; ++i) {
        const std::uint16_t half = floatToHalf(std::normal_distribution<float>()(random));
        // The halves sit in a byte buffer, and memcpy stores each one without relying on alignment
        // or aliasing a byte array as integers.
        std::memcpy(halves.data() + 2 * i, &half, 2);
    }
    // Filling the source with ones gives the copy real data of exactly the output's size.
    std::vector<std::uint8_t> source(kCount * 4, 1);
    std::vector<std::uint8_t> floats(kCount * 4);
    double measured = 0;
    double baseline = 0;
    // Both sides are short; time batches of them so the clock's own cost does not count.
    constexpr int kBatch = 64;
    for (auto _ : state) {
        const auto start = Clock::now();
        for (int i = 0; i < kBatch; ++i) {
            widenHalves(halves.data(), kCount, floats.data());
            // Tells the compiler that memory may have been read, so it cannot drop the earlier
            // passes that write the same output again.
            benchmark::ClobberMemory();
        }
        const auto middle = Clock::now();
        for (int i = 0; i < kBatch; ++i) {
            std::memcpy(floats.data(), source.data(), floats.size());
            benchmark::ClobberMemory();
        }
        const auto end = Clock::now();
        measured += seconds(middle - start);
        baseline += seconds(end - middle);
        // Dividing by the batch size reports the time of one widening. The ratio needs no such
        // division, because both of its sums cover whole batches.
        state.SetIterationTime(seconds(middle - start) / kBatch);
    }
    state.counters["ratio_to_baseline"] = measured / baseline;
}

// UseManualTime is needed for the times set in the loops to count; otherwise the reported time
// would include the baseline as well.
BENCHMARK(BM_NearestRows)->Name("DocsSearch/nearestRows_100000x512_vs_dotLoop")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WidenHalves)->Name("DocsEmbedding/widen4096_vs_copy")->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
