#pragma once

#include "Base/Async/Clock.h"
#include "Base/Async/Sleep.h"
#include "Base/Async/TaskHandle.h"
#include "Base/Observation/Observable.h"
#include "BuildPipeline/Preview/PreviewSlotEvent.h"
#include "BuildPipeline/Run/RunDestination.h"

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorlix {

// Runs a built app on one device of one destination and keeps what it prints: the last lines
// for the console, and the new ones reported to the owner in batches, at most one report a
// frame. Made for each device a slot acquires; used on the main thread.
//
// Console lines are the app's text for display: they are kept and handed on, never logged,
// interpreted or used as paths.
template<RunDestination Destination>
class RunCoordinator {
public:
    using Handle = typename Destination::Handle;
    using RunSettings = typename Destination::RunSettings;
    using EventHandler = std::function<void(const PreviewSlotEvent&)>;

    static constexpr std::size_t maxLogEntries = 2000;
    // How long new lines wait for company before they are reported.
    static constexpr std::chrono::milliseconds flushDelay { 16 };

    RunCoordinator(Destination destination, Handle device, Clock& clock = Clock::current())
        : m_core(std::make_shared<Core>(std::move(destination), std::move(device), clock))
    { }
    RunCoordinator(const RunCoordinator&) = delete;
    RunCoordinator& operator=(const RunCoordinator&) = delete;

    const Destination& destination() const { return m_core->destination; }
    const Handle& device() const { return m_core->device; }

    // Receives logsAppended and logsCleared; events while it is absent are dropped.
    const EventHandler& onEvent() const { return m_core->onEvent; }
    void setOnEvent(EventHandler handler) { m_core->onEvent = std::move(handler); }

    // The current run's lines, oldest first.
    const Observable<std::deque<std::string>>& logs() const { return m_core->logs; }
    // True while the console holds lines the user has not been shown.
    const Observable<bool>& hasUnreadConsoleContent() const { return m_core->hasUnreadConsoleContent; }
    // Lines not yet reported.
    const std::vector<std::string>& pendingLogLines() const { return m_core->pendingLogLines; }
    bool hasPendingFlush() const { return m_core->pendingFlushTask.has_value(); }

    // Boot wait, home screen, install, launch, in that order, after clearing the console; ends
    // when the app does. Lines that came are all reported before it returns or fails. Throws
    // the first step's RunDestinationError unchanged.
    Task<> run(AppBundle app, RunSettings settings, std::stop_token stop = {}) { return run(m_core, std::move(app), std::move(settings), std::move(stop)); }

    // One console line, its one line end ("\r\n" or "\n") dropped.
    void appendLog(std::string line) { m_core->appendLog(std::move(line)); }
    void flushPendingLogs() { m_core->flushPendingLogs(); }
    // Forgets the console and the lines not reported, then reports logsCleared.
    void clearLogs() { m_core->clearLogs(); }
    void markConsoleRead() { m_core->hasUnreadConsoleContent.set(false); }

private:
    struct Core : std::enable_shared_from_this<Core> {
        Core(Destination destination, Handle device, Clock& clock)
            : destination(std::move(destination))
            , device(std::move(device))
            , clock(clock)
        { }

        Destination destination;
        Handle device;
        Clock& clock;
        EventHandler onEvent;
        Observable<std::deque<std::string>> logs;
        Observable<bool> hasUnreadConsoleContent { false };
        std::vector<std::string> pendingLogLines;
        std::optional<TaskHandle> pendingFlushTask;

        void report(const PreviewSlotEvent& event) const
        {
            if (onEvent)
                onEvent(event);
        }

        void logsWritten() { hasUnreadConsoleContent.set(!logs.value().empty()); }

        void emptyLogs()
        {
            if (!logs.value().empty())
                logs.mutate([](std::deque<std::string>& lines) { lines.clear(); });
            logsWritten();
        }

        void dropPending()
        {
            pendingFlushTask.reset();
            pendingLogLines.clear();
        }

        void appendLog(std::string line)
        {
            if (line.ends_with("\r\n"))
                line.resize(line.size() - 2);
            else if (line.ends_with('\n'))
                line.pop_back();
            logs.mutate([&line](std::deque<std::string>& lines) {
                lines.push_back(line);
                if (lines.size() > maxLogEntries)
                    lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(lines.size() - maxLogEntries));
            });
            logsWritten();
            pendingLogLines.push_back(std::move(line));
            if (pendingFlushTask)
                return;
            std::weak_ptr<Core> weak = this->weak_from_this();
            Clock* delayClock = &clock;
            pendingFlushTask.emplace([weak, delayClock](std::stop_token stop) { return flushLater(weak, *delayClock, stop); });
        }

        void flushPendingLogs()
        {
            pendingFlushTask.reset();
            if (pendingLogLines.empty())
                return;
            std::vector<std::string> lines;
            lines.reserve(pendingLogLines.capacity());
            lines.swap(pendingLogLines);
            report(PreviewSlotEvent { PreviewSlotEvent::LogsAppended { std::move(lines) } });
        }

        void clearLogs()
        {
            dropPending();
            emptyLogs();
            report(PreviewSlotEvent { PreviewSlotEvent::LogsCleared {} });
        }
    };

    // Holds the coordinator weakly: one dropped meanwhile is not kept for its report.
    static Task<> flushLater(std::weak_ptr<Core> weak, Clock& clock, std::stop_token stop)
    {
        try {
            co_await sleep(flushDelay, stop, clock);
        } catch (...) {
        }
        if (stop.stop_requested())
            co_return;
        if (auto core = weak.lock())
            core->flushPendingLogs();
    }

    static Task<> run(std::shared_ptr<Core> core, AppBundle app, RunSettings settings, std::stop_token stop)
    {
        core->emptyLogs();
        core->dropPending();
        core->report(PreviewSlotEvent { PreviewSlotEvent::LogsCleared {} });
        std::exception_ptr failure;
        try {
            const Destination destination = core->destination;
            const Handle device = core->device;
            // Named: g++ 12 destroys temporaries made inside a co_await expression twice.
            const std::function<void()> noBootDelayHandler;
            const RunOutputHandler onOutput = [core](const std::string& line) { core->appendLog(line); };
            co_await destination.waitForBoot(device, noBootDelayHandler, stop);
            co_await destination.returnToHomeScreen(device, settings, stop);
            co_await destination.install(app, device, stop);
            co_await destination.launch(app, device, settings, onOutput, stop);
        } catch (...) {
            failure = std::current_exception();
        }
        core->flushPendingLogs();
        if (failure)
            std::rethrow_exception(failure);
    }

    std::shared_ptr<Core> m_core;
};

} // namespace vorlix
