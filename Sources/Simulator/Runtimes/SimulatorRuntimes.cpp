/*
 * Loads the runtimes on offer for each required platform, downloads the selected one through
 * xcodebuild and keeps the list of installed runtimes. refresh joins the runtime index with the
 * installed disk images and stores the resulting offer. startDownload runs performDownload, which
 * can delete older builds, shows each stage from downloadStream as the platform's status and ends
 * in finishDownload. An id in m_downloadTaskIDs tells the current download from a replaced or
 * cancelled one. Coroutines can outlive the model, so after a wait they test a QPointer before
 * touching members again.
 */
#include "Simulator/Runtimes/SimulatorRuntimes.h"

#include "Base/Async/LoggingFailure.h"
#include "Base/Async/Settled.h"
#include "Base/Async/Sleep.h"
#include "Base/Logging/Logger.h"
#include "Simulator/Models/DeveloperDirectory.h"
#include "Simulator/Models/SimulatorHostError.h"
#include "Simulator/PrivateSimulatorBridge/CoreDiskImage.h"
#include "Simulator/Runtimes/DownloadReporter.h"
#include "Simulator/SimulatorHosting/EmbeddedDevicePool.h"

#include <QPointer>

#include <algorithm>

namespace vorlix {

namespace {

using Cause = SimulatorHostError::Case;

const Logger& simulatorRuntimesLogger()
{
    static const Logger instance("vorlix", "SimulatorRuntimes");
    return instance;
}

// The constructor makes entries for just these platforms, and update ignores a platform without
// one. A new enumerator must be added here too, or its status stays at loading.
constexpr RequiredRuntimePlatform allPlatforms[] = { RequiredRuntimePlatform::iOS, RequiredRuntimePlatform::watchOS };

// What the status line of a failure shows.
std::string localizedDescription(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const Error& error) {
        return error.displayDescription();
    } catch (const std::exception& error) {
        return error.what();
    }
}

// How much of xcodebuild's output is handed on at a time; the reporter finds the lines.
constexpr std::size_t outputPieceSize = 64 * 1024;

// Runs one xcodebuild download and ends the stream behind the continuation. Success and
// cancellation finish it without an error, other standard exceptions finish it with that error.
// The parameters are values, because the coroutine can go on after its caller has returned.
Task<> runPlatformDownload(AsyncStream<DownloadStage>::Continuation continuation, std::shared_ptr<DownloadReporter> reporter,
    DownloadableRuntime runtime, std::stop_token stop)
{
    try {
        std::vector<std::string> arguments = co_await SimulatorRuntimes::downloadArguments(std::move(runtime), stop);
        std::optional<Process::Environment> environment;
        try {
            environment = co_await DeveloperDirectory::subprocessEnvironment(false, stop);
        } catch (const std::exception& error) {
            if (isCancellation(error))
                continuation.finish();
            else
                continuation.finish(std::current_exception());
            co_return;
        }
        // downloadArguments gives the options alone, so the program's name goes in front.
        arguments.insert(arguments.begin(), "xcodebuild");
        auto process = Process::start({ .arguments = std::move(arguments),
            .environment = std::move(environment),
            .standardOutput = Process::Output::Lines,
            .standardError = Process::Output::Lines,
            .standardOutputLimit = outputPieceSize,
            .standardErrorLimit = outputPieceSize,
            .lineOptions = { .lineEnd = LineSplitter::LineEnd::Keep, .overflow = LineSplitter::Overflow::Split } });
        // Both streams are read side by side and both are awaited before the first failure
        // is raised; a failing one leaves the other to run to its end.
        auto output = DownloadReporter::consumeStdout(reporter, process->standardOutputLines(), stop);
        auto errors = DownloadReporter::consumeStderr(reporter, process->standardErrorLines(), stop);
        // A settled failure comes back as a value, so a failing standard output cannot throw out
        // of this coroutine before standard error has been awaited.
        auto outputEnd = co_await settled(std::move(output));
        auto errorsEnd = co_await settled(std::move(errors));
        if (outputEnd.failed() || errorsEnd.failed()) {
            // The child has nothing left to say to anyone: it goes with its reader.
            process->kill();
            // When both readers failed, standard output's failure is the one raised, because the
            // second take is not reached.
            std::move(outputEnd).take();
            std::move(errorsEnd).take();
        }
        const Process::ExitStatus status = co_await process->wait(stop);
        if (status.isSuccess())
            continuation.finish();
        else
            continuation.finish(std::make_exception_ptr(SimulatorHostError(Cause::failedToDownloadRuntime)));
    } catch (const std::exception& error) {
        // The consumer has to tell a cancelled end from a successful one by its own stop token, as
        // performDownload does after its loop.
        if (isCancellation(error))
            continuation.finish();
        else
            continuation.finish(std::current_exception());
    }
}

} // namespace

SimulatorRuntimes::SimulatorRuntimes()
    : m_idleDeviceRemoval([](std::stop_token stop) { return EmbeddedDevicePool::shared().deleteUnborrowedDevices(stop); })
{
    for (const RequiredRuntimePlatform platform : allPlatforms)
        m_platformStates.emplace(platform, PlatformState {});
}

SimulatorRuntimes::~SimulatorRuntimes() = default;

DownloadStatus SimulatorRuntimes::downloadStatus(RequiredRuntimePlatform platform) const
{
    const auto it = m_platformStates.find(platform);
    return it == m_platformStates.end() ? DownloadStatus::loading() : it->second.downloadStatus;
}

std::optional<DownloadableRuntime> SimulatorRuntimes::selectedDownloadable(RequiredRuntimePlatform platform) const
{
    const auto it = m_platformStates.find(platform);
    return it == m_platformStates.end() ? std::nullopt : it->second.selectedDownloadable;
}

std::vector<DownloadableRuntime> SimulatorRuntimes::availableDownloadables(RequiredRuntimePlatform platform) const
{
    const auto it = m_platformStates.find(platform);
    return it == m_platformStates.end() ? std::vector<DownloadableRuntime> {} : it->second.availableDownloadables;
}

// Stays false during the first stretch of work inside startDownload: the status already says
// downloading, but the handle is stored only afterwards.
bool SimulatorRuntimes::hasDownloadTask(RequiredRuntimePlatform platform) const
{
    const auto it = m_platformStates.find(platform);
    return it != m_platformStates.end() && it->second.downloadTask;
}

ObservableSubscription SimulatorRuntimes::observeSetupRefresh(std::function<void()> observer)
{
    return m_setupRefreshes.observe([observer = std::move(observer)](std::uint64_t) { observer(); });
}

void SimulatorRuntimes::update(RequiredRuntimePlatform platform, const std::function<void(PlatformState&)>& change)
{
    const auto it = m_platformStates.find(platform);
    if (it == m_platformStates.end())
        return;
    // The change works on a copy that is written back whole, so a change that throws leaves the
    // entry as it was. It must not call update for the same platform, since the write-back would
    // overwrite the inner result.
    PlatformState state = it->second;
    change(state);
    // The copy shares the download handle with the entry, so a handle that the change reset is let
    // go only here, when the entry's own pointer is overwritten.
    it->second = std::move(state);
    changed();
}

void SimulatorRuntimes::changed()
{
    m_changes.set(m_changes.value() + 1);
}

// A running download is left alone, as a refresh would overwrite its status. Loading does not stop
// the load, because it is also the state before the first one; failed and empty lead to another
// try.
Task<> SimulatorRuntimes::loadIfNeeded(RequiredRuntimePlatform platform, std::stop_token stop)
{
    const DownloadStatus status = downloadStatus(platform);
    if (status.isDownloading())
        co_return;
    if (status.is<DownloadStatus::Loaded>() && !availableDownloadables(platform).empty())
        co_return;
    co_await refresh(platform, stop);
}

// A failure to read the index ends the refresh with a failed status, while a failure to list the
// disk images still leads to an offer. Cancellation during the index fetch is thrown on to the
// caller, not shown as a failure.
Task<> SimulatorRuntimes::refresh(RequiredRuntimePlatform platform, std::stop_token stop)
{
    update(platform, [](PlatformState& state) { state.downloadStatus = DownloadStatus::loading(); });
    const QPointer<SimulatorRuntimes> alive(this);
    std::optional<DownloadableRuntimesIndex> index;
    try {
        index = co_await RuntimeIndex::fetchDownloadableRuntimesIndex(stop);
    } catch (const std::exception& error) {
        if (isCancellation(error))
            throw;
        const std::string description = localizedDescription(std::current_exception());
        simulatorRuntimesLogger().error("The simulator runtime index could not be read: {}", error.what());
        if (alive)
            update(platform, [&](PlatformState& state) { state.downloadStatus = DownloadStatus::failed(description); });
        co_return;
    }
    // A machine whose disk images cannot be listed has no runtime installed.
    auto listed = co_await loggingFailure(
        fetchInstalledRuntimes(stop), simulatorRuntimesLogger(), "The installed simulator runtimes could not be listed: {}");
    std::vector<InstalledRuntime> installed = std::move(listed).value_or(std::vector<InstalledRuntime> {});
    // The installed list is passed without a move, because the model stores it below.
    RuntimeIndex::Offer offer = co_await RuntimeIndex::chooseOffer(
        platform, std::move(index->downloadables), std::move(index->sdkToSimulatorMappings), installed, stop);
    if (!alive)
        co_return;
    // Stored before update, so that its one change notice covers the installed list and the offer
    // together.
    m_installedRuntimes = std::move(installed);
    update(platform, [&](PlatformState& state) {
        // The emptiness test must come before the next line, which moves the list away.
        state.downloadStatus = offer.offered.empty() ? DownloadStatus::empty() : DownloadStatus::loaded();
        state.availableDownloadables = std::move(offer.offered);
        state.selectedDownloadable = std::move(offer.selected);
    });
}

Task<std::vector<InstalledRuntime>> SimulatorRuntimes::fetchInstalledRuntimes(std::stop_token stop)
{
    const auto manager = co_await CoreDiskImageManager::forActiveDeveloperDirectory(stop);
    const std::vector<CoreDiskImage> images = co_await manager->listDiskImages(stop);
    std::vector<InstalledRuntime> runtimes;
    for (const CoreDiskImage& image : images)
        if (auto runtime = InstalledRuntime::make(image))
            runtimes.push_back(std::move(*runtime));
    // Runs of digits compare by value: an identifier starting with 9A comes before one starting
    // with 10B, where plain text order would put 10B first.
    std::stable_sort(runtimes.begin(), runtimes.end(), [](const InstalledRuntime& lhs, const InstalledRuntime& rhs) {
        return numericCompare(lhs.identifier.uuidString(), rhs.identifier.uuidString()) < 0;
    });
    co_return runtimes;
}

// A listing that fails replaces the stored list with an empty one instead of keeping the old
// entries.
Task<> SimulatorRuntimes::reloadInstalledRuntimes(std::stop_token stop)
{
    const QPointer<SimulatorRuntimes> alive(this);
    auto listed = co_await loggingFailure(
        fetchInstalledRuntimes(stop), simulatorRuntimesLogger(), "The installed simulator runtimes could not be listed: {}");
    std::vector<InstalledRuntime> installed = std::move(listed).value_or(std::vector<InstalledRuntime> {});
    if (!alive)
        co_return;
    m_installedRuntimes = std::move(installed);
    // The installed list belongs to no platform's entry, so update is not involved and observers
    // have to be told here.
    changed();
}

Task<std::optional<std::set<std::string>>> SimulatorRuntimes::compatibleSimulatorBuilds(
    RequiredRuntimePlatform platform, std::stop_token stop)
{
    co_return co_await RuntimeIndex::compatibleSimulatorBuilds(platform, stop);
}

// Reads the stored list, so the answer is as current as the last refresh or reload. With deletable
// iOS builds A and B installed and B selected, only A is returned; a watchOS runtime or one that
// is not deletable is left out.
std::vector<InstalledRuntime> SimulatorRuntimes::previousVersions(
    RequiredRuntimePlatform platform, const DownloadableRuntime& selected) const
{
    std::vector<InstalledRuntime> previous;
    for (const InstalledRuntime& runtime : m_installedRuntimes)
        if (runtime.deletable && runtime.platformIdentifier == RuntimeIndex::installedPlatform(platform)
            && runtime.build != selected.simulatorVersion.buildUpdate)
            previous.push_back(runtime);
    return previous;
}

// Does nothing without a selection. The order matters: the new id is recorded before the old
// handle is dropped and the new task starts, so the replaced task finds an id that is not its own
// and leaves the status and handle alone.
void SimulatorRuntimes::startDownload(RequiredRuntimePlatform platform, bool deletePreviousVersions)
{
    const auto selected = selectedDownloadable(platform);
    if (!selected)
        return;
    const std::uint64_t id = m_nextTaskID++;
    m_downloadTaskIDs[platform] = id;
    // The task replaced here is cancelled as its handle goes.
    update(platform, [](PlatformState& state) {
        state.downloadTask.reset();
        state.downloadStatus = DownloadStatus::downloading({ "Downloading…", std::nullopt });
    });
    // The work runs up to its first wait right here, and what it shows meanwhile may already
    // have led to a cancel, or even to another download: its handle is kept only while it is
    // still the platform's download.
    auto task = std::make_shared<TaskHandle>(this, [this, id, deletePreviousVersions, platform, runtime = *selected](std::stop_token stop) {
        return performDownload(this, id, deletePreviousVersions, platform, runtime, stop);
    });
    // No id means a cancel or work that has already ended, another id means a newer start. A
    // finished task's handle is not stored either: release has already run and would not clear it,
    // so hasDownloadTask would go on reporting a download.
    const auto current = m_downloadTaskIDs.find(platform);
    if (current == m_downloadTaskIDs.end() || current->second != id || task->isFinished()) {
        task->cancel();
        return;
    }
    update(platform, [&](PlatformState& state) { state.downloadTask = std::move(task); });
}

// The id goes first, so the interrupted work no longer counts as the current download and its
// release leaves the entry alone. The selection is kept, so the same runtime can be started again.
void SimulatorRuntimes::cancelDownload(RequiredRuntimePlatform platform)
{
    m_downloadTaskIDs.erase(platform);
    update(platform, [](PlatformState& state) {
        if (state.downloadTask)
            state.downloadTask->cancel();
        state.downloadTask.reset();
        state.downloadStatus = DownloadStatus::loaded();
    });
}

// Selection and status change before the waits, so the end of the download shows without waiting
// for the clean-up. Setup observers are told last, after the installed list was reloaded. An
// exception from the device removal skips both steps and reaches performDownload's handler.
Task<> SimulatorRuntimes::finishDownload(RequiredRuntimePlatform platform, std::stop_token stop)
{
    const QPointer<SimulatorRuntimes> alive(this);
    update(platform, [](PlatformState& state) {
        state.selectedDownloadable.reset();
        state.downloadStatus = DownloadStatus::loaded();
    });
    co_await m_idleDeviceRemoval(stop);
    if (!alive)
        co_return;
    co_await reloadInstalledRuntimes(stop);
    if (!alive)
        co_return;
    m_setupRefreshes.set(m_setupRefreshes.value() + 1);
}

// Carries one download from the clean-up to the announcement. The runtime is its own copy, so
// clearing or changing the platform's selection meanwhile does not affect it.
Task<> SimulatorRuntimes::performDownload(SimulatorRuntimes* self, std::uint64_t task, bool deletePreviousVersions,
    RequiredRuntimePlatform platform, DownloadableRuntime selected, std::stop_token stop)
{
    const QPointer<SimulatorRuntimes> alive(self);
    // Only the task's own handle is let go: a download started since has a handle of its own.
    const auto release = [&] {
        // Ids start at 1, so the zero that this lookup inserts after a cancel matches no task.
        if (!alive || self->m_downloadTaskIDs[platform] != task)
            return;
        self->m_downloadTaskIDs.erase(platform);
        auto& state = self->m_platformStates[platform];
        // Dropped on a later turn of the event loop, not from inside the work it owns.
        postTo(self, [handle = std::move(state.downloadTask)] {});
        // The entry was changed directly and not through update, so the notice is given here.
        self->changed();
    };
    try {
        if (deletePreviousVersions) {
            const std::vector<InstalledRuntime> previous = self->previousVersions(platform, selected);
            if (!previous.empty()) {
                self->update(platform, [](PlatformState& state) {
                    state.downloadStatus = DownloadStatus::downloading({ "Deleting previous versions…", std::nullopt });
                });
                for (const InstalledRuntime& runtime : previous) {
                    // Checked before each deletion: a cancel during the first of three leaves at
                    // least the third installed.
                    checkCancellation(stop);
                    co_await deleteRuntime(runtime, stop);
                }
                if (!alive)
                    co_return;
                co_await self->reloadInstalledRuntimes(stop);
            }
        }
        AsyncStream<DownloadStage> stages = downloadStream(selected);
        // Each stage replaces the platform's status. An error that finished the stream is raised
        // by this wait and lands in the handler below.
        while (auto stage = co_await stages.next(stop)) {
            if (!alive)
                co_return;
            self->update(platform, [&](PlatformState& state) { state.downloadStatus = DownloadStatus::downloading(std::move(*stage)); });
        }
        // The stages also end quietly when the download was cancelled: nothing was installed
        // then, so the selection stays and nothing is cleaned up or announced.
        checkCancellation(stop);
        if (!alive)
            co_return;
        co_await self->finishDownload(platform, stop);
    } catch (const std::exception& error) {
        if (!alive)
            co_return;
        // A download replaced by a newer one leaves the status to it.
        const auto current = self->m_downloadTaskIDs.find(platform);
        // Task 1 stops here when the map holds 2, but goes on when it holds 1 or has no entry. No
        // entry means a cancel, which still sets the loaded status below.
        if (current != self->m_downloadTaskIDs.end() && current->second != task)
            co_return;
        if (isCancellation(error)) {
            self->update(platform, [](PlatformState& state) { state.downloadStatus = DownloadStatus::loaded(); });
        } else {
            simulatorRuntimesLogger().error("The simulator runtime download failed: {}", error.what());
            const std::string description = localizedDescription(std::current_exception());
            self->update(platform, [&](PlatformState& state) { state.downloadStatus = DownloadStatus::failed(description); });
        }
    }
    // Reached after success, cancellation and failure alike. The early returns skip it because the
    // model is gone or a newer download owns the entry, so there is no handle to let go.
    release();
}

// An iOS runtime of build B that lists arm64 gives, with Xcode 26, the arguments -downloadPlatform
// iOS -buildVersion B -architectureVariant arm64. With an older Xcode, or without arm64, the last
// two are left out.
Task<std::vector<std::string>> SimulatorRuntimes::downloadArguments(DownloadableRuntime runtime, std::stop_token stop)
{
    // The build comes from the network's index: one that xcodebuild could read as an option is
    // no build.
    const std::string& build = runtime.simulatorVersion.buildUpdate;
    // The empty test comes first, because front on an empty string is undefined.
    if (build.empty() || build.front() == '-')
        throw SimulatorHostError(
            Cause::failedToDownloadRuntime, { .internalDetails = "The runtime's build \"" + build + "\" is not a build version." });
    std::vector<std::string> arguments { "-downloadPlatform", std::string(platformName(runtime.platform)), "-buildVersion",
        runtime.simulatorVersion.buildUpdate };
    if (runtime.hasArchitecture(SimulatorArchitecture::arm64)) {
        const auto xcode = co_await DeveloperDirectory::xcodeVersion(false, stop);
        // An Xcode whose version is not known is treated like an older one and gets no variant
        // option.
        if (xcode && *xcode >= SemanticVersion { .major = 26 }) {
            arguments.push_back("-architectureVariant");
            arguments.push_back("arm64");
        }
    }
    co_return arguments;
}

// A plain function and not a coroutine, so an unsupported content type throws at the call itself,
// before a stream or a process exists.
AsyncStream<DownloadStage> SimulatorRuntimes::downloadStream(const DownloadableRuntime& runtime)
{
    if (runtime.contentType != DownloadableRuntime::ContentType::cryptexDiskImage)
        throw SimulatorHostError(Cause::unsupportedRuntimeFormat);
    auto [stream, continuation] = AsyncStream<DownloadStage>::makeStream();
    auto reporter = std::make_shared<DownloadReporter>(continuation);
    // Shared, because the termination callback below must keep the handle after this function
    // returns and cancel through it.
    auto producer = std::make_shared<TaskHandle>([continuation = continuation, reporter, runtime](std::stop_token stop) {
        return runPlatformDownload(continuation, reporter, runtime, stop);
    });
    // The consumer going away, or stopping, stops xcodebuild.
    continuation.setOnTermination([producer](AsyncStream<DownloadStage>::Termination) { producer->cancel(); });
    // A structured binding is not moved implicitly on return, so the move is written out.
    return std::move(stream);
}

// The record holds plain values, so the framework's image is looked up again by its identifier. If
// it is no longer there, the error also ends a download that was deleting previous versions,
// before xcodebuild is started.
Task<> SimulatorRuntimes::deleteRuntime(InstalledRuntime runtime, std::stop_token stop)
{
    const auto manager = co_await CoreDiskImageManager::forActiveDeveloperDirectory(stop);
    auto image = co_await manager->diskImage(runtime.identifier, stop);
    if (!image)
        throw SimulatorHostError(Cause::failedToDeleteRuntime,
            { .internalDetails = "No runtime disk image found for " + runtime.identifier.uuidString() + "." });
    co_await manager->deleteDiskImage(std::move(*image), stop);
}

} // namespace vorlix
