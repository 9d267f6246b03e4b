// The application's start inside a running process: the application object with its services
// until the first window is shown, against one bare window shown. The start must not wait for
// anything slow (the keychain read goes to a worker), so it stays within a small multiple of the
// bare window. What a user waits for, the whole process until Home is painted, is
// AppProcessStart's.

#include "App/Entry/VorlixApp.h"
#include "BenchRatio.h"
#include "BenchScratch.h"

#include "Base/Logging/Logger.h"

#include <QApplication>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace vorlix {
namespace {

void BM_Baseline_BareWindow(benchmark::State& state)
{
    for (auto _ : state) {
        auto window = std::make_unique<QWidget>();
        window->setWindowTitle(QStringLiteral("Home"));
        window->show();
        QApplication::processEvents();
        benchmark::DoNotOptimize(window->isVisible());
        state.PauseTiming();
        window.reset();
        state.ResumeTiming();
    }
}

void BM_AppStartShowsHome(benchmark::State& state)
{
    // The read of the stored session fails at once without a session bus; its log lines are kept
    // out of the output.
    Logger::Capture quiet;
    for (auto _ : state) {
        VorlixApp::Options options;
        options.defaults = UserDefaults::makeInMemory();
        options.serviceEnvironment = VorlixClientEnvironment::makeLocal(1);
        auto app = std::make_unique<VorlixApp>(std::move(options));
        app->start();
        // The window opens once the stored session has been read on a worker, whose answer
        // comes back to this thread as an event.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        QWidget* home = nullptr;
        while (!(home = app->windows().window("home-window")) || !home->isVisible()) {
            if (std::chrono::steady_clock::now() > deadline)
                break;
            QApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        if (!home || !home->isVisible()) {
            state.SkipWithError("the home window did not open");
            return;
        }
        // Closing down (which lets the keychain read finish) is not part of the start.
        state.PauseTiming();
        app.reset();
        QApplication::processEvents();
        state.ResumeTiming();
    }
}

BENCHMARK(BM_Baseline_BareWindow)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AppStartShowsHome)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace vorlix

VORLIX_BENCH_RATIO_TARGET("BM_AppStartShowsHome", "BM_Baseline_BareWindow", 1.0 / 3.0);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    std::string pattern = (std::filesystem::temp_directory_path() / "vorlix-app-start-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        return 1;
    static vorlix::bench::ScratchPath home(pattern);
    qputenv("HOME", QByteArray::fromStdString(home.path().string()));
    for (const char* folder : { "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME" })
        qputenv(folder, QByteArray::fromStdString((home.path() / folder).string()));
    // The offscreen platform says at every window raised that it cannot raise windows.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) { });
    QApplication app(argc, argv);
    return vorlix::bench::runBenchmarks(argc, argv);
}
