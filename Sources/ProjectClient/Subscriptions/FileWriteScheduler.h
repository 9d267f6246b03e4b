#pragma once

#include "ProjectProtocol/Protocol/ProjectFilePath.h"
#include "ProjectClient/Subscriptions/FileIdentifier.h"
#include "Base/Async/Clock.h"
#include "Base/Async/Task.h"
#include "Service/Records/Identifiers.h"

#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <unordered_map>

namespace vorlix {

// Coalesces the edits of open files into whole-text writes: a file's text goes out once the
// user has paused for half a second, and a newer edit of the same file replaces the pending
// write, so only the latest text is sent. Writes are delivered by the `send` action its owner
// installs; without one they are dropped while completions still run. Main thread only.
//
// A write that fails leaves the file marked pending (nothing retries on its own: the owner
// never reconnects), so the file's next flush sends the current text again, unless a newer
// edit has taken its place.
class FileWriteScheduler {
public:
    using Send = std::function<Task<>(AgentProjectID projectID, ProjectFilePath path, std::string text)>;
    using Completion = std::function<void()>;

    static constexpr Clock::Duration delay = std::chrono::milliseconds(500);

    explicit FileWriteScheduler(Clock& clock = Clock::current());
    // Pending writes are not cancelled: each wakes, finds no scheduler, writes nothing and runs
    // its completion.
    ~FileWriteScheduler() = default;
    FileWriteScheduler(const FileWriteScheduler&) = delete;
    FileWriteScheduler& operator=(const FileWriteScheduler&) = delete;

    void setSend(Send send);

    // Replaces the file's pending write by one that sends `text` after the delay and then runs
    // `completion` (also when the send failed or could not be attempted). A write replaced in
    // turn sends nothing and runs no completion.
    void schedule(const FileIdentifier& file, std::string text, Completion completion);
    // When the file has a pending write (or one that failed), drops it and sends `text` at once,
    // running no completion; otherwise does nothing.
    void flush(const FileIdentifier& file, std::string text);

    // Whether the file has a write waiting, under way, or failed and not yet sent again.
    bool hasPendingWrite(const FileIdentifier& file) const { return m_state->tasks.count(file) != 0; }

private:
    // One pending write per file. A failed write keeps its entry with its source stopped: the
    // entry then only marks the file for its next flush.
    struct Entry {
        std::stop_source stop;
    };
    struct State {
        Clock* clock = nullptr;
        Send send;
        std::unordered_map<FileIdentifier, Entry> tasks;
    };

    static Task<> runScheduled(
        std::weak_ptr<State> weakState, FileIdentifier file, std::string text, Completion completion, std::stop_token stop, Clock* clock);
    static Task<> runFlushed(std::weak_ptr<State> weakState, FileIdentifier file, std::string text);
    // Sends through the scheduler's action when both still exist; false when the send failed.
    static Task<bool> deliver(std::weak_ptr<State> weakState, FileIdentifier file, std::string text);

    std::shared_ptr<State> m_state = std::make_shared<State>();
};

} // namespace vorlix
