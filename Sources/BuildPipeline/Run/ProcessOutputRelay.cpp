#include "BuildPipeline/Run/ProcessOutputRelay.h"

#include "Base/Async/AsyncStream.h"
#include "Base/Core/Error.h"

#include <memory>

namespace vorlix {

namespace {

// What the two stream readers of one child share; they run on the calling thread.
struct Relay {
    RunOutputHandler onOutput;
    // Stops both readers: the caller's stop, or the first reader that failed.
    std::stop_source halt;
    std::exception_ptr failure;
};

Task<> relayLines(AsyncStream<std::string> lines, std::shared_ptr<Relay> relay)
{
    try {
        while (auto line = co_await lines.next(relay->halt.get_token()))
            relay->onOutput(*line);
    } catch (...) {
        if (!relay->failure)
            relay->failure = std::current_exception();
        relay->halt.request_stop();
    }
}

} // namespace

Task<Process::ExitStatus> runRelayingOutput(Process::Configuration configuration, RunOutputHandler onOutput, std::stop_token stop)
{
    configuration.standardOutput = Process::Output::Lines;
    configuration.standardError = Process::Output::Lines;
    configuration.standardOutputLimit = relayedLineLimit;
    configuration.standardErrorLimit = relayedLineLimit;
    configuration.lineOptions = { .lineEnd = LineSplitter::LineEnd::Strip, .overflow = LineSplitter::Overflow::Split };
    checkCancellation(stop);
    std::unique_ptr<Process> process = Process::start(std::move(configuration));

    auto relay = std::make_shared<Relay>();
    relay->onOutput = std::move(onOutput);
    std::exception_ptr failure;
    {
        std::stop_callback onStop(stop, [relay] { relay->halt.request_stop(); });
        // Both readers run at once, so lines reach the handler in the order they arrive.
        auto standardOutput = relayLines(process->standardOutputLines(), relay);
        auto standardError = relayLines(process->standardErrorLines(), relay);
        co_await std::move(standardOutput);
        co_await std::move(standardError);
        failure = relay->failure;
    }
    // A reader's failure ends the child; a stop ends it in the wait below.
    if (failure && !stop.stop_requested())
        process->kill();
    const Process::ExitStatus status = co_await process->wait(stop);
    checkCancellation(stop);
    if (failure)
        std::rethrow_exception(failure);
    co_return status;
}

} // namespace vorlix
