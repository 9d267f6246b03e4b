#include "Foundation/DirectoryMonitor/DirectoryMonitor.h"

#include "Base/Async/PostTo.h"
#include "Base/Async/Thread.h"
#include "Base/Files/UniqueFd.h"
#include "Base/Logging/Logger.h"

#include <QMetaObject>
#include <QObject>

#include <algorithm>
#include <array>
#include <fcntl.h>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <string_view>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>

namespace vorlix {

namespace {

const Logger& directoryMonitorLogger()
{
    static const Logger log("VorlixFoundation", "DirectoryMonitor");
    return log;
}

using Event = DirectoryMonitor::Event;
using Batch = DirectoryMonitor::Batch;

constexpr std::uint32_t watchMask
    = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO | IN_ONLYDIR | IN_DONT_FOLLOW | IN_EXCL_UNLINK;

// As `folder / name` for a single name: one separator between them, none added after a
// trailing one.
std::string childPath(std::string_view folder, std::string_view name)
{
    std::string path;
    path.reserve(folder.size() + 1 + name.size());
    path.append(folder);
    if (!path.empty() && path.back() != '/')
        path += '/';
    path.append(name);
    return path;
}

// Changed paths with their flags, packed into chunks of text: a path costs its bytes and twelve
// more, where an Event adds forty and a heap block of its own. A burst keeps this form from the
// reader to the batch delivered, and only that batch holds Events. The chunks are bounded, so
// nothing the size of the burst is ever copied while it grows, and every chunk is let go as soon
// as it has been taken.
class PathList {
public:
    // Where a path is: its chunk times entriesPerChunk, plus its place in the chunk.
    using Position = std::uint32_t;
    // Enough chunks for more changes than any burst brings, few enough that positions fit.
    static constexpr std::size_t mostChunks = (std::size_t(1) << 21) - 1;

    // Adds `folder` / `name` (one separator between them; `name` may be empty), ending in "/"
    // when it is a folder's.
    void add(std::string_view folder, std::string_view name, bool isFolder, std::uint32_t flags)
    {
        const bool separator = !name.empty() && !folder.empty() && folder.back() != '/';
        std::size_t length = folder.size() + (separator ? 1 : 0) + name.size();
        const char last = !name.empty() ? name.back() : folder.empty() ? '\0' : folder.back();
        const bool trailing = isFolder && length > 0 && last != '/';
        length += trailing ? 1 : 0;
        if (m_chunks.empty() || m_chunks.back().entries.size() == entriesPerChunk
            || (!m_chunks.back().entries.empty() && m_chunks.back().text.size() + length > textPerChunk))
            m_chunks.emplace_back();
        auto& chunk = m_chunks.back();
        makeRoom(chunk.text, length, textPerChunk);
        makeRoom(chunk.entries, 1, entriesPerChunk);
        const auto offset = std::uint32_t(chunk.text.size());
        chunk.text.insert(chunk.text.end(), folder.begin(), folder.end());
        if (separator)
            chunk.text.push_back('/');
        chunk.text.insert(chunk.text.end(), name.begin(), name.end());
        if (trailing)
            chunk.text.push_back('/');
        chunk.entries.push_back(Entry { offset, std::uint32_t(length), flags });
        ++m_size;
    }

    // Moves the other list's paths after these. A chunk that fits in the room left in the last
    // one is copied there: a reader that keeps up hands over a few paths a read, and a chunk for
    // each would cost more than the paths themselves.
    void append(PathList&& other)
    {
        for (auto& chunk : other.m_chunks) {
            if (m_chunks.empty() || m_chunks.back().entries.size() + chunk.entries.size() > entriesPerChunk
                || m_chunks.back().text.size() + chunk.text.size() > textPerChunk) {
                m_chunks.push_back(std::move(chunk));
                continue;
            }
            auto& last = m_chunks.back();
            const auto shift = std::uint32_t(last.text.size());
            makeRoom(last.text, chunk.text.size(), textPerChunk);
            makeRoom(last.entries, chunk.entries.size(), entriesPerChunk);
            last.text.insert(last.text.end(), chunk.text.begin(), chunk.text.end());
            for (auto entry : chunk.entries) {
                entry.offset += shift;
                last.entries.push_back(entry);
            }
        }
        m_size += std::exchange(other.m_size, 0);
        std::vector<Chunk>().swap(other.m_chunks);
    }

    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    bool full() const { return m_chunks.size() >= mostChunks; }

    Position last() const { return Position((m_chunks.size() - 1) * entriesPerChunk + m_chunks.back().entries.size() - 1); }
    std::string_view path(Position position) const
    {
        const auto& chunk = m_chunks[position / entriesPerChunk];
        const auto& entry = chunk.entries[position % entriesPerChunk];
        return std::string_view(chunk.text.data() + entry.offset, entry.length);
    }
    std::uint32_t& flags(Position position) { return m_chunks[position / entriesPerChunk].entries[position % entriesPerChunk].flags; }

    void removeLast()
    {
        auto& chunk = m_chunks.back();
        chunk.text.resize(chunk.entries.back().offset);
        chunk.entries.pop_back();
        --m_size;
    }

    // Calls `take(path, flags)` for every path in order, letting each chunk go once done with.
    template<typename Take>
    void consume(Take take) &&
    {
        for (auto& chunk : m_chunks) {
            for (const auto& entry : chunk.entries)
                take(std::string_view(chunk.text.data() + entry.offset, entry.length), entry.flags);
            std::vector<char>().swap(chunk.text);
            std::vector<Entry>().swap(chunk.entries);
        }
        std::vector<Chunk>().swap(m_chunks);
        m_size = 0;
    }

    Batch takeBatch()
    {
        Batch batch;
        batch.reserve(m_size);
        std::move(*this).consume([&](std::string_view path, std::uint32_t flags) { batch.push_back(Event { std::string(path), flags }); });
        return batch;
    }

private:
    static constexpr std::size_t entriesPerChunk = 2048;
    static constexpr std::size_t textPerChunk = 64 * 1024;

    struct Entry {
        std::uint32_t offset;
        std::uint32_t length;
        std::uint32_t flags;
    };
    struct Chunk {
        // Not a string: a string's reserve may double past what it is asked for.
        std::vector<char> text;
        std::vector<Entry> entries;
    };

    // Doubling up to a chunk's bound, so a chunk never holds much more room than it uses.
    template<typename List>
    static void makeRoom(List& list, std::size_t needed, std::size_t bound)
    {
        if (list.size() + needed <= list.capacity())
            return;
        list.reserve(std::max(list.size() + needed, std::min(bound, std::max<std::size_t>(16, 2 * list.capacity()))));
    }

    std::vector<Chunk> m_chunks;
    std::size_t m_size = 0;
};

// Where each pending path sits in the pending list: open addressing over positions, four
// bytes a path where a node-based map would take a hundred.
class PathIndex {
public:
    // The position of the list's last path among the paths before it; none after recording it.
    std::optional<PathList::Position> findOrAdd(const PathList& paths)
    {
        if ((m_count + 1) * 2 > m_slots.size())
            grow(paths);
        const auto last = paths.last();
        auto& slot = slotFor(paths, paths.path(last));
        if (slot != 0)
            return slot - 1;
        slot = last + 1;
        ++m_count;
        return std::nullopt;
    }

    void clear()
    {
        m_slots = {};
        m_count = 0;
    }

private:
    std::uint32_t& slotFor(const PathList& paths, std::string_view path)
    {
        const std::size_t mask = m_slots.size() - 1;
        for (std::size_t i = std::hash<std::string_view>()(path) & mask;; i = (i + 1) & mask) {
            auto& slot = m_slots[i];
            if (slot == 0 || paths.path(slot - 1) == path)
                return slot;
        }
    }

    void grow(const PathList& paths)
    {
        const std::size_t size = std::max<std::size_t>(16, m_slots.size() * 2);
        const std::vector<std::uint32_t> old = std::exchange(m_slots, std::vector<std::uint32_t>(size));
        for (auto position : old) {
            if (position != 0)
                slotFor(paths, paths.path(position - 1)) = position;
        }
    }

    std::vector<std::uint32_t> m_slots; // position + 1; 0 is empty
    std::size_t m_count = 0;
};

// The release signal of the live ReadingHold (an eventfd), or -1.
std::mutex holdMutex;
int holdRelease = -1;

// A descriptor of its own for the hold's release signal, or -1 when there is no hold.
int takeHold()
{
    std::lock_guard lock(holdMutex);
    return holdRelease < 0 ? -1 : fcntl(holdRelease, F_DUPFD_CLOEXEC, 0);
}

// Collects batches on the consuming thread and feeds the stream.
class Batcher : public std::enable_shared_from_this<Batcher> {
public:
    Batcher(AsyncStream<Batch>::Continuation continuation, Clock& clock, Clock::Duration latency, QObject* anchor)
        : m_continuation(std::move(continuation))
        , m_clock(clock)
        , m_latency(latency)
        , m_anchor(anchor)
    { }

    void receive(PathList events)
    {
        if (m_ended)
            return;
        std::move(events).consume([this](std::string_view path, std::uint32_t flags) {
            if (m_pending.full())
                deliver();
            m_pending.add(path, {}, false, flags);
            if (const auto found = m_index.findOrAdd(m_pending)) {
                m_pending.flags(*found) |= flags;
                m_pending.removeLast();
            }
        });
        if (m_pending.empty() || m_alarm)
            return;
        const auto now = m_clock.continuousNow();
        if (!m_lastDelivery || now - *m_lastDelivery >= m_latency) {
            deliver();
            return;
        }
        std::weak_ptr<Batcher> weak = weak_from_this();
        QObject* anchor = m_anchor;
        m_alarm = m_clock.scheduleAlarm(*m_lastDelivery + m_latency, [weak, anchor] {
            postTo(anchor, [weak] {
                if (auto self = weak.lock())
                    self->deliver();
            });
        });
    }

    void end()
    {
        m_ended = true;
        m_alarm.reset();
    }

    void finish() { m_continuation.finish(); }

private:
    void deliver()
    {
        m_alarm.reset();
        if (m_ended || m_pending.empty())
            return;
        m_index.clear();
        m_lastDelivery = m_clock.continuousNow();
        m_continuation.yield(m_pending.takeBatch());
    }

    AsyncStream<Batch>::Continuation m_continuation;
    Clock& m_clock;
    Clock::Duration m_latency;
    QObject* m_anchor;
    PathList m_pending;
    PathIndex m_index;
    std::optional<Clock::Duration> m_lastDelivery;
    std::unique_ptr<Clock::Alarm> m_alarm;
    bool m_ended = false;
};

// What the reader has read and the consuming thread has not yet taken. One list of chunks,
// however many reads happen before that thread gets to it: a burst then costs one queued call,
// and a read adds its chunks without copying those already there.
struct Inbox {
    std::mutex mutex;
    PathList events;
    bool posted = false;
};

// Owns the inotify descriptor and the thread that reads it. The watch table belongs to the
// thread once started.
class Reader {
public:
    static std::unique_ptr<Reader> make(const std::filesystem::path& root)
    {
        std::error_code error;
        if (!std::filesystem::is_directory(root, error))
            return nullptr;
        UniqueFd inotify(inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
        if (!inotify)
            return nullptr;
        UniqueFd wake(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
        if (!wake)
            return nullptr;
        std::unique_ptr<Reader> reader(new Reader(root, std::move(inotify), std::move(wake)));
        if (!reader->watchTree(root, nullptr))
            return nullptr;
        return reader;
    }

    ~Reader() { stop(); }

    void start(std::weak_ptr<Batcher> batcher, QObject* anchor)
    {
        m_thread = Thread([this, batcher, anchor] { run(batcher, anchor); });
    }

    void stop()
    {
        std::uint64_t one = 1;
        [[maybe_unused]] auto written = write(m_wake.get(), &one, sizeof one);
        // Stopped on its own thread, the reader is let go instead.
        m_thread.join();
    }

private:
    Reader(std::filesystem::path root, UniqueFd inotify, UniqueFd wake)
        : m_root(std::move(root))
        , m_inotify(std::move(inotify))
        , m_wake(std::move(wake))
        , m_hold(takeHold())
    { }

    // False when the stream was stopped while held.
    bool awaitRelease()
    {
        if (!m_hold)
            return true;
        std::array<pollfd, 2> fds { { { m_hold.get(), POLLIN, 0 }, { m_wake.get(), POLLIN, 0 } } };
        while (poll(fds.data(), fds.size(), -1) < 0) {
            if (errno != EINTR)
                return false;
        }
        return !fds[1].revents;
    }

    // Watches `folder` and every folder below it. With `found`, what is already inside is
    // reported as created: it may have appeared before the watch was in place.
    bool watchTree(const std::filesystem::path& folder, PathList* found)
    {
        std::vector<std::filesystem::path> folders { folder };
        bool rootWatched = false;
        while (!folders.empty()) {
            auto current = std::move(folders.back());
            folders.pop_back();
            int wd = inotify_add_watch(m_inotify.get(), current.c_str(), watchMask);
            if (wd < 0) {
                if (errno == ENOSPC || errno == ENOMEM) {
                    directoryMonitorLogger().error("cannot watch {}: {}", current.string(), std::strerror(errno));
                    if (found)
                        found->add(current.native(), {}, true, Event::mustScanSubDirs | Event::userDropped);
                }
                if (current == folder)
                    return false;
                continue;
            }
            rootWatched = rootWatched || current == folder;
            m_folders[wd] = current;
            std::error_code error;
            for (std::filesystem::directory_iterator it(current, error), end; !error && it != end; it.increment(error)) {
                const bool isFolder = it->is_directory(error) && !it->is_symlink(error);
                if (isFolder)
                    folders.push_back(it->path());
                if (found)
                    found->add(it->path().native(), {}, isFolder, Event::itemCreated | (isFolder ? Event::itemIsDir : Event::itemIsFile));
            }
        }
        return rootWatched;
    }

    static std::uint32_t flagsFor(std::uint32_t mask)
    {
        std::uint32_t flags = (mask & IN_ISDIR) ? Event::itemIsDir : Event::itemIsFile;
        if (mask & IN_CREATE)
            flags |= Event::itemCreated;
        if (mask & IN_DELETE)
            flags |= Event::itemRemoved;
        if (mask & (IN_MOVED_FROM | IN_MOVED_TO))
            flags |= Event::itemRenamed;
        if (mask & IN_MODIFY)
            flags |= Event::itemModified;
        if (mask & IN_ATTRIB)
            flags |= Event::itemInodeMetaMod;
        return flags;
    }

    void translate(const inotify_event& raw, PathList& events)
    {
        if (raw.mask & IN_Q_OVERFLOW) {
            events.add(m_root.native(), {}, true, Event::mustScanSubDirs | Event::kernelDropped);
            return;
        }
        if (raw.mask & IN_IGNORED) {
            m_folders.erase(raw.wd);
            return;
        }
        auto folder = m_folders.find(raw.wd);
        if (folder == m_folders.end() || raw.len == 0)
            return; // events about a watched folder itself repeat its parent's
        const std::string_view name(raw.name);
        events.add(folder->second.native(), name, raw.mask & IN_ISDIR, flagsFor(raw.mask));
        if (!(raw.mask & IN_ISDIR))
            return;
        const auto path = childPath(folder->second.native(), name);
        // A folder moved away keeps its watches, which would go on reporting what happens to
        // it elsewhere under its old path; one moved within the tree is watched again under
        // its new name by the move's second half.
        if (raw.mask & IN_MOVED_FROM)
            unwatchTree(path);
        if (raw.mask & (IN_CREATE | IN_MOVED_TO))
            watchTree(path, &events);
    }

    // Moves `events` to the inbox, and asks the consuming thread to take them unless it was
    // asked already and has not yet done so.
    void handOff(PathList& events, const std::weak_ptr<Batcher>& batcher, QObject* anchor)
    {
        if (events.empty())
            return;
        bool mustPost = false;
        {
            std::lock_guard lock(m_inbox->mutex);
            m_inbox->events.append(std::move(events));
            mustPost = !std::exchange(m_inbox->posted, true);
        }
        if (!mustPost)
            return;
        postTo(anchor, [batcher, inbox = m_inbox] {
            PathList taken;
            {
                std::lock_guard lock(inbox->mutex);
                taken = std::exchange(inbox->events, {});
                inbox->posted = false;
            }
            if (auto target = batcher.lock())
                target->receive(std::move(taken));
        });
    }

    void unwatchTree(const std::filesystem::path& folder)
    {
        const auto& prefix = folder.native();
        for (auto it = m_folders.begin(); it != m_folders.end();) {
            const auto& path = it->second.native();
            if (path.starts_with(prefix) && (path.size() == prefix.size() || path[prefix.size()] == '/')) {
                inotify_rm_watch(m_inotify.get(), it->first);
                it = m_folders.erase(it);
            } else {
                ++it;
            }
        }
    }

    void run(std::weak_ptr<Batcher> batcher, QObject* anchor)
    {
        alignas(inotify_event) std::array<char, 64 * 1024> buffer;
        std::array<pollfd, 2> fds { { { m_inotify.get(), POLLIN, 0 }, { m_wake.get(), POLLIN, 0 } } };
        if (!awaitRelease())
            return;
        for (;;) {
            if (poll(fds.data(), fds.size(), -1) < 0) {
                if (errno == EINTR)
                    continue;
                break;
            }
            if (fds[1].revents)
                return;
            PathList events;
            for (;;) {
                auto length = read(m_inotify.get(), buffer.data(), buffer.size());
                if (length <= 0)
                    break;
                for (ssize_t offset = 0; offset < length;) {
                    const auto* raw = reinterpret_cast<const inotify_event*>(buffer.data() + offset);
                    translate(*raw, events);
                    offset += ssize_t(sizeof(inotify_event) + raw->len);
                }
                handOff(events, batcher, anchor);
            }
            if (errno != EAGAIN && errno != EINTR) {
                directoryMonitorLogger().error("reading file-system events failed: {}", std::strerror(errno));
                break;
            }
        }
        postTo(anchor, [batcher] {
            if (auto target = batcher.lock())
                target->finish();
        });
    }

    std::filesystem::path m_root;
    UniqueFd m_inotify;
    UniqueFd m_wake;
    UniqueFd m_hold;
    std::unordered_map<int, std::filesystem::path> m_folders;
    std::shared_ptr<Inbox> m_inbox = std::make_shared<Inbox>();
    Thread m_thread;
};

} // namespace

DirectoryMonitor::ReadingHold::ReadingHold()
{
    std::lock_guard lock(holdMutex);
    if (holdRelease < 0)
        holdRelease = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

DirectoryMonitor::ReadingHold::~ReadingHold()
{
    std::lock_guard lock(holdMutex);
    if (holdRelease < 0)
        return;
    std::uint64_t one = 1;
    [[maybe_unused]] auto written = write(holdRelease, &one, sizeof one);
    close(holdRelease);
    holdRelease = -1;
}

DirectoryMonitor::DirectoryMonitor(std::filesystem::path url, double latency, Clock& clock)
    : m_url(std::move(url))
    , m_latency(latency)
    , m_clock(clock)
{ }

AsyncStream<DirectoryMonitor::Batch> DirectoryMonitor::events()
{
    auto [stream, continuation] = AsyncStream<Batch>::makeStream();
    std::shared_ptr<Reader> reader = Reader::make(m_url);
    if (!reader) {
        continuation.finish();
        return std::move(stream);
    }
    QObject* anchor = currentThreadContext();
    auto latency = std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(std::max(m_latency, 0.0)));
    auto batcher = std::make_shared<Batcher>(continuation, m_clock, latency, anchor);
    reader->start(batcher, anchor);
    continuation.setOnTermination([reader, batcher](AsyncStream<Batch>::Termination) {
        reader->stop();
        batcher->end();
    });
    return std::move(stream);
}

} // namespace vorlix
