// A device's bezel, read as the pools read it for every lent device: the picture of the
// installed iPhone type's bezel PDF and its outline, against reading the same file and inflating
// its content stream with zlib alone. The picture's pixels are drawn only when first asked for;
// the drawn case shows what that costs, once per device that is shown in its frame.
#include "Simulator/PrivateSimulatorBridge/CoreDevice.h"
#include "Simulator/PrivateSimulatorBridge/DeviceBezel.h"

#include "BenchStandInSystem.h"

#include <QGuiApplication>

#include <zlib.h>

#include <algorithm>
#include <fstream>
#include <iterator>

namespace vorlix {
namespace {

struct Scene {
    Scene() : system(bench::installStandInSystem("bezel")), device(system)
    {
        const auto resources = std::filesystem::path(*system.phone.bundlePath()) / "Contents" / "Resources";
        for (const auto& entry : std::filesystem::directory_iterator(resources))
            if (entry.path().extension() == ".pdf")
                pdf = entry.path();
    }

    bench::StandInSystem system;
    bench::StandInDevice device;
    std::filesystem::path pdf;
};

Scene& scene()
{
    static Scene instance;
    return instance;
}

void Baseline_ReadAndInflate(benchmark::State& state)
{
    const auto& file = scene().pdf;
    for (auto _ : state) {
        std::ifstream in(file, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const auto start = bytes.find("stream\n") + 7;
        const auto end = bytes.find("\nendstream", start);
        std::string out(20 * (end - start), '\0');
        z_stream stream {};
        inflateInit2(&stream, -MAX_WBITS);
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data() + start + 2));
        stream.avail_in = static_cast<uInt>(end - start - 6);
        stream.next_out = reinterpret_cast<Bytef*>(out.data());
        stream.avail_out = static_cast<uInt>(out.size());
        inflate(&stream, Z_FINISH);
        inflateEnd(&stream);
        benchmark::DoNotOptimize(out.data());
    }
}

void ReadBezel(benchmark::State& state)
{
    const std::string bundle = *scene().system.phone.bundlePath();
    for (auto _ : state) {
        const auto assets = bezelAssets(bundle);
        if (!assets.bezelImage || !assets.bezelPath)
            state.SkipWithError("the installed bezel gave no picture or no outline");
        benchmark::DoNotOptimize(assets.bezelPath->elements.data());
    }
}

// The same through a device, whose type the stand-in framework reads from its files each time.
void ReadDeviceBezel(benchmark::State& state)
{
    const CoreDevice& device = *scene().device.device;
    for (auto _ : state) {
        const auto assets = device.bezelAssets();
        if (!assets.bezelImage || !assets.bezelPath)
            state.SkipWithError("the installed bezel gave no picture or no outline");
        benchmark::DoNotOptimize(assets.bezelPath->elements.data());
    }
}

void ReadBezelAndDraw(benchmark::State& state)
{
    const CoreDevice& device = *scene().device.device;
    for (auto _ : state) {
        const auto assets = device.bezelAssets();
        if (!assets.bezelImage || assets.bezelImage->image().isNull())
            state.SkipWithError("the installed bezel gave no picture");
        benchmark::DoNotOptimize(assets.bezelPath);
    }
}

} // namespace
} // namespace vorlix

BENCHMARK(vorlix::Baseline_ReadAndInflate)->Name("Baseline_ReadAndInflate")->Unit(benchmark::kMicrosecond);
BENCHMARK(vorlix::ReadBezel)->Name("BezelAssets")->Unit(benchmark::kMicrosecond);
BENCHMARK(vorlix::ReadDeviceBezel)->Name("BezelAssets_device")->Unit(benchmark::kMicrosecond);
BENCHMARK(vorlix::ReadBezelAndDraw)->Name("BezelAssets_drawn")->Unit(benchmark::kMicrosecond);
// A fifth of the raw read's speed is enough for what every lent device reads.
VORLIX_BENCH_RATIO_TARGET("BezelAssets", "Baseline_ReadAndInflate", 0.2);
VORLIX_BENCH_RATIO("BezelAssets_device", "Baseline_ReadAndInflate");
VORLIX_BENCH_RATIO("BezelAssets_drawn", "Baseline_ReadAndInflate");

int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    return vorlix::bench::runBenchmarks(argc, argv);
}
