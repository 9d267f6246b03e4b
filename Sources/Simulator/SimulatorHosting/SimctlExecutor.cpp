#include "Simulator/SimulatorHosting/SimctlExecutor.h"

#include "Base/Process/Process.h"
#include "Simulator/Models/DeveloperDirectory.h"

namespace vorlix {

namespace {

using Cause = SimulatorHostError::Cause;

std::vector<std::string> argv(const std::optional<std::string>& deviceSetPath, const std::vector<std::string>& arguments)
{
    std::vector<std::string> all { "xcrun", "simctl" };
    if (deviceSetPath) {
        all.push_back("--set");
        all.push_back(*deviceSetPath);
    }
    all.insert(all.end(), arguments.begin(), arguments.end());
    return all;
}

// Runs the child and judges it; its standard output as collected (empty when discarded).
Task<std::string> execute(std::optional<std::string> deviceSetPath, std::vector<std::string> arguments, Cause cause,
    Process::Output standardOutput, std::size_t outputLimit, std::stop_token stop)
{
    Process::Environment environment = Process::Environment::empty();
    try {
        environment = co_await DeveloperDirectory::subprocessEnvironment(false, stop);
    } catch (...) {
        if (isCancellation(std::current_exception()))
            throw SimulatorHostError(Cause::cancelled);
        throw SimulatorHostError(cause, { .underlyingError = std::current_exception() });
    }
    std::optional<Process::Result> result;
    // Made before the await: a braced temporary inside it is destroyed twice by g++ 12.
    Process::Configuration configuration { .arguments = argv(deviceSetPath, arguments), .environment = std::move(environment),
        .standardOutput = standardOutput, .standardOutputLimit = outputLimit, .standardErrorLimit = SimctlExecutor::textLimit };
    try {
        result = co_await Process::run(std::move(configuration), stop);
    } catch (...) {
        if (isCancellation(std::current_exception()))
            throw SimulatorHostError(Cause::cancelled);
        throw SimulatorHostError(cause, { .underlyingError = std::current_exception() });
    }
    if (!result->status.isSuccess()) {
        // The set is the executor's business, not part of what failed.
        std::string command = "simctl";
        for (const std::string& argument : arguments)
            command += " " + argument;
        std::string standardError = result->standardError;
        if (standardError.empty())
            standardError = "simctl " + (arguments.empty() ? std::string() : arguments.front()) + " failed";
        throw SimulatorHostError(cause, { .command = std::move(command), .stderrText = std::move(standardError) });
    }
    co_return std::move(result->standardOutput);
}

} // namespace

Task<> SimctlExecutor::run(std::vector<std::string> arguments, Cause cause, std::stop_token stop) const
{
    co_await execute(deviceSetPath, std::move(arguments), cause, Process::Output::Discard, textLimit, stop);
}

Task<std::string> SimctlExecutor::output(std::vector<std::string> arguments, Cause cause, std::stop_token stop) const
{
    co_return co_await execute(deviceSetPath, std::move(arguments), cause, Process::Output::Collect, textLimit, stop);
}

Task<Data> SimctlExecutor::data(std::vector<std::string> arguments, Cause cause, std::stop_token stop) const
{
    const std::string bytes = co_await execute(deviceSetPath, std::move(arguments), cause, Process::Output::Collect, dataLimit, stop);
    co_return Data(bytes.begin(), bytes.end());
}

Task<> SimctlExecutor::runIgnoringFailure(std::vector<std::string> arguments, std::stop_token stop) const
{
    const std::optional<std::string> set = deviceSetPath;
    try {
        Process::Environment environment = co_await DeveloperDirectory::subprocessEnvironment(false, stop);
        Process::Configuration configuration { .arguments = argv(set, arguments), .environment = std::move(environment),
            .standardOutput = Process::Output::Discard, .standardError = Process::Output::Discard };
        co_await Process::run(std::move(configuration), stop);
    } catch (...) {
        // Dropped, as the callers of this one ask.
    }
}

} // namespace vorlix
