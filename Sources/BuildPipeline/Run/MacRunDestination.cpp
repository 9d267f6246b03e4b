/*
 * Runs a built Mac app in place as a child process and hands its output to the run's handler. The
 * build settings ask for a macOS build, while preparing and installing do no more than check for a
 * stop, since the bundle is started from where it lies. launch does the work: it finds the
 * executable through the bundle's Info.plist, starts it, waits for it to end and turns failures
 * into cancelled or launchFailed.
 */
#include "BuildPipeline/Run/MacRunDestination.h"

#include "Base/Async/Detach.h"
#include "Base/Core/Data.h"
#include "Base/Files/PathSafety.h"
#include "BuildPipeline/Run/ProcessOutputRelay.h"
#include "BuildPipeline/Run/RunDestinationError.h"
#include "Foundation/PropertyList/PropertyList.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

namespace vorlix {

namespace {

namespace fs = std::filesystem;

// The executable the bundle names, inside its Contents/MacOS.
fs::path executableOf(const fs::path& bundle)
{
    const fs::path infoPlist = bundle / "Contents" / "Info.plist";
    JSON info;
    try {
        std::ifstream in(infoPlist, std::ios::binary);
        if (!in)
            throw std::runtime_error("The file \"" + infoPlist.string() + "\" couldn't be opened: " + std::strerror(errno));
        // The extra parentheses around the first iterator keep this from being parsed as a
        // function declaration.
        const Data bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        info = propertyListToJSON(bytes);
    } catch (const std::exception& failure) {
        throw RunDestinationError::launchFailed(std::string("Could not read app Info.plist: ") + failure.what());
    }
    // find is asked of an object alone; any other plist root gets end() and is refused below.
    const auto executable = info.is_object() ? info.find("CFBundleExecutable") : info.end();
    // The name is joined to the bundle's own folder: one that could lead out of it ("..", a
    // path) names no executable of this bundle.
    if (!info.is_object() || executable == info.end() || !executable->is_string()
        || !PathSafety::isSingleComponent(executable->get_ref<const std::string&>()))
        throw RunDestinationError::launchFailed("Could not read CFBundleExecutable from Info.plist");
    // A bundle Demo.app naming "Demo" gives Demo.app/Contents/MacOS/Demo; a name such as "../Demo"
    // has been refused above.
    return bundle / "Contents" / "MacOS" / executable->get<std::string>();
}

} // namespace

Task<BuildSettings> MacRunDestination::buildSettings(
    BuildProject project, BuildSettings::Source source, const VorlixClient::Session*, std::stop_token stop) const
{
    checkCancellation(stop);
    co_return BuildSettings {
        .project = std::move(project),
        .source = std::move(source),
        .destination = BuildSettings::Destination::macOS(),
        .deviceFamily = std::nullopt,
        .targetName = std::nullopt,
        .bundleID = std::nullopt,
        .signingTeamID = std::nullopt,
    };
}

Task<MacRunDestination::Nothing> MacRunDestination::runSettings(BuildProject, BuildSettings::Source, std::stop_token stop) const
{
    checkCancellation(stop);
    co_return Nothing {};
}

Task<DevicePreparationResult<MacDeviceHandle>> MacRunDestination::prepareDevice(bool, std::stop_token stop) const
{
    checkCancellation(stop);
    co_return DevicePreparationResult<MacDeviceHandle>::prepared(
        PreparedDevice<MacDeviceHandle> { .device = {}, .bezelImage = {}, .bezelPath = {}, .isNew = false });
}

Task<> MacRunDestination::install(AppBundle, MacDeviceHandle, std::stop_token stop) const
{
    checkCancellation(stop);
    co_return;
}

Task<> MacRunDestination::launch(AppBundle app, MacDeviceHandle, Nothing, RunOutputHandler onOutput, std::stop_token stop) const
{
    // A bundle whose executable cannot be determined fails here with launchFailed, before any
    // process is started.
    const fs::path executable = executableOf(app.bundleURL());
    Process::Environment environment = Process::Environment::current();
    // The app gets the current environment plus this variable, so that its log output arrives as
    // it is written rather than when a buffer fills.
    environment.set("NSUnbufferedIO", "YES");
    Process::Configuration configuration { .arguments = { executable.string() }, .environment = std::move(environment) };
    std::exception_ptr failure;
    try {
        // However the app ends, the run has done its work.
        co_await runRelayingOutput(std::move(configuration), std::move(onOutput), stop);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    // Asked first, or a stopped run would be reported as an app that failed to launch.
    if (isCancellation(failure))
        throw RunDestinationError::cancelled();
    throw RunDestinationError::launchFailed(describeFailure(failure));
}

} // namespace vorlix
