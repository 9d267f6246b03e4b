// A framework value read through the bridge's wrapper (responds check, method lookup and call,
// or a key-value read) against a plain hash-map lookup of the same key: the lookups are made
// anew on every call, so they must stay cheap.
#include "Platform/ObjectRuntime/ObjectRuntime.h"
#include "Simulator/PrivateSimulatorBridge/CoreDeviceType.h"

#include "BenchRatio.h"

#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>

using namespace vorlix;

namespace {

// The static is built on the first call and then shared by reference, so both wrapper benchmarks
// read the same object and the two classes are defined once per process.
const CoreDeviceType& deviceType()
{
    static const CoreDeviceType type = [] {
        // Defined first, because the next definition names this class as its parent.
        ObjectRuntime::defineClass(ObjectRuntime::rootModule, "BenchObject", "", {});
        const auto cls = ObjectRuntime::defineClass(ObjectRuntime::rootModule, "BenchDeviceType", "BenchObject", [](RtClass& c) {
            for (const char* key : { "identifier", "name", "bundlePath" })
                c.addKey(key);
            // Ignores its receiver and returns a constant, so a timed call is nearly all dispatch.
            c.addInstanceMethod("mainScreenScale", {}, [](const RtValue&, Selector, std::span<const RtValue>) -> RtValue { return 3.0; });
        });
        return *CoreDeviceType::make(ObjectRuntime::makeInstance(cls,
            { { "identifier", "com.apple.CoreSimulator.SimDeviceType.iPhone-16-Pro" }, { "name", "iPhone 16 Pro" },
                { "bundlePath", "/Library/Developer/CoreSimulator/Profiles/DeviceTypes/iPhone 16 Pro.simdevicetype" } }));
    }();
    return type;
}

void Baseline_HashMapLookup(benchmark::State& state)
{
    const std::unordered_map<std::string, RtValue> values { { "identifier", "com.apple.CoreSimulator.SimDeviceType.iPhone-16-Pro" },
        { "name", "iPhone 16 Pro" }, { "bundlePath", "/Library/Developer/CoreSimulator/Profiles/DeviceTypes/iPhone 16 Pro.simdevicetype" } };
    // Built before the loop, so the baseline does not time making the key.
    const std::string key = "name";
    for (auto _ : state) {
        auto it = values.find(key);
        // Copies the string out, so the baseline pays for an owned result and not just the find; a
        // missing key or a value of another type gives nullopt.
        std::optional<std::string> name = it != values.end() && it->second.as<std::string>() ? std::optional(*it->second.as<std::string>()) : std::nullopt;
        benchmark::DoNotOptimize(name);
    }
}

void WrapperKeyRead(benchmark::State& state)
{
    // Fetched before the loop, which keeps the class definitions out of the timing.
    const CoreDeviceType& type = deviceType();
    for (auto _ : state) {
        auto name = type.name();
        benchmark::DoNotOptimize(name);
    }
}

void WrapperMethodCall(benchmark::State& state)
{
    const CoreDeviceType& type = deviceType();
    for (auto _ : state) {
        double scale = type.mainScreenScale();
        benchmark::DoNotOptimize(scale);
    }
}

} // namespace

BENCHMARK(Baseline_HashMapLookup);
BENCHMARK(WrapperKeyRead);
BENCHMARK(WrapperMethodCall);
// A speed of at least a fifth of the lookup: against a 20 ns lookup, a read may take up to 100 ns.
VORLIX_BENCH_RATIO_TARGET("WrapperKeyRead", "Baseline_HashMapLookup", 0.2);
// Carries no target number; this call yields a double, while the baseline copies a string.
VORLIX_BENCH_RATIO("WrapperMethodCall", "Baseline_HashMapLookup");

VORLIX_BENCH_MAIN();
