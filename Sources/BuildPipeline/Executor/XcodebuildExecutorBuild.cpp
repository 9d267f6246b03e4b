#include "BuildPipeline/Executor/XcodebuildExecutor.h"

#include "Base/Files/PathSafety.h"
#include "Base/Async/Race.h"
#include "Base/Async/TaskHandle.h"
#include "Base/Files/AppPaths.h"
#include "Base/Text/Text.h"

#include <algorithm>

namespace vorlix {

namespace fs = std::filesystem;

// What the executor's builds share with it; held by each build, so a build that ends after the
// executor went changes nothing that is gone.
struct XcodebuildExecutor::Shared {
    State state;
    // The latest build started; kept when it is cancelled, until it has ended as current.
    std::shared_ptr<RunningBuild> building;
    std::optional<BuildResult> lastResult;
    std::optional<Logs> lastLogs;
    UUID activeBuildID = UUID::random();
};

struct XcodebuildExecutor::RunningBuild {
    std::optional<BuildResult> result;
    std::exception_ptr error;
    TaskHandle handle;
};

XcodebuildExecutor::XcodebuildExecutor()
    : m_shared(std::make_shared<Shared>())
    , m_buildScopeKey(UUID::random().uuidString())
{ }

XcodebuildExecutor::~XcodebuildExecutor()
{
    cancel(*m_shared);
}

XcodebuildExecutor::State XcodebuildExecutor::state() const { return m_shared->state; }
const std::optional<XcodebuildExecutor::BuildResult>& XcodebuildExecutor::lastResult() const { return m_shared->lastResult; }
const std::optional<XcodebuildExecutor::Logs>& XcodebuildExecutor::lastLogs() const { return m_shared->lastLogs; }
const UUID& XcodebuildExecutor::activeBuildID() const { return m_shared->activeBuildID; }

void XcodebuildExecutor::cancel() { cancel(*m_shared); }

void XcodebuildExecutor::cancel(Shared& shared)
{
    // The running build is asked to stop but not awaited: its tool is stopped by the runner,
    // and the next build waits for that before it touches the folders they share.
    if (shared.state.kind == State::Kind::building && shared.building)
        shared.building->handle.cancel();
    shared.activeBuildID = UUID::random();
    shared.state = State {};
}

std::vector<std::string> XcodebuildExecutor::outputLines(std::string_view output)
{
    // Vertical tab and form feed end lines here too.
    std::string text(output);
    std::replace_if(text.begin(), text.end(), [](char c) { return c == '\v' || c == '\f'; }, '\n');
    std::vector<std::string> lines = splitLines(text);
    std::erase_if(lines, [](const std::string& line) { return line.empty(); });
    return lines;
}

std::vector<std::string> XcodebuildExecutor::lastLogLines() const
{
    if (!m_shared->lastLogs)
        return {};
    return outputLines(m_shared->lastLogs->output());
}

Task<XcodebuildExecutor::BuildResult> XcodebuildExecutor::build(BuildSettings settings, std::optional<fs::path> buildDirectoryURL, std::stop_token stop)
{
    // Also a build cancelled just before (as the coordinator does): its tool may still be ending.
    std::shared_ptr<RunningBuild> superseded = m_shared->building;
    cancel(*m_shared);
    const UUID identity = UUID::random();
    m_shared->activeBuildID = identity;
    m_shared->lastResult.reset();
    auto running = std::make_shared<RunningBuild>();
    std::weak_ptr<RunningBuild> slot = running;
    running->handle = TaskHandle([slot, settings = std::move(settings), buildDirectoryURL = std::move(buildDirectoryURL), scope = m_buildScopeKey,
                                     superseded = std::move(superseded)](std::stop_token token) -> Task<> {
        // Failures are the build's outcome, handed to its caller, never the handle's to log.
        std::optional<BuildResult> result;
        std::exception_ptr error;
        try {
            result = co_await buildWork(settings, buildDirectoryURL, scope, superseded, token);
        } catch (...) {
            error = std::current_exception();
        }
        if (auto build = slot.lock()) {
            build->result = std::move(result);
            build->error = error;
        }
    });
    m_shared->building = running;
    m_shared->state = State { State::Kind::building, std::nullopt };
    return awaitBuild(m_shared, std::move(running), identity, std::move(stop));
}

Task<XcodebuildExecutor::BuildResult> XcodebuildExecutor::awaitBuild(
    std::shared_ptr<Shared> shared, std::shared_ptr<RunningBuild> running, UUID identity, std::stop_token stop)
{
    std::exception_ptr waitFailure;
    try {
        co_await running->handle.result(stop);
    } catch (...) {
        waitFailure = std::current_exception();
    }
    const bool current = shared->activeBuildID == identity;
    if (waitFailure) {
        // Stopped by the caller, or the work itself was stopped before it could say so.
        if (current) {
            cancel(*shared);
        }
        throw ExecutorError::cancelled();
    }
    if (!current)
        throw ExecutorError::cancelled();
    shared->building.reset();
    if (running->result) {
        shared->state = State {};
        shared->lastResult = running->result;
        shared->lastLogs = running->result->logs;
        co_return std::move(*running->result);
    }
    try {
        std::rethrow_exception(running->error);
    } catch (const ExecutorError& error) {
        if (error.errorCase() == ExecutorError::Case::cancelled || isCancellation(running->error)) {
            shared->state = State {};
            throw ExecutorError::cancelled();
        }
        if (error.logs() && (error.errorCase() == ExecutorError::Case::buildFailed || error.errorCase() == ExecutorError::Case::builtAppNotFound))
            shared->lastLogs = error.logs();
        shared->state = State { State::Kind::error, error };
        throw;
    } catch (...) {
        if (isCancellation(std::current_exception())) {
            shared->state = State {};
            throw ExecutorError::cancelled();
        }
        const std::exception* failure = exceptionIn(std::current_exception());
        auto generic = ExecutorError::genericError(failure ? failure->what() : "unknown error");
        shared->state = State { State::Kind::error, generic };
        throw generic;
    }
}

Task<XcodebuildExecutor::BuildResult> XcodebuildExecutor::buildWork(BuildSettings settings, std::optional<fs::path> buildDirectoryURL,
    std::string scope, std::shared_ptr<RunningBuild> superseded, std::stop_token stop)
{
    // The build this one replaced may still have its tool running in the folders both use.
    if (superseded && !superseded->handle.isFinished()) {
        // Named first: a closure made inside the await is destroyed twice by g++ 12.
        auto ending = [superseded](std::stop_token token) { return superseded->handle.result(token); };
        try {
            co_await withTimeout(supersededBuildWait, std::move(ending), stop);
        } catch (...) {
            if (stop.stop_requested())
                throw ExecutorError::cancelled();
            // Its outcome is not ours; only its end was awaited.
        }
    }
    if (stop.stop_requested())
        throw ExecutorError::cancelled();

    const ResolvedBuildInput input = ResolvedBuildInput::resolve(settings);
    const auto cleanUp = [&input] {
        if (input.workspaceURLToDelete) {
            std::error_code ignored;
            fs::remove_all(*input.workspaceURLToDelete, ignored);
        }
    };
    try {
        const fs::path base = buildDirectoryURL.value_or(AppPaths::temporary());
        const fs::path products = base / (buildDirectoryURL ? "BuildProducts" : "VorlixBuildProducts") / scope;
        const fs::path derivedData = base / (buildDirectoryURL ? "DerivedData" : "VorlixDerivedData") / scope;
        for (const fs::path& folder : { products, derivedData }) {
            std::error_code error;
            fs::create_directories(folder, error);
            if (error)
                throw ExecutorError::genericError(fs::filesystem_error("Could not create the build folder", folder, error).what());
        }
        // The name comes from the project file, which may be anyone's: the built app is
        // removed at this path before each build, so it must stay inside the products folder.
        if (!PathSafety::isSingleComponent(input.fullProductName))
            throw ExecutorError::genericError("The product name \"" + input.fullProductName + "\" is not a single file name.");
        const fs::path appLocation = products / input.fullProductName;
        AppBundle bundle(appLocation, input.bundleID);

        const auto key = co_await buildInputKey(settings, input, stop);
        if (stop.stop_requested())
            throw ExecutorError::cancelled();
        if (key && restoreCachedBuild(*key, input.fullProductName, appLocation)) {
            cleanUp();
            co_return BuildResult { std::move(bundle), Logs {} };
        }
        {
            std::error_code ignored;
            fs::remove_all(appLocation, ignored);
        }

        auto arguments = xcodebuildArguments({
            .container = input.container,
            .schemeName = input.schemeName,
            .bundleID = input.bundleID,
            .deploymentTarget = input.deploymentTarget.value_or(""),
            .capabilityOverrides = input.capabilityOverrides,
            .applyProjectOverrides = input.applyProjectOverrides,
            .marketingVersion = settings.project.version,
            .deviceFamily = settings.deviceFamily,
            .signingTeamID = settings.signingTeamID,
            .derivedDataPath = derivedData,
            .action = BuildAction { products, settings.destination },
        });
        RunResult run = co_await runXcodebuild(std::move(arguments), stop);
        if (run.status != Process::ExitStatus::exited(0))
            throw ExecutorError::buildFailed(std::move(run.logs));
        std::error_code error;
        if (!fs::exists(appLocation, error))
            throw ExecutorError::builtAppNotFound(appLocation.string(), std::move(run.logs));
        if (key)
            storeBuildInCache(*key, input.fullProductName, appLocation);
        cleanUp();
        co_return BuildResult { std::move(bundle), std::move(run.logs) };
    } catch (...) {
        cleanUp();
        throw;
    }
}

} // namespace vorlix
