/*
 * Installs and launches an app on a connected device by running xcrun devicectl, and learns from
 * the tool's JSON result file whether the device was locked. install and launch work alike: they
 * create an empty result file, get the tool's environment, run the tool, then read the file before
 * it is removed at the end of the call. Preparing merely hands back the device this destination
 * was made with, and the build settings carry that device's udid and family along with the signing
 * team.
 */
#include "BuildPipeline/Run/PhysicalDeviceRunDestination.h"

#include "Base/Async/Detach.h"
#include "Base/Core/UUID.h"
#include "Base/Files/AppPaths.h"
#include "Base/JSON/JSONCodec.h"
#include "BuildPipeline/Run/DeviceToolResultFile.h"
#include "BuildPipeline/Run/ProcessOutputRelay.h"
#include "BuildPipeline/Run/RunDestinationError.h"
#include "Simulator/Models/DeveloperDirectory.h"

#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace vorlix {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t collectedTextLimit = 4096;

Task<Process::Environment> toolEnvironment(std::stop_token stop)
{
    try {
        co_return co_await DeveloperDirectory::subprocessEnvironment(false, stop);
    } catch (...) {
        if (isCancellation(std::current_exception()))
            throw RunDestinationError::cancelled();
        throw RunDestinationError::genericError(describeFailure(std::current_exception()));
    }
}

// A failure of running the tool, as this destination reports it.
[[noreturn]] void throwToolFailure(const std::exception_ptr& failure)
{
    if (isCancellation(failure))
        throw RunDestinationError::cancelled();
    try {
        // Rethrown to learn its type: an error that is already a RunDestinationError goes out
        // unchanged, so its kind is not flattened into a generic one.
        std::rethrow_exception(failure);
    } catch (const RunDestinationError&) {
        throw;
    } catch (...) { }
    throw RunDestinationError::genericError(describeFailure(failure));
}

// Walks the chain of underlying errors in a loop. Started at depth 1, an outer error of another
// domain whose userInfo.NSUnderlyingError.error has the domain FBSOpenApplicationErrorDomain and
// code 7 fails the test at depth 1 and matches at depth 2. Past maximumErrorDepth the answer is
// false.
bool isLockedError(const JSON& error, int depth)
{
    // Each level is followed only while it is an object of the expected shape; a tool that
    // nests without end must not take the stack with it.
    for (const JSON* current = &error; depth <= PhysicalDeviceRunDestination::maximumErrorDepth; ++depth) {
        if (!current->is_object())
            return false;
        const auto domain = current->find("domain");
        const auto code = current->find("code");
        // Types are checked before values, so a code given as the text "7" does not match.
        if (domain != current->end() && domain->is_string() && *domain == "FBSOpenApplicationErrorDomain" && code != current->end()
            && code->is_number_integer() && *code == 7)
            return true;
        const auto userInfo = current->find("userInfo");
        if (userInfo == current->end() || !userInfo->is_object())
            return false;
        const auto underlying = userInfo->find("NSUnderlyingError");
        if (underlying == userInfo->end() || !underlying->is_object())
            return false;
        const auto nested = underlying->find("error");
        if (nested == underlying->end())
            return false;
        current = &*nested;
    }
    return false;
}

} // namespace

// Answers false for a file that is absent, too large, empty or not a JSON object, which leaves the
// caller to judge by the tool's status or failure instead.
bool PhysicalDeviceRunDestination::isDeviceLocked(const fs::path& resultFile)
{
    std::ifstream in(resultFile, std::ios::binary);
    if (!in)
        return false;
    // One byte more than the limit is asked for: a file of exactly maximumResultSize bytes is
    // accepted, while a longer one fills the buffer and is refused without reading the rest.
    std::string text(maximumResultSize + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    if (static_cast<std::size_t>(in.gcount()) > maximumResultSize)
        return false;
    // A shorter file sets the stream's fail bit, but gcount still tells how many bytes came; the
    // unused zeros are cut off before parsing.
    text.resize(static_cast<std::size_t>(in.gcount()));
    const JSON result = JSON::parse(text, nullptr, false);
    if (result.is_discarded() || !result.is_object())
        return false;
    const auto error = result.find("error");
    if (error == result.end())
        return false;
    return isLockedError(*error, 1);
}

Task<BuildSettings> PhysicalDeviceRunDestination::buildSettings(
    BuildProject project, BuildSettings::Source source, const VorlixClient::Session*, std::stop_token stop) const
{
    checkCancellation(stop);
    co_return BuildSettings {
        .project = std::move(project),
        .source = std::move(source),
        .destination = BuildSettings::Destination::device(device.udid),
        .deviceFamily = device.family,
        .targetName = std::nullopt,
        .bundleID = std::nullopt,
        .signingTeamID = signingTeamID,
    };
}

Task<PhysicalDeviceRunDestination::Nothing> PhysicalDeviceRunDestination::runSettings(
    BuildProject, BuildSettings::Source, std::stop_token stop) const
{
    checkCancellation(stop);
    co_return Nothing {};
}

Task<DevicePreparationResult<ConnectedDevice>> PhysicalDeviceRunDestination::prepareDevice(bool, std::stop_token stop) const
{
    checkCancellation(stop);
    co_return DevicePreparationResult<ConnectedDevice>::prepared(
        PreparedDevice<ConnectedDevice> { .device = device, .bezelImage = {}, .bezelPath = {}, .isNew = false });
}

Task<> PhysicalDeviceRunDestination::install(AppBundle app, ConnectedDevice target, std::stop_token stop) const
{
    // Optional so that creation can fail inside the try while the file lives on until the method
    // ends, after its result has been read.
    std::optional<DeviceToolResultFile> result;
    try {
        result.emplace("devicectl-install-");
    } catch (...) {
        throwToolFailure(std::current_exception());
    }
    Process::Environment environment = co_await toolEnvironment(stop);
    Process::Configuration configuration { .arguments = { "xcrun", "devicectl", "device", "install", "app", "--device", target.udid,
                                               app.bundleURL().string(), "--json-output", result->path().string() },
        .environment = std::move(environment),
        .standardOutput = Process::Output::CollectHead,
        .standardError = Process::Output::CollectHead,
        .standardOutputLimit = collectedTextLimit,
        .standardErrorLimit = collectedTextLimit };
    std::optional<Process::Result> ran;
    std::exception_ptr failure;
    try {
        ran = co_await Process::run(std::move(configuration), stop);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        throwToolFailure(failure);
    // Asked before the exit status, since otherwise a locked device whose install failed would be
    // reported as a plain installFailed.
    if (isDeviceLocked(result->path()))
        throw RunDestinationError::deviceLocked();
    // A failure to run the tool has been thrown above, so ran holds a value here.
    if (!ran->status.isSuccess())
        throw RunDestinationError::installFailed(ran->standardError.empty() ? "Unknown error" : ran->standardError);
}

Task<> PhysicalDeviceRunDestination::launch(
    AppBundle app, ConnectedDevice target, Nothing, RunOutputHandler onOutput, std::stop_token stop) const
{
    std::optional<DeviceToolResultFile> result;
    try {
        result.emplace("devicectl-launch-");
    } catch (...) {
        throwToolFailure(std::current_exception());
    }
    Process::Environment environment = co_await toolEnvironment(stop);
    Process::Configuration configuration { .arguments
        = { "xcrun", "devicectl", "device", "process", "launch", "--device", target.udid, "--environment-variables",
            R"({"NSUnbufferedIO":"YES"})", app.bundleIdentifier, "--json-output", result->path().string() },
        .environment = std::move(environment) };
    std::exception_ptr failure;
    try {
        // Whatever its status, the tool has done what it could; only the result says more.
        co_await runRelayingOutput(std::move(configuration), std::move(onOutput), stop);
    } catch (...) {
        failure = std::current_exception();
    }
    // A stop wins over whatever the result file says.
    if (failure && isCancellation(failure))
        throw RunDestinationError::cancelled();
    // Read even when running the tool failed, so that a lock is named rather than hidden behind a
    // generic error.
    if (isDeviceLocked(result->path()))
        throw RunDestinationError::deviceLocked();
    if (failure)
        throwToolFailure(failure);
}

} // namespace vorlix
