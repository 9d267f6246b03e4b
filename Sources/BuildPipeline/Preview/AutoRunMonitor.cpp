/*
 * Runs one long-lived coroutine per monitor that follows a source and one short-lived coroutine
 * that waits out the debounce delay. The observers store what they see in m_latestSource and call
 * scheduleDebouncedRun, which fills m_pendingRun; delayedRun empties it into the stream once its
 * deadline has passed. A manual request skips that path and discards what was pending. Both
 * coroutines lock their weak pointer afresh after each wait and let go before the next one, so
 * neither keeps the monitor alive while suspended.
 */
#include "BuildPipeline/Preview/AutoRunMonitor.h"

#include "AI/InApp/Tools/SwiftCodeFence.h"
#include "Base/Async/Sleep.h"
#include "Base/Core/Error.h"
#include "Base/Text/Text.h"
#include "BuildPipeline/Preview/PreviewGroupSupport.h"

#include <exception>

namespace vorlix {

namespace {

// Whether a build source found after a change still builds what is watched: the folder itself
// or something inside it.
bool liesWithin(const BuildSettings::Source& source, const std::filesystem::path& folder)
{
    // A source without a URL has no place to compare, so it passes.
    const std::optional<std::filesystem::path> url = source.url();
    if (!url)
        return true;
    const std::filesystem::path root = folder.lexically_normal();
    // With the folder /w/App, /w/App/Sub gives "Sub" and passes, the folder itself gives "." and
    // passes, and /w/Other gives "../Other" and fails. The result is empty when no relative path
    // can be formed, for instance between an absolute and a relative path; that fails too.
    const std::filesystem::path relative = url->lexically_normal().lexically_relative(root);
    return !relative.empty() && *relative.begin() != "..";
}

} // namespace

std::shared_ptr<AutoRunMonitor> AutoRunMonitor::make(
    AutoRunSource source, std::optional<BuildSettings::Source> initialBuildSource, std::optional<BuildProject> project, Clock& clock)
{
    // The constructor is private, so make_shared cannot reach it. The shared_ptr must exist before
    // the observation starts, since weak_from_this in scheduleDebouncedRun depends on it.
    std::shared_ptr<AutoRunMonitor> monitor(new AutoRunMonitor(source.id(), std::move(initialBuildSource), std::move(project), clock));
    // The watching holds the monitor only while it handles a change, so that dropping the
    // monitor ends it even while the source goes on.
    monitor->m_observationTask = TaskHandle(
        [weak = std::weak_ptr(monitor), source = std::move(source)](std::stop_token stop) { return observe(weak, source, stop); });
    return monitor;
}

AutoRunMonitor::AutoRunMonitor(
    AutoRunSource::ID sourceID, std::optional<BuildSettings::Source> initialBuildSource, std::optional<BuildProject> project, Clock& clock)
    : m_sourceID(std::move(sourceID))
    , m_latestSource(std::move(initialBuildSource))
    , m_latestProject(std::move(project))
    , m_clock(clock)
{
    if (m_latestProject)
        m_latestProjectShared = std::make_shared<const BuildProject>(*m_latestProject);
}

AutoRunMonitor::~AutoRunMonitor()
{
    m_observationTask.cancel();
    m_debounceTask.cancel();
    m_runs.second.finish();
}

bool AutoRunMonitor::isRunnable(const BuildSettings::Source& source)
{
    // Only code can be blank; any other kind of source is runnable as it stands.
    const auto* code = std::get_if<BuildSettings::Source::Code>(&source.value);
    return !code || !trimmed(stripSwiftCodeFence(code->text)).empty();
}

void AutoRunMonitor::update(const AutoRunSource& source, std::optional<BuildProject> project)
{
    // The shared copy is made first because the move below empties the argument. It is a new
    // object, not a change to the old one, so a run already pending still goes out with the
    // project it was scheduled with.
    if (project) {
        m_latestProjectShared = std::make_shared<const BuildProject>(*project);
        m_latestProject = std::move(project);
    }
    // A code source is read only once its initial content has arrived and it has a currentCode to
    // call; until then the earlier source stays.
    if (const auto* directory = source.as<DirectoryAutoRunSource>())
        m_latestSource = BuildSettings::Source::directory(directory->url);
    else if (const auto* local = source.as<LocalProjectAutoRunSource>())
        m_latestSource = local->initialBuildSource;
    else if (const auto* code = source.as<CodeAutoRunSource>(); code->hasReceivedInitialContent && code->currentCode)
        m_latestSource = BuildSettings::Source::code(code->currentCode());
}

std::optional<AutoRunMonitor::RunRequest> AutoRunMonitor::currentRunRequest() const
{
    if (!m_latestSource || !m_latestProject || !isRunnable(*m_latestSource))
        return std::nullopt;
    return RunRequest { *m_latestSource, *m_latestProject, RunTrigger::autoRun };
}

void AutoRunMonitor::requestImmediateRun()
{
    // Built before anything is dropped: when no request can be made, a pending run stays in place.
    std::optional<RunRequest> request = currentRunRequest();
    if (!request)
        return;
    m_pendingRun.reset();
    // An empty handle has to count as finished, or the next scheduleDebouncedRun would start no
    // task.
    m_debounceTask = TaskHandle();
    request->trigger = RunTrigger::manual;
    yieldRequest(std::move(*request));
}

void AutoRunMonitor::scheduleDebouncedRun(const BuildSettings::Source& source)
{
    if (!isRunnable(source) || !m_latestProjectShared)
        return;
    // Changes at 0 ms and 300 ms set deadlines of 500 ms and then 800 ms. The task started by the
    // first wakes at 500 ms, finds 300 ms remaining, sleeps again and yields the second change at
    // 800 ms.
    m_pendingRun = PendingRun { source, m_latestProjectShared, m_clock.continuousNow() + debounceDelay };
    // A task still waiting rereads m_pendingRun when it wakes, so replacing the value above is
    // enough.
    if (!m_debounceTask.isFinished())
        return;
    m_debounceTask
        = TaskHandle([weak = weak_from_this(), clock = &m_clock](std::stop_token stop) { return delayedRun(weak, clock, stop); });
}

void AutoRunMonitor::endObservation()
{
    // A run still waiting when the source ends is dropped. The request stream stays open, so
    // requestImmediateRun still works afterwards.
    m_pendingRun.reset();
    m_debounceTask = TaskHandle();
}

Task<> AutoRunMonitor::delayedRun(std::weak_ptr<AutoRunMonitor> monitor, Clock* clock, std::stop_token stop)
{
    while (true) {
        // Declared outside the block so that the lock on the monitor is released before the sleep.
        Clock::Duration remaining {};
        {
            // No suspension between this test and the yield: a cancellation on the main thread
            // comes either before both or after both.
            const auto self = monitor.lock();
            if (!self || stop.stop_requested() || !self->m_pendingRun)
                co_return;
            remaining = self->m_pendingRun->deadline - clock->continuousNow();
            if (remaining <= Clock::Duration::zero()) {
                // Taken out before the yield, so hasPendingRun is already false when the request
                // enters the stream.
                PendingRun due = std::move(*self->m_pendingRun);
                self->m_pendingRun.reset();
                self->yieldRequest({ std::move(due.source), *due.project, RunTrigger::autoRun });
                co_return;
            }
        }
        try {
            // Waking does not mean the run is due: the loop checks the deadline again, as it may
            // have moved meanwhile.
            co_await sleep(remaining, stop, *clock);
        } catch (const CancelledError&) {
            co_return;
        }
    }
}

Task<> AutoRunMonitor::observe(std::weak_ptr<AutoRunMonitor> monitor, AutoRunSource source, std::stop_token stop)
{
    if (auto* code = source.as<CodeAutoRunSource>())
        co_await observeCode(std::move(monitor), std::move(*code), std::move(stop));
    else if (auto* directory = source.as<DirectoryAutoRunSource>())
        co_await observeDirectory(std::move(monitor), std::move(*directory), std::move(stop));
    else if (auto* local = source.as<LocalProjectAutoRunSource>())
        co_await observeLocalProject(std::move(monitor), std::move(*local), std::move(stop));
}

Task<> AutoRunMonitor::observeCode(std::weak_ptr<AutoRunMonitor> monitor, CodeAutoRunSource source, std::stop_token stop)
{
    if (monitor.expired())
        co_return;
    if (source.waitForInitialContentLoad) {
        try {
            co_await source.waitForInitialContentLoad(stop);
        } catch (...) {
            // The source never got its content: nothing is watched.
            co_return;
        }
    }
    // The text last handled. If the content starts as "a" and the stream then gives "a", "b", "b",
    // only the first "b" restarts the delay.
    std::string lastSeen;
    {
        const auto self = monitor.lock();
        if (!self || stop.stop_requested())
            co_return;
        lastSeen = source.currentCode ? source.currentCode() : std::string();
        // Stored even when blank, so that currentRunRequest then returns nothing instead of
        // offering older code.
        self->m_latestSource = BuildSettings::Source::code(lastSeen);
        self->scheduleDebouncedRun(*self->m_latestSource);
    }
    if (source.codeChanges) {
        AsyncStream<std::string> changes = source.codeChanges();
        while (std::optional<std::string> text = co_await changes.next(stop)) {
            if (stop.stop_requested())
                co_return;
            if (*text == lastSeen)
                continue;
            const auto self = monitor.lock();
            if (!self)
                co_return;
            self->m_latestSource = BuildSettings::Source::code(*text);
            self->scheduleDebouncedRun(*self->m_latestSource);
            // Moved last, because the text is still needed for the source above.
            lastSeen = std::move(*text);
        }
    }
    if (const auto self = monitor.lock())
        self->endObservation();
}

Task<> AutoRunMonitor::observeDirectory(std::weak_ptr<AutoRunMonitor> monitor, DirectoryAutoRunSource source, std::stop_token stop)
{
    if (monitor.expired() || !source.changes)
        co_return;
    const BuildSettings::Source folder = BuildSettings::Source::directory(source.url);
    AsyncStream<AutoRunChange> changes = source.changes();
    // What changed is not looked at; any change schedules the whole folder again.
    while (co_await changes.next(stop)) {
        const auto self = monitor.lock();
        if (!self || stop.stop_requested())
            co_return;
        self->m_latestSource = folder;
        self->scheduleDebouncedRun(folder);
    }
    if (const auto self = monitor.lock())
        self->endObservation();
}

Task<> AutoRunMonitor::observeLocalProject(std::weak_ptr<AutoRunMonitor> monitor, LocalProjectAutoRunSource source, std::stop_token stop)
{
    if (monitor.expired() || !source.changes || !source.buildSource)
        co_return;
    AsyncStream<AutoRunChange> changes = source.changes();
    while (co_await changes.next(stop)) {
        // Tested with expired and not with a lock, which would keep the monitor alive while the
        // build source is being found.
        if (stop.stop_requested() || monitor.expired())
            co_return;
        // Changes that come meanwhile wait in the stream.
        BuildSettings::Source found = co_await source.buildSource();
        const auto self = monitor.lock();
        if (!self)
            co_return;
        // A rejected source leaves the latest source and any pending run untouched, and the
        // watching goes on.
        if (!liesWithin(found, source.url)) {
            preview_group::logger().error("Ignoring a project change that would build outside the watched folder");
            continue;
        }
        self->m_latestSource = found;
        self->scheduleDebouncedRun(found);
    }
    if (const auto self = monitor.lock())
        self->endObservation();
}

} // namespace vorlix
