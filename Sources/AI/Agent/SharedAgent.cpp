#include "AI/Agent/SharedAgent.h"

#include "Base/Async/Resumption.h"
#include "Base/Text/Text.h"

#include <cstring>
#include <memory>
#include <system_error>

namespace vorlix::SharedAgent {

namespace {

constexpr std::size_t stderrTailCharacters = 1500;

enum class Stream { input, output, error };

// What the body of runProcessStreams waits on: each task reports here when it ends.
struct StreamsState {
    std::stop_source stop;
    bool inputEnded = false;
    bool outputEnded = false;
    bool errorEnded = false;
    std::string errorText;
    std::exception_ptr failure;
    std::optional<Resumption> waiter;

    void ended(Stream stream)
    {
        (stream == Stream::input ? inputEnded : stream == Stream::output ? outputEnded : errorEnded) = true;
        if (waiter)
            waiter->fire();
    }
    void failed(Stream stream, std::exception_ptr error)
    {
        if (!failure)
            failure = std::move(error);
        stop.request_stop();
        ended(stream);
    }
    bool allEnded() const { return inputEnded && outputEnded && errorEnded; }
};

// Runs one stream's task and reports its end; never throws, so the body can await it safely.
Task<> runStream(std::shared_ptr<StreamsState> state, Stream stream, std::function<Task<>(std::stop_token)> work)
{
    try {
        co_await work(state->stop.get_token());
        state->ended(stream);
    } catch (...) {
        state->failed(stream, std::current_exception());
    }
}

Task<> collectStream(std::shared_ptr<StreamsState> state, std::function<Task<std::string>(std::stop_token)> work)
{
    try {
        state->errorText = co_await work(state->stop.get_token());
        state->ended(Stream::error);
    } catch (...) {
        state->failed(Stream::error, std::current_exception());
    }
}

Task<> waitUntil(std::shared_ptr<StreamsState> state, std::function<bool(const StreamsState&)> done)
{
    while (!done(*state)) {
        Resumption wakeup;
        state->waiter = wakeup;
        co_await wakeup;
    }
    state->waiter.reset();
}

} // namespace

void validateWorkingDirectory(const std::filesystem::path& path)
{
    std::error_code error;
    if (std::filesystem::is_directory(path, error))
        return;
    throw AgentError::failedToStart("Project working directory is missing or not a directory: " + path.string());
}

std::string describeLaunchError(std::string_view description, std::optional<int> osErrorNumber)
{
    std::string text(description);
    if (osErrorNumber && text.find("nderlying error") == std::string::npos)
        text += " Underlying error: " + std::error_code(*osErrorNumber, std::generic_category()).message();
    return text;
}

std::string describeLaunchError(const ProcessError& error)
{
    // The system's text for the number is appended once, by the rule above.
    if (error.osErrorNumber())
        return describeLaunchError(error.launchSubject() + " could not be launched.", error.osErrorNumber());
    return describeLaunchError(error.description(), std::nullopt);
}

std::string signalDescription(std::int32_t signal)
{
    const char* name = nullptr;
    switch (signal) {
    case 1: name = "SIGHUP"; break;
    case 2: name = "SIGINT"; break;
    case 3: name = "SIGQUIT"; break;
    case 6: name = "SIGABRT"; break;
    case 9: name = "SIGKILL"; break;
    case 11: name = "SIGSEGV"; break;
    case 13: name = "SIGPIPE"; break;
    case 15: name = "SIGTERM"; break;
    default: break;
    }
    if (!name)
        return "signal " + std::to_string(signal);
    return std::string(name) + " (signal " + std::to_string(signal) + ")";
}

std::string appendingStderrTail(const std::string& text, const std::optional<std::string>& stderrText)
{
    if (!stderrText)
        return text;
    std::string tail = trimmed(*stderrText);
    if (tail.empty())
        return text;
    const std::size_t count = graphemeCount(tail);
    if (count > stderrTailCharacters) {
        const auto clusters = graphemeClusters(tail);
        const std::string_view kept
            = std::string_view(tail).substr(static_cast<std::size_t>(clusters[count - stderrTailCharacters].data() - tail.data()));
        tail = "\u2026" + std::string(kept);
    }
    return text + "\n\n" + tail;
}

void applyRunOutcome(const Process::ExitStatus& status, const std::string& stderrText, bool isTerminating)
{
    if (isTerminating)
        return;
    std::optional<std::string> stderrPayload;
    if (!stderrText.empty())
        stderrPayload = stderrText;
    if (status.kind() == Process::ExitStatus::Kind::Signaled)
        throw AgentError::processSignaled(status.value(), std::move(stderrPayload));
    if (status.value() != 0)
        throw AgentError::processExited(status.value(), std::move(stderrPayload));
}

std::optional<AgentError> outcomeOfFailedRun(const std::exception_ptr& failure)
{
    if (isCancellation(failure))
        return std::nullopt;
    if (const auto* agentError = findInChain<AgentError>(failure))
        return *agentError;
    if (const auto* processError = findInChain<ProcessError>(failure);
        processError && processError->errorCase() == ProcessError::Case::LaunchFailed)
        return AgentError::failedToStart(describeLaunchError(*processError));
    if (const auto* error = findInChain<Error>(failure))
        return AgentError::failedToStart(error->displayDescription());
    if (const auto* exception = exceptionIn(failure))
        return AgentError::failedToStart(exception->what());
    return AgentError::failedToStart("unknown error");
}

Task<std::string> runProcessStreams(ProcessStreamOperations operations, std::stop_token stop)
{
    auto state = std::make_shared<StreamsState>();
    std::stop_callback forwardStop(stop, [state] { state->stop.request_stop(); });

    auto writer = runStream(state, Stream::input, std::move(operations.writeInput));
    auto reader = runStream(state, Stream::output, std::move(operations.readOutput));
    auto collector = collectStream(state, std::move(operations.collectError));

    co_await waitUntil(state, [](const StreamsState& s) { return s.failure || (s.outputEnded && s.errorEnded); });
    if (!state->failure)
        operations.finishInput();
    // After a failure the others were asked to stop; either way every task ends before we go.
    co_await waitUntil(state, [](const StreamsState& s) { return s.allEnded(); });
    co_await std::move(writer);
    co_await std::move(reader);
    co_await std::move(collector);
    if (state->failure)
        std::rethrow_exception(state->failure);
    co_return std::move(state->errorText);
}

} // namespace vorlix::SharedAgent
