#include "Foundation/DirectoryMonitor/DirectoryMonitor.h"

#include "Base/Async/PostTo.h"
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
#include <string_view>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>

namespace vorlix {

namespace {

const Logger& logger()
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
    path.reserve(folder.size() + 1 + name.size() + 1); // room for folderURL's "/" too
    path.append(folder);
    if (!path.empty() && path.back() != '/')
        path += '/';
    path.append(name);
    return path;
}

std::string folderURL(std::string path)
{
    if (!path.empty() && path.back() != '/')
        path += '/';
    return path;
}

// Where each pending path sits in the pending batch: open addressing over positions, four
// bytes a path where a node-based map would take a hundred.
class PathIndex {
public:
    // The position of `events[position]`'s path among the first `position` events, or npos
    // after recording it at `position`.
    std::size_t findOrAdd(const Batch& events, std::size_t position)
    {
        if ((m_count + 1) * 2 > m_slots.size())
            grow(events);
        auto& slot = slotFor(events, events[position].url);
        if (slot != 0)
            return slot - 1;
        slot = std::uint32_t(position + 1);
        ++m_count;
        return npos;
    }

    void clear()
    {
        m_slots = {};
        m_count = 0;
    }

    static constexpr std::size_t npos = std::size_t(-1);

private:
    std::uint32_t& slotFor(const Batch& events, std::string_view path)
    {
        const std::size_t mask = m_slots.size() - 1;
        for (std::size_t i = std::hash<std::string_view>()(path) & mask;; i = (i + 1) & mask) {
            auto& slot = m_slots[i];
            if (slot == 0 || events[slot - 1].url == path)
                return slot;
        }
    }

    void grow(const Batch& events)
    {
        const std::size_t size = std::max<std::size_t>(16, m_slots.size() * 2);
        const std::vector<std::uint32_t> old = std::exchange(m_slots, std::vector<std::uint32_t>(size));
        for (auto position : old) {
            if (position != 0)
                slotFor(events, events[position - 1].url) = position;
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

    void receive(Batch events)
    {
        if (m_ended)
            return;
        if (m_pending.empty()) {
            // Take the list over and merge it onto itself rather than into a second one.
            m_pending = std::move(events);
            std::size_t kept = 0;
            for (std::size_t i = 0; i < m_pending.size(); ++i) {
                if (kept != i)
                    m_pending[kept] = std::move(m_pending[i]);
                const auto found = m_index.findOrAdd(m_pending, kept);
                if (found == PathIndex::npos)
                    ++kept;
                else
                    m_pending[found].flags |= m_pending[kept].flags;
            }
            m_pending.resize(kept);
        } else {
            for (auto& event : events) {
                m_pending.push_back(std::move(event));
                const auto found = m_index.findOrAdd(m_pending, m_pending.size() - 1);
                if (found != PathIndex::npos) {
                    m_pending[found].flags |= m_pending.back().flags;
                    m_pending.pop_back();
                }
            }
        }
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
        m_continuation.yield(std::exchange(m_pending, {}));
    }

    AsyncStream<Batch>::Continuation m_continuation;
    Clock& m_clock;
    Clock::Duration m_latency;
    QObject* m_anchor;
    Batch m_pending;
    PathIndex m_index;
    std::optional<Clock::Duration> m_lastDelivery;
    std::unique_ptr<Clock::Alarm> m_alarm;
    bool m_ended = false;
};

// What the reader has read and the consuming thread has not yet taken. One list, however many
// reads happen before that thread gets to it: a burst then costs one queued call and no copy
// per read.
struct Inbox {
    std::mutex mutex;
    Batch events;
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
        m_thread = std::thread([this, batcher, anchor] { run(batcher, anchor); });
    }

    void stop()
    {
        std::uint64_t one = 1;
        [[maybe_unused]] auto written = write(m_wake.get(), &one, sizeof one);
        if (m_thread.joinable()) {
            if (m_thread.get_id() == std::this_thread::get_id())
                m_thread.detach();
            else
                m_thread.join();
        }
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
    bool watchTree(const std::filesystem::path& folder, Batch* found)
    {
        std::vector<std::filesystem::path> folders { folder };
        bool rootWatched = false;
        while (!folders.empty()) {
            auto current = std::move(folders.back());
            folders.pop_back();
            int wd = inotify_add_watch(m_inotify.get(), current.c_str(), watchMask);
            if (wd < 0) {
                if (errno == ENOSPC || errno == ENOMEM) {
                    logger().error("cannot watch {}: {}", current.string(), std::strerror(errno));
                    if (found)
                        found->push_back(Event { folderURL(current), Event::mustScanSubDirs | Event::userDropped });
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
                if (found) {
                    found->push_back(isFolder ? Event { folderURL(it->path().native()), Event::itemCreated | Event::itemIsDir }
                                              : Event { it->path().native(), Event::itemCreated | Event::itemIsFile });
                }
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

    void translate(const inotify_event& raw, Batch& events)
    {
        if (raw.mask & IN_Q_OVERFLOW) {
            events.push_back(Event { folderURL(m_root), Event::mustScanSubDirs | Event::kernelDropped });
            return;
        }
        if (raw.mask & IN_IGNORED) {
            m_folders.erase(raw.wd);
            return;
        }
        auto folder = m_folders.find(raw.wd);
        if (folder == m_folders.end() || raw.len == 0)
            return; // events about a watched folder itself repeat its parent's
        auto path = childPath(folder->second.native(), raw.name);
        if (!(raw.mask & IN_ISDIR)) {
            events.push_back(Event { std::move(path), flagsFor(raw.mask) });
            return;
        }
        events.push_back(Event { folderURL(path), flagsFor(raw.mask) });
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
    void handOff(Batch& events, const std::weak_ptr<Batcher>& batcher, QObject* anchor)
    {
        if (events.empty())
            return;
        bool mustPost = false;
        {
            std::lock_guard lock(m_inbox->mutex);
            auto& waiting = m_inbox->events;
            if (waiting.empty())
                std::swap(waiting, events);
            else
                waiting.insert(waiting.end(), std::make_move_iterator(events.begin()), std::make_move_iterator(events.end()));
            mustPost = !std::exchange(m_inbox->posted, true);
        }
        events.clear();
        if (!mustPost)
            return;
        postTo(anchor, [batcher, inbox = m_inbox] {
            Batch taken;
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
            Batch events;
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
                logger().error("reading file-system events failed: {}", std::strerror(errno));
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
    std::thread m_thread;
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
