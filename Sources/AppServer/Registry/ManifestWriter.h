#pragma once

#include "ProjectProtocol/Protocol/AppServerProjectRecord.h"
#include "Base/Async/AsyncStream.h"
#include "Base/Async/Event.h"
#include "Base/Async/Task.h"
#include "Base/Core/Data.h"
#include "Service/Records/AgentProject.h"

#include <cstdint>
#include <filesystem>
#include <unordered_map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <variant>

namespace vorlix {

// The one writer of the project registry "Projects.json". The server's state changes on the
// main thread and saves the whole registry after each change; the writes go through this
// queue to a background task that writes whole-file snapshots strictly in queue order, so the
// server never waits for the disk and no two writes of the file overlap.
class ManifestWriter {
public:
    using Projects = std::unordered_map<AgentProject::ID, AppServerProjectRecord>;

    struct Op {
        struct write {
            std::shared_ptr<const Data> bytes;
            // Counts the writes handed over: the file takes a snapshot only over an older one.
            std::uint64_t sequence = 0;
        };
        struct flush {
            Event done;
        };
        std::variant<write, flush> value;
    };

    // Starts the background task at once. The writer owns its queue: not copyable.
    explicit ManifestWriter(std::filesystem::path fileURL);
    ~ManifestWriter();
    ManifestWriter(const ManifestWriter&) = delete;
    ManifestWriter& operator=(const ManifestWriter&) = delete;

    const std::filesystem::path& fileURL() const { return m_fileURL; }

    // Queues a whole snapshot and returns at once; dropped once the queue is finished.
    void write(Data bytes);
    // Returns once every operation queued before it has been carried out; at once when the
    // queue is finished.
    Task<> flush(std::stop_token stop = {});
    // Closes the queue and waits until everything queued before has been written.
    Task<> finish(std::stop_token stop = {});
    // Whether the file holds the last snapshot queued: every write has been carried out and the
    // last one succeeded (also true before the first write). A file that lacks a snapshot is
    // older than the registry that queued it.
    bool holdsLastSnapshot() const;

    // Pretty printed, sorted keys, ISO 8601 dates in whole seconds. Throws EncodingError.
    static Data encodeProjects(const Projects& projects);
    // The registry in the file. A missing file is an empty registry. The file is never lost
    // to a bad read: a record that does not decode is logged and left out while the others
    // load, and the file is first copied aside under a dated name; a file that cannot be read,
    // or not as a JSON object, is moved aside under that name, so the next save cannot write
    // over the only copy of the user's projects.
    static Projects loadProjects(const std::filesystem::path& fileURL);
    // Where an unreadable registry is kept: "<name>.unreadable-<YYYYMMDDTHHMMSSZ>" beside it.
    static std::filesystem::path setAsideURL(const std::filesystem::path& fileURL, Date date);

private:
    // What the background task has done, told back on the main thread.
    struct Progress {
        std::uint64_t attempted = 0;
        bool lastFailed = false;
        // Held while the file is written, by the task's background write or by the destructor;
        // `written` is the sequence of the snapshot the file holds.
        std::mutex file;
        std::uint64_t written = 0;
    };

    ManifestWriter(std::filesystem::path fileURL, std::pair<AsyncStream<Op>, AsyncStream<Op>::Continuation> queue);
    static Task<> run(AsyncStream<Op> operations, std::filesystem::path fileURL, Event finished, std::shared_ptr<Progress> progress);
    // Writes the snapshot unless the file already holds it or a newer one.
    static void writeIfNewer(Progress& progress, const std::filesystem::path& fileURL, const Data& bytes, std::uint64_t sequence);

    std::filesystem::path m_fileURL;
    AsyncStream<Op>::Continuation m_continuation;
    Event m_finished;
    std::uint64_t m_queued = 0;
    // The last snapshot handed over, which the destructor writes should the task not have.
    std::shared_ptr<const Data> m_latest;
    std::shared_ptr<Progress> m_progress = std::make_shared<Progress>();
};

} // namespace vorlix
