#pragma once

#include "Base/Async/AsyncStream.h"
#include "Base/Async/Clock.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vorlix {

// Watches one folder tree (recursively, folders created later included) and delivers its
// changes as a stream of batches.
//
// Batching: the first change after a quiet period of `latency` seconds is delivered at once;
// changes that follow within `latency` of the last delivery are collected and delivered
// together when it has passed. Within a batch, repeated changes to one path become one event
// whose flags are combined.
//
// Linux inotify reports changes; a reader thread per stream reads them and hands them to the
// thread that called events(), where batching happens and the stream is fed, so call events()
// on the consuming thread (it needs an event loop). When the kernel's queue overflows, the
// lost changes become one event for the root that says so (mustScanSubDirs | kernelDropped).
class DirectoryMonitor {
public:
    struct Event {
        // The changed path; a folder's ends in "/". Kept as text: a std::filesystem::path also
        // holds each of its components parsed apart, four times the memory, which a burst of
        // a hundred thousand changes would pay for every one.
        std::string url;
        std::uint32_t flags = 0;

        // The flag bits, with the values the platform's file-system event service uses.
        enum Flag : std::uint32_t {
            mustScanSubDirs = 0x00000001,
            userDropped = 0x00000002,
            kernelDropped = 0x00000004,
            itemCreated = 0x00000100,
            itemRemoved = 0x00000200,
            itemInodeMetaMod = 0x00000400,
            itemRenamed = 0x00000800,
            itemModified = 0x00001000,
            itemIsFile = 0x00010000,
            itemIsDir = 0x00020000,
        };

        bool operator==(const Event&) const = default;
    };
    using Batch = std::vector<Event>;

    DirectoryMonitor(std::filesystem::path url, double latency, Clock& clock = Clock::current());

    const std::filesystem::path& url() const { return m_url; }
    double latency() const { return m_latency; }

    // A new, independent stream with an unbounded buffer, watching from now on. When the
    // folder cannot be watched the stream ends at once without events. Ending the stream
    // (dropping it, cancel(), or a stopped next()) stops its watching; no batch follows.
    AsyncStream<Batch> events();

    // While one is alive, streams started meanwhile leave the kernel's queue unread (their
    // watches are in place) until it goes: the way tests make that queue overflow.
    class ReadingHold {
    public:
        ReadingHold();
        ~ReadingHold();
        ReadingHold(const ReadingHold&) = delete;
        ReadingHold& operator=(const ReadingHold&) = delete;
    };

private:
    std::filesystem::path m_url;
    double m_latency;
    Clock& m_clock;
};

} // namespace vorlix
