#pragma once

#include "Base/Async/AsyncStream.h"
#include "Base/Async/Clock.h"
#include "Base/Async/Sleep.h"
#include "Base/Async/TaskHandle.h"
#include "Base/Observation/Observable.h"
#include "Foundation/FileTree/FileTree.h"

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace vorlix {

// What a file list and its rows share while items are dragged onto the tree: which folder a
// row targets, whether the list as a whole (the root) is targeted, the drops taken (queued for
// the owner) and the folders a drag has rested on long enough to open. The owner reads both
// streams in its own tasks. Main thread.
template<FileTreeNodePath Path, class Payload>
class FileDropCoordinator {
public:
    static constexpr std::chrono::milliseconds autoExpandDelay { 500 };

    struct Drop {
        std::vector<Payload> payload;
        // Absent for the root of the tree.
        std::optional<Path> directoryPath;
    };

    explicit FileDropCoordinator(Clock& clock = Clock::current()) : m_clock(&clock)
    {
        auto [dropStream, dropContinuation] = AsyncStream<Drop>::makeStream(AsyncStream<Drop>::BufferingPolicy::unbounded());
        auto [expandStream, expandContinuation] = AsyncStream<Path>::makeStream(AsyncStream<Path>::BufferingPolicy::unbounded());
        m_drops = std::make_unique<AsyncStream<Drop>>(std::move(dropStream));
        m_dropContinuation.emplace(std::move(dropContinuation));
        m_pathsToAutoExpand = std::make_unique<AsyncStream<Path>>(std::move(expandStream));
        m_autoExpandContinuation.emplace(std::move(expandContinuation));
    }
    FileDropCoordinator(const FileDropCoordinator&) = delete;
    FileDropCoordinator& operator=(const FileDropCoordinator&) = delete;

    const Observable<std::optional<Path>>& targetPath() const { return m_targetPath; }
    const Observable<bool>& isTargetingContainer() const { return m_isTargetingContainer; }
    const Observable<bool>& isTargetingItem() const { return m_isTargetingItem; }

    // Every assignment, of an equal folder too, restarts the wait before the folder opens;
    // absent ends it.
    void setTargetPath(std::optional<Path> path)
    {
        m_targetPath.set(std::move(path));
        scheduleAutoExpand();
    }
    void setTargetingContainer(bool value) { m_isTargetingContainer.set(value); }
    void setTargetingItem(bool value) { m_isTargetingItem.set(value); }

    bool isTargetingRoot() const
    {
        if (m_isTargetingItem.value())
            return !m_targetPath.value().has_value();
        return m_isTargetingContainer.value();
    }

    // The drops taken and the folders to open, each read by one consumer of the owner's.
    AsyncStream<Drop>& drops() { return *m_drops; }
    AsyncStream<Path>& pathsToAutoExpand() { return *m_pathsToAutoExpand; }

    // Queues the items for the folder (the root when absent) and returns to idle; nothing is
    // taken from a drop without items.
    bool handleDrop(std::vector<Payload> payload, std::optional<Path> directoryPath)
    {
        if (payload.empty())
            return false;
        m_dropContinuation->yield(Drop { std::move(payload), std::move(directoryPath) });
        setTargetingContainer(false);
        setTargetingItem(false);
        setTargetPath(std::nullopt);
        return true;
    }

    // A row's drop destination started or stopped being targeted; `folder` is the row's.
    void rowTargetingChanged(bool isTargeted, const Path& folder)
    {
        if (isTargeted) {
            setTargetingItem(true);
            setTargetPath(folder);
            return;
        }
        // Another row may already have taken the target.
        if (m_targetPath.value() == std::optional<Path>(folder)) {
            setTargetingItem(false);
            setTargetPath(std::nullopt);
        }
    }

    // The list's own destination (the root) started or stopped being targeted.
    void containerTargetingChanged(bool isTargeted)
    {
        setTargetingContainer(isTargeted);
        if (!isTargeted && !m_isTargetingItem.value())
            setTargetPath(std::nullopt);
    }

    bool isAutoExpandPending() const { return m_autoExpandTask && !m_autoExpandTask->isFinished() && !m_autoExpandTask->isCancelled(); }

private:
    void scheduleAutoExpand()
    {
        if (m_autoExpandTask)
            m_autoExpandTask->cancel();
        const auto& path = m_targetPath.value();
        if (!path)
            return;
        // The task holds its own copies, so it never reaches back into the coordinator.
        m_autoExpandTask = std::make_unique<TaskHandle>(
            [continuation = *m_autoExpandContinuation, path = *path, clock = m_clock](std::stop_token stop) -> Task<> {
                return expandLater(continuation, path, clock, stop);
            });
    }

    static Task<> expandLater(typename AsyncStream<Path>::Continuation continuation, Path path, Clock* clock, std::stop_token stop)
    {
        try {
            co_await sleep(autoExpandDelay, stop, *clock);
        } catch (...) {
            // A failed sleep still opens the folder; only a stop does not.
        }
        if (stop.stop_requested())
            co_return;
        continuation.yield(std::move(path));
    }

    Clock* m_clock;
    Observable<std::optional<Path>> m_targetPath;
    Observable<bool> m_isTargetingContainer { false };
    Observable<bool> m_isTargetingItem { false };
    std::unique_ptr<AsyncStream<Drop>> m_drops;
    std::optional<typename AsyncStream<Drop>::Continuation> m_dropContinuation;
    std::unique_ptr<AsyncStream<Path>> m_pathsToAutoExpand;
    std::optional<typename AsyncStream<Path>::Continuation> m_autoExpandContinuation;
    std::unique_ptr<TaskHandle> m_autoExpandTask;
};

} // namespace vorlix
