/*
 * Saves whole snapshots of the project registry through one background task, and loads the file
 * back. `write` numbers a snapshot and queues it; `run` takes the queue in order and passes each
 * write to `writeIfNewer`, which the destructor calls too. Both share `Progress`, whose lock and
 * `written` number keep an older snapshot from landing over a newer one. Loading sets a damaged
 * file aside before a later save can replace it.
 */
#include "AppServer/Registry/ManifestWriter.h"

#include "Base/Async/Background.h"
#include "Base/Async/Clock.h"
#include "Base/Async/Detach.h"
#include "Base/Files/AtomicFile.h"
#include "Base/Files/PrivateDirectory.h"
#include "Base/JSON/JSONStreamWriter.h"
#include "Base/Logging/Logger.h"

#include <fmt/format.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <system_error>

namespace vorlix {

namespace {

const Logger& registryLogger()
{
    static const Logger logger("VorlixAppServer", "AppServer");
    return logger;
}

std::optional<std::string> readWholeFile(const std::filesystem::path& url)
{
    std::ifstream in(url, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Reaching the end of the file does not set `bad`, a read error does: a text cut short by an
    // error is not taken for the whole. An empty file gives an empty string, not none, and
    // `loadProjects` relies on the difference.
    if (in.bad())
        return std::nullopt;
    return text;
}

// `Copy` leaves the registry in place when only some records fail to decode; `Move` takes it away
// when nothing in it can be used.
enum class SetAside { Copy, Move };

void setAside(const std::filesystem::path& fileURL, SetAside how)
{
    // The stamp has whole seconds, so a second file set aside within one second would get the same
    // name; it gets "-1" appended, the next "-2".
    auto target = ManifestWriter::setAsideURL(fileURL, Clock::current().wallNow());
    // An earlier copy of the same second is kept too.
    for (int n = 1; std::filesystem::exists(target) && n < 100; ++n)
        target = ManifestWriter::setAsideURL(fileURL, Clock::current().wallNow()).string() + "-" + std::to_string(n);
    std::error_code error;
    if (how == SetAside::Move)
        std::filesystem::rename(fileURL, target, error);
    else
        std::filesystem::copy_file(fileURL, target, std::filesystem::copy_options::skip_existing, error);
    if (error)
        registryLogger().error("Failed to set aside the unreadable project registry: {}", error.message());
    else
        registryLogger().error("Set aside the unreadable project registry as {}", target.filename().string());
}

} // namespace

ManifestWriter::ManifestWriter(std::filesystem::path fileURL) : ManifestWriter(std::move(fileURL), AsyncStream<Op>::makeStream())
{
}

ManifestWriter::ManifestWriter(std::filesystem::path fileURL, std::pair<AsyncStream<Op>, AsyncStream<Op>::Continuation> queue)
    : m_fileURL(std::move(fileURL))
    , m_continuation(queue.second)
{
    // `run` is static and gets its own path and handles to the event and progress, because the
    // task may go on after the writer is destroyed.
    detach(run(std::move(queue.first), m_fileURL, m_finished, m_progress), registryLogger());
}

ManifestWriter::~ManifestWriter()
{
    // The task ends after what was queued, but it goes on only while the event loop runs, and a
    // quit ends the loop before the server goes: the last snapshot is written here, after the
    // write the task may have in hand, unless the file holds it already.
    m_continuation.finish();
    if (!m_latest)
        return;
    // An exception leaving a destructor would end the program, so a failed last write is only
    // logged.
    try {
        // `m_queued` is the sequence of `m_latest`, since `write` changes the two together.
        writeIfNewer(*m_progress, m_fileURL, *m_latest, m_queued);
    } catch (const std::exception& error) {
        registryLogger().error("Failed to write the project registry: {}", error.what());
    }
}

void ManifestWriter::write(Data bytes)
{
    auto snapshot = std::make_shared<const Data>(std::move(bytes));
    // The number counts only once the queue has accepted the snapshot. Counting a dropped one
    // would leave `attempted` behind `m_queued` for good, and `holdsLastSnapshot` would stay
    // false.
    if (m_continuation.yield(Op { Op::write { snapshot, m_queued + 1 } }) == AsyncStream<Op>::YieldResult::Enqueued) {
        ++m_queued;
        m_latest = std::move(snapshot);
    }
}

void ManifestWriter::writeIfNewer(Progress& progress, const std::filesystem::path& fileURL, const Data& bytes, std::uint64_t sequence)
{
    const std::lock_guard lock(progress.file);
    // If the destructor has written snapshot 5 while the task still waits for the lock with 5, the
    // task finds 5 <= 5 and leaves the file alone.
    if (sequence <= progress.written)
        return;
    // The registry names every project and conversation: for this user's eyes only.
    PrivateDirectory::createMissing(fileURL.parent_path());
    AtomicFile::write(fileURL, bytes, FileAccess::OwnerOnly);
    // Set only after the write has succeeded: when it throws, the number stays behind and the
    // destructor tries the last snapshot again.
    progress.written = sequence;
}

bool ManifestWriter::holdsLastSnapshot() const
{
    // With three snapshots queued and two attempted this is false, even if both succeeded. Failed
    // writes count as attempted, hence the second condition.
    return m_progress->attempted == m_queued && !m_progress->lastFailed;
}

Task<> ManifestWriter::flush(std::stop_token stop)
{
    Event done;
    // The marker travels through the same queue as the writes, so it is reached only after those
    // ahead of it. It is set even if they failed; `holdsLastSnapshot` tells the outcome.
    if (m_continuation.yield(Op { Op::flush { done } }) != AsyncStream<Op>::YieldResult::Enqueued)
        co_return;
    co_await done.wait(stop);
}

Task<> ManifestWriter::finish(std::stop_token stop)
{
    m_continuation.finish();
    // A local copy of the event keeps the wait independent of the writer's own member.
    auto finished = m_finished;
    co_await finished.wait(stop);
}

Task<> ManifestWriter::run(AsyncStream<Op> operations, std::filesystem::path fileURL, Event finished, std::shared_ptr<Progress> progress)
{
    while (auto op = co_await operations.next()) {
        if (auto* flush = std::get_if<Op::flush>(&op->value)) {
            flush->done.set();
            continue;
        }
        const auto write = std::move(std::get<Op::write>(op->value));
        // A snapshot that cannot be written is lost; the next save carries a whole one again.
        bool failed = false;
        try {
            // Capturing by reference works because this coroutine waits here, keeping the captured
            // variables alive until the background write ends. Waiting also keeps the next
            // operation from starting early.
            co_await runInBackground([&fileURL, &write, &progress] { writeIfNewer(*progress, fileURL, *write.bytes, write.sequence); });
        } catch (const std::exception& error) {
            failed = true;
            registryLogger().error("Failed to write the project registry: {}", error.what());
        }
        ++progress->attempted;
        progress->lastFailed = failed;
    }
    finished.set();
}

Data ManifestWriter::encodeProjects(const Projects& projects)
{
    // Written straight to text: the server saves after every change, on the main thread, and
    // a tree of the whole registry would cost several times the writing.
    const JSONEncoder encoder = projectRegistryEncoder();
    // The map has no defined order, so pointers to its entries are sorted instead, without copying
    // any record. They hold as long as `projects` is unchanged.
    std::vector<const Projects::value_type*> entries;
    entries.reserve(projects.size());
    for (const auto& entry : projects)
        entries.push_back(&entry);
    JSONStreamWriter out(encoder.outputFormatting);
    if (out.sortsKeys())
        std::sort(entries.begin(), entries.end(), [](const auto* a, const auto* b) { return a->first.rawValue() < b->first.rawValue(); });
    out.beginObject();
    for (const auto* entry : entries) {
        out.key(entry->first.rawValue());
        encoder.encode(entry->second, out);
    }
    out.endObject();
    const std::string text = out.take();
    return Data(text.begin(), text.end());
}

ManifestWriter::Projects ManifestWriter::loadProjects(const std::filesystem::path& fileURL)
{
    std::error_code error;
    if (!std::filesystem::exists(fileURL, error))
        return {};
    auto text = readWholeFile(fileURL);
    if (!text) {
        registryLogger().error("Failed to read the project registry");
        setAside(fileURL, SetAside::Move);
        return {};
    }
    JSON object;
    try {
        object = JSONDecoder::parse(*text);
    } catch (const std::exception&) {
        // Text that does not parse becomes null and so takes the same path below as valid JSON of
        // another kind, such as an array.
        object = nullptr;
    }
    if (!object.is_object()) {
        // An empty file is what a write cut short before it became atomic leaves: nothing to keep.
        if (!text->empty())
            setAside(fileURL, SetAside::Move);
        return {};
    }
    const JSONDecoder decoder = projectRegistryDecoder();
    Projects projects;
    bool copied = false;
    for (const auto& [key, value] : object.items()) {
        try {
            auto record = decoder.decodeFromJSON<AppServerProjectRecord>(value);
            projects.insert_or_assign(AgentProject::ID(key), std::move(record));
        } catch (const std::exception& failure) {
            registryLogger().error("Skipped project {} of the registry: {}", key.substr(0, 8), failure.what());
            // Only the first bad record makes a copy; the file is the same for the others, so
            // three bad records still leave one copy.
            if (!std::exchange(copied, true))
                setAside(fileURL, SetAside::Copy);
        }
    }
    return projects;
}

std::filesystem::path ManifestWriter::setAsideURL(const std::filesystem::path& fileURL, Date date)
{
    // Dropping the separators turns a time of "10:20:30Z" into "102030Z", which keeps colons out
    // of the file name.
    auto stamp = date.iso8601(Date::FractionalSeconds::Without);
    std::string compact;
    for (char c : stamp)
        if (c != '-' && c != ':')
            compact.push_back(c);
    return fileURL.parent_path() / (fileURL.filename().string() + ".unreadable-" + compact);
}

} // namespace vorlix
