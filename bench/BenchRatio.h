#pragma once

// Every benchmark here is judged against a baseline measured in the same run (a plain loop,
// the raw tool, the naive algorithm), because absolute times say little on a shared machine.
// This header prints that ratio.
//
//     BENCHMARK(BM_Baseline_LineSplit)->Unit(benchmark::kMillisecond);
//     BENCHMARK(BM_ParseDiagnostics)->Unit(benchmark::kMillisecond);
//     VORLIX_BENCH_RATIO("BM_ParseDiagnostics", "BM_Baseline_LineSplit");
//     VORLIX_BENCH_RATIO_TARGET("JSONDecode/records", "Baseline_Parse/records", 0.9); // with a goal
//
//     VORLIX_BENCH_COUNTER_AT_MOST("BM_Burst/100000", "peak_bytes_per_event", 200); // a counter's goal
//
//     VORLIX_BENCH_MAIN(); // instead of BENCHMARK_MAIN()
//
// or, with a main of your own, `return vorlix::bench::runBenchmarks(argc, argv);` in place of
// Initialize/RunSpecifiedBenchmarks/Shutdown.
//
// Names are the benchmark's name as printed, without the "/iterations:N", "/real_time" or
// "/min_time:…" suffixes ("CollectionChanges/oneRowApart", "BM_Burst/100000").
//
// The ratio is the subject's speed as a multiple of the baseline's: > 1 is faster than the
// baseline, 0.5 takes twice as long. When both set bytes processed, it compares bytes per second
// (so inputs of different sizes compare fairly); otherwise it compares real time per iteration.
// It is added to the subject's row as the counter "ratio" when the baseline ran first, and
// every declared ratio is listed again after the run, with its target when it has one (from
// the medians when --benchmark_repetitions asks for several runs: the machine is shared).
// A goal that is no ratio (bytes held at the peak, bytes allocated on reuse) is declared on one
// of the subject's counters and listed after the ratios, against its limit.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <unistd.h>

namespace vorlix::bench {

struct Ratio {
    std::string subject;
    std::string baseline;
    std::optional<double> target;
};

inline std::vector<Ratio>& declaredRatios()
{
    static std::vector<Ratio> ratios;
    return ratios;
}

inline bool declareRatio(std::string subject, std::string baseline, std::optional<double> target = std::nullopt)
{
    declaredRatios().push_back({ std::move(subject), std::move(baseline), target });
    return true;
}

struct CounterLimit {
    std::string subject;
    std::string counter;
    double atMost;
};

inline std::vector<CounterLimit>& declaredCounterLimits()
{
    static std::vector<CounterLimit> limits;
    return limits;
}

inline bool declareCounterLimit(std::string subject, std::string counter, double atMost)
{
    declaredCounterLimits().push_back({ std::move(subject), std::move(counter), atMost });
    return true;
}

class RatioReporter : public benchmark::ConsoleReporter {
public:
    using ConsoleReporter::ConsoleReporter;

    void ReportRuns(const std::vector<Run>& runs) override
    {
        std::vector<Run> shown = runs;
        for (Run& run : shown) {
            if (run.error_occurred)
                continue;
            const std::string name = shortName(run);
            // With --benchmark_repetitions the median stands for the benchmark in the summary.
            if (run.run_type == Run::RT_Aggregate) {
                if (run.aggregate_name == "median") {
                    m_measured[name] = measurement(run);
                    m_counters[name] = run.counters;
                }
                continue;
            }
            m_measured[name] = measurement(run);
            m_counters[name] = run.counters;
            for (const Ratio& ratio : declaredRatios()) {
                if (ratio.subject != name)
                    continue;
                if (const auto value = ratioOf(ratio))
                    run.counters["ratio"] = benchmark::Counter(*value);
            }
        }
        ConsoleReporter::ReportRuns(shown);
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        bool headed = false;
        char line[512];
        for (const Ratio& ratio : declaredRatios()) {
            if (!m_measured.count(ratio.subject))
                continue; // filtered out of this run
            if (!headed) {
                GetOutputStream() << "\nSpeed as a multiple of the same-run baseline (>1 is faster):\n";
                headed = true;
            }
            const auto value = ratioOf(ratio);
            if (!value) {
                std::snprintf(line, sizeof line, "  %-44s  (baseline %s did not run)\n", ratio.subject.c_str(), ratio.baseline.c_str());
            } else {
                char verdict[64] = "";
                if (ratio.target)
                    std::snprintf(
                        verdict, sizeof verdict, "  %s %.3gx", *value >= *ratio.target ? "target" : "BELOW target", *ratio.target);
                std::snprintf(
                    line, sizeof line, "  %-44s %7.3gx  of %s%s\n", ratio.subject.c_str(), *value, ratio.baseline.c_str(), verdict);
            }
            GetOutputStream() << line;
        }
        headed = false;
        for (const CounterLimit& limit : declaredCounterLimits()) {
            const auto counters = m_counters.find(limit.subject);
            if (counters == m_counters.end())
                continue; // filtered out of this run
            if (!headed) {
                GetOutputStream() << "\nCounters against their limits:\n";
                headed = true;
            }
            const auto counter = counters->second.find(limit.counter);
            if (counter == counters->second.end()) {
                std::snprintf(line, sizeof line, "  %-44s  (no counter %s)\n", limit.subject.c_str(), limit.counter.c_str());
            } else {
                const double value = counter->second.value;
                std::snprintf(line, sizeof line, "  %-44s %-24s %10.4g  %s %.4g\n", limit.subject.c_str(), limit.counter.c_str(), value,
                    value <= limit.atMost ? "target at most" : "ABOVE target", limit.atMost);
            }
            GetOutputStream() << line;
        }
    }

private:
    struct Measurement {
        double secondsPerIteration = 0;
        std::optional<double> bytesPerSecond;
    };

    static std::string shortName(const Run& run)
    {
        return run.run_name.args.empty() ? run.run_name.function_name : run.run_name.function_name + "/" + run.run_name.args;
    }

    static Measurement measurement(const Run& run)
    {
        Measurement m;
        m.secondsPerIteration = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
        if (const auto it = run.counters.find("bytes_per_second"); it != run.counters.end())
            m.bytesPerSecond = it->second.value;
        return m;
    }

    std::optional<double> ratioOf(const Ratio& ratio) const
    {
        const auto subject = m_measured.find(ratio.subject);
        const auto baseline = m_measured.find(ratio.baseline);
        if (subject == m_measured.end() || baseline == m_measured.end())
            return std::nullopt;
        const Measurement& s = subject->second;
        const Measurement& b = baseline->second;
        if (s.bytesPerSecond && b.bytesPerSecond && *b.bytesPerSecond > 0)
            return *s.bytesPerSecond / *b.bytesPerSecond;
        if (s.secondsPerIteration <= 0)
            return std::nullopt;
        return b.secondsPerIteration / s.secondsPerIteration;
    }

    std::map<std::string, Measurement> m_measured;
    std::map<std::string, benchmark::UserCounters> m_counters;
};

inline int runBenchmarks(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // Colour only on a terminal: the output usually ends up in a log.
    RatioReporter reporter(isatty(STDOUT_FILENO) ? RatioReporter::OO_Color : RatioReporter::OO_None);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

} // namespace vorlix::bench

#define VORLIX_BENCH_CONCAT_(a, b) a##b
#define VORLIX_BENCH_CONCAT(a, b) VORLIX_BENCH_CONCAT_(a, b)
#define VORLIX_BENCH_RATIO(subject, baseline)                                                                                              \
    [[maybe_unused]] static const bool VORLIX_BENCH_CONCAT(vorlixBenchRatio, __COUNTER__) = ::vorlix::bench::declareRatio(subject, baseline)
#define VORLIX_BENCH_RATIO_TARGET(subject, baseline, target)                                                                               \
    [[maybe_unused]] static const bool VORLIX_BENCH_CONCAT(vorlixBenchRatio, __COUNTER__)                                                  \
        = ::vorlix::bench::declareRatio(subject, baseline, target)
#define VORLIX_BENCH_COUNTER_AT_MOST(subject, counter, limit)                                                                              \
    [[maybe_unused]] static const bool VORLIX_BENCH_CONCAT(vorlixBenchLimit, __COUNTER__)                                                  \
        = ::vorlix::bench::declareCounterLimit(subject, counter, limit)
#define VORLIX_BENCH_MAIN()                                                                                                                \
    int main(int argc, char** argv)                                                                                                        \
    {                                                                                                                                      \
        return ::vorlix::bench::runBenchmarks(argc, argv);                                                                                 \
    }                                                                                                                                      \
    int main(int, char**)
