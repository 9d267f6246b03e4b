#include "Simulator/SimulatorHosting/AppController.h"

#include "Base/Async/AsyncStream.h"
#include "Base/Logging/Logger.h"
#include "Base/Process/Process.h"
#include "Base/Text/Text.h"
#include "Simulator/Models/DeveloperDirectory.h"
#include "Simulator/Models/LogMetadata.h"

#include <memory>
#include <optional>

namespace vorlix {

namespace {

namespace fs = std::filesystem;
using Cause = SimulatorHostError::Cause;

// What the two stream readers of one launch share; they run on the launching thread.
struct ConsoleRelay {
    std::string bundleID;
    AppController::OutputHandler onOutput;
    // Stops both readers: the caller's stop, or the first reader that failed.
    std::stop_source halt;
    std::exception_ptr failure;
};

Task<> relayLines(AsyncStream<std::string> lines, bool isStandardOutput, std::shared_ptr<ConsoleRelay> relay)
{
    try {
        while (auto line = co_await lines.next(relay->halt.get_token())) {
            if (isStandardOutput && AppController::isLaunchReport(*line, relay->bundleID))
                continue;
            relay->onOutput(*line);
        }
    } catch (...) {
        if (!relay->failure)
            relay->failure = std::current_exception();
        relay->halt.request_stop();
    }
}

const Logger& appControllerLogger()
{
    static const Logger logger("app.vorlix", "AppController");
    return logger;
}

// The step, then the record's fields in their fixed order: "Installing app: deviceID=…, name=…".
void logStep(std::string_view step, Device::ID deviceID, std::string name, std::string bundleID)
{
    LogMetadata metadata;
    metadata.deviceID = deviceID;
    metadata.name = std::move(name);
    metadata.bundleID = std::move(bundleID);
    std::string fields;
    for (const auto& [label, text] : metadata.orderedFields())
        fields += (fields.empty() ? "" : ", ") + label + "=" + text;
    appControllerLogger().debug("{}: {}", step, fields);
}

SimulatorHostError launchFailure(const std::exception_ptr& error)
{
    if (isCancellation(error))
        return SimulatorHostError(Cause::cancelled);
    return SimulatorHostError(Cause::failedToLaunchAppWithSimctl, { .underlyingError = error });
}

} // namespace

bool AppController::isLaunchReport(std::string_view line, std::string_view bundleID)
{
    // Matching clusters spell the same bytes, so a line that does not begin with them is no
    // report; this keeps the cluster breaking off the app's own lines.
    if (!line.starts_with(bundleID) || !line.substr(bundleID.size()).starts_with(": "))
        return false;
    const auto characters = graphemeClusters(line);
    const auto identifier = graphemeClusters(bundleID);
    if (characters.size() < identifier.size() + 3)
        return false;
    // Character by character, so an identifier whose last letter carries a mark in the line
    // is another identifier.
    for (std::size_t i = 0; i < identifier.size(); ++i)
        if (characters[i] != identifier[i])
            return false;
    std::size_t at = identifier.size();
    if (characters[at] != ":" || characters[at + 1] != " ")
        return false;
    at += 2;
    const std::size_t firstDigit = at;
    while (at < characters.size() && characters[at].size() == 1 && characters[at][0] >= '0' && characters[at][0] <= '9')
        ++at;
    if (at == firstDigit)
        return false;
    // "\r\n" is one character, and not a line feed.
    return at == characters.size() || (at + 1 == characters.size() && characters[at] == "\n");
}

// The identifier and the device's name serve the debug log only.
Task<> AppController::install(fs::path appAt, std::string bundleID, Device device, std::stop_token stop) const
{
    logStep("Installing app", device.id, device.name, bundleID);
    // Made before the await: a braced temporary inside it is destroyed twice by g++ 12.
    std::vector<std::string> arguments { "install", device.id.description(), appAt.string() };
    co_await executor.run(std::move(arguments), Cause::failedToInstallAppWithSimctl, stop);
}

Task<> AppController::launch(
    std::string bundleID, Device::ID deviceID, std::string deviceName, OutputHandler onOutput, std::stop_token stop) const
{
    logStep("Launching app", deviceID, deviceName, bundleID);
    std::vector<std::string> arguments { "xcrun", "simctl" };
    if (executor.deviceSetPath) {
        arguments.push_back("--set");
        arguments.push_back(*executor.deviceSetPath);
    }
    arguments.insert(arguments.end(), { "launch", "--console-pty", deviceID.description(), bundleID });

    std::optional<Process::Environment> environment;
    try {
        environment = co_await DeveloperDirectory::subprocessEnvironment(false, stop);
    } catch (...) {
        if (isCancellation(std::current_exception()))
            throw SimulatorHostError(Cause::cancelled);
        throw;
    }
    // The tool hands variables of this prefix to the app, without it: the app's console is then
    // written as it goes instead of when its buffer fills.
    environment->set("SIMCTL_CHILD_NSUnbufferedIO", "YES");

    auto relay = std::make_shared<ConsoleRelay>();
    relay->bundleID = std::move(bundleID);
    relay->onOutput = std::move(onOutput);
    std::unique_ptr<Process> process;
    try {
        process = Process::start({ .arguments = std::move(arguments),
            .environment = std::move(environment),
            .standardOutput = Process::Output::Lines,
            .standardError = Process::Output::Lines,
            .standardOutputLimit = lineLimit,
            .standardErrorLimit = lineLimit,
            .lineOptions = { .lineEnd = LineSplitter::LineEnd::Keep, .overflow = LineSplitter::Overflow::Split } });
    } catch (...) {
        throw launchFailure(std::current_exception());
    }

    std::exception_ptr failure;
    {
        std::stop_callback onStop(stop, [relay] { relay->halt.request_stop(); });
        // Both readers run at once, so lines reach the handler in the order they arrive.
        auto standardOutput = relayLines(process->standardOutputLines(), true, relay);
        auto standardError = relayLines(process->standardErrorLines(), false, relay);
        co_await std::move(standardOutput);
        co_await std::move(standardError);
        failure = relay->failure;
    }
    // A stop ends the tool here, waiting until it has gone; a reader's failure ends it too.
    if (failure && !stop.stop_requested())
        process->kill();
    try {
        co_await process->wait(stop);
    } catch (...) {
        throw launchFailure(std::current_exception());
    }
    if (stop.stop_requested())
        throw SimulatorHostError(Cause::cancelled);
    if (failure)
        throw launchFailure(failure);
}

} // namespace vorlix
