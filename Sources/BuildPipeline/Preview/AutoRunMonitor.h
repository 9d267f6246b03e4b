#pragma once

#include "Base/Async/AsyncStream.h"
#include "Base/Async/Clock.h"
#include "Base/Async/TaskHandle.h"
#include "BuildPipeline/Build/BuildProject.h"
#include "BuildPipeline/Build/BuildSettings.h"
#include "BuildPipeline/Preview/AutoRunSource.h"
#include "BuildPipeline/Run/RunStatus.h"

#include <chrono>
#include <memory>
#include <optional>

namespace vorlix {

// Turns the changes of one auto-run source into run requests for a preview group: it keeps the
// latest build source and project, and once changes have stopped for half a second it puts one
// request on `runs`. It decides nothing about building or devices. Main thread only.
//
// Its tasks hold it weakly: dropping the last owner stops the watching, drops a pending request
// and finishes `runs` after the requests already there.
class AutoRunMonitor : public std::enable_shared_from_this<AutoRunMonitor> {
public:
    struct RunRequest {
        BuildSettings::Source source;
        BuildProject project;
        RunTrigger trigger = RunTrigger::autoRun;
    };

    static constexpr Clock::Duration debounceDelay = std::chrono::milliseconds(500);

    // Watching from the start; it yields nothing itself (a code source's first content does,
    // half a second later, as a change).
    static std::shared_ptr<AutoRunMonitor> make(AutoRunSource source, std::optional<BuildSettings::Source> initialBuildSource,
        std::optional<BuildProject> project, Clock& clock = Clock::current());
    ~AutoRunMonitor();
    AutoRunMonitor(const AutoRunMonitor&) = delete;
    AutoRunMonitor& operator=(const AutoRunMonitor&) = delete;

    // One consumer; unbounded.
    AsyncStream<RunRequest>& runs() { return m_runs.first; }
    const AutoRunSource::ID& sourceID() const { return m_sourceID; }
    const std::optional<BuildSettings::Source>& latestSource() const { return m_latestSource; }
    const std::optional<BuildProject>& latestProject() const { return m_latestProject; }
    // Whether a delayed request is waiting for its half second.
    bool hasPendingRun() const { return m_pendingRun.has_value(); }

    // A new project (an absent one keeps the last) and the source's present build source; no
    // run is scheduled and the watching goes on as it was.
    void update(const AutoRunSource& source, std::optional<BuildProject> project);
    // What a run now would carry, marked as automatic; none without a source, a project or code.
    std::optional<RunRequest> currentRunRequest() const;
    // A manual request at once, in place of any delayed one; nothing when none could be made.
    void requestImmediateRun();
    // (Re)starts the half second for the source; nothing for blank code or without a project.
    void scheduleDebouncedRun(const BuildSettings::Source& source);

    // Code counts only when something is left of it without whitespace and a swift fence.
    static bool isRunnable(const BuildSettings::Source& source);

private:
    AutoRunMonitor(AutoRunSource::ID sourceID, std::optional<BuildSettings::Source> initialBuildSource, std::optional<BuildProject> project,
        Clock& clock);

    void yieldRequest(RunRequest request) const { static_cast<void>(m_runs.second.yield(std::move(request))); }
    void endObservation();

    static Task<> observe(std::weak_ptr<AutoRunMonitor> monitor, AutoRunSource source, std::stop_token stop);
    static Task<> observeCode(std::weak_ptr<AutoRunMonitor> monitor, CodeAutoRunSource source, std::stop_token stop);
    static Task<> observeDirectory(std::weak_ptr<AutoRunMonitor> monitor, DirectoryAutoRunSource source, std::stop_token stop);
    static Task<> observeLocalProject(std::weak_ptr<AutoRunMonitor> monitor, LocalProjectAutoRunSource source, std::stop_token stop);
    static Task<> delayedRun(std::weak_ptr<AutoRunMonitor> monitor, Clock* clock, std::stop_token stop);

    // The one delayed request and when it is due. A change within the half second moves the
    // deadline and replaces what the request carries, and the waiting task sleeps on to the
    // new deadline: the same as a fresh wait per change, without a task for each of a burst.
    struct PendingRun {
        BuildSettings::Source source;
        std::shared_ptr<const BuildProject> project;
        Clock::Duration deadline;
    };

    std::pair<AsyncStream<RunRequest>, AsyncStream<RunRequest>::Continuation> m_runs
        = AsyncStream<RunRequest>::makeStream(AsyncStream<RunRequest>::BufferingPolicy::unbounded());
    AutoRunSource::ID m_sourceID;
    std::optional<BuildSettings::Source> m_latestSource;
    std::optional<BuildProject> m_latestProject;
    // Shared with the pending request, which keeps the project of its change.
    std::shared_ptr<const BuildProject> m_latestProjectShared;
    std::optional<PendingRun> m_pendingRun;
    Clock& m_clock;
    TaskHandle m_observationTask;
    TaskHandle m_debounceTask;
};

} // namespace vorlix
