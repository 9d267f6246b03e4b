/*
 * Downloads the registry's listing page by page and feeds the growing list to its subscribers'
 * streams. entries() posts a registration to the client's thread, where addSubscriber() hands over
 * the list so far and then either ends the stream or makes sure a download is running. The
 * download goes through runFetch() to fetchAllPages(), which publishes a fresh snapshot after a
 * page; runFetch() then ends the streams. They share one State, held weakly by callbacks and
 * strongly by the running coroutine, so it can outlive the client; a null context then says the
 * client is gone.
 */
#include "Service/MCP/MCPRegistryClient.h"

#include "Base/Async/Detach.h"
#include "Base/Async/PostTo.h"
#include "Base/Core/UUID.h"
#include "Base/JSON/JSONCodec.h"
#include "Base/Logging/Logger.h"
#include "Base/Settings/UserDefaults.h"
#include "Service/MCP/MCPDownload.h"
#include "Service/MCP/MCPSettings.h"
#include "Service/MCP/RegistryRecords.h"
#include "Net/HTTP/URLSessionHTTPClient.h"

#include <QCoreApplication>

#include <set>

namespace vorlix {

namespace {

const Logger& registryLogger()
{
    static const Logger logger("app.vorlix.vorlixapp", "MCPRegistryClient");
    return logger;
}

// Swift's appendingPathComponent: one "/" between the base's path and the component.
QUrl listURL(const QUrl& base, const std::string& cursor, bool hasCursor)
{
    // With an empty base path the result is "/v0/servers"; with "/api" or "/api/" it is
    // "/api/v0/servers".
    QUrl url = base;
    QString path = url.path();
    if (!path.endsWith(u'/'))
        path += u'/';
    url.setPath(path + QStringLiteral("v0/servers"));
    // Built by hand: QUrlQuery leaves "+", "&" and "=" of a value as they are, and a cursor is
    // the registry's opaque text that must come back to it unchanged.
    QString query = QStringLiteral("limit=100");
    // The flag, not the text, decides: an empty cursor from the registry is still sent as
    // "&cursor=". A cursor "a+b&c" goes out as "a%2Bb%26c".
    if (hasCursor)
        query += QStringLiteral("&cursor=") + QString::fromLatin1(QUrl::toPercentEncoding(QString::fromStdString(cursor)));
    url.setQuery(query, QUrl::StrictMode);
    return url;
}

// Just an explicit false rules a listing out. Without metadata, without the official part or
// without the flag, the server counts as latest.
bool isLatest(const RegistryServerWrapper& wrapper)
{
    return !(wrapper.meta && wrapper.meta->official && wrapper.meta->official->isLatest == false);
}

} // namespace

// Held by shared_ptr because a suspended download may still use it after the client is destroyed.
// Apart from taking the weak reference, the work on it is posted to the client's thread, so it has
// no lock.
struct MCPRegistryClient::State {
    Configuration configuration;
    QObject* context = nullptr;
    // Gone with the client, which ends a download still running as stopped.
    std::unique_ptr<URLSessionHTTPClient> http;
    // Starts as an empty list, never null, so readers can dereference it before the first page.
    // Later pages replace the pointer and leave lists already handed out unchanged.
    EntryList cachedEntries = std::make_shared<const std::vector<MCPRegistryEntry>>();
    bool didFetchSucceed = false;
    // True from the moment a download is scheduled until runFetch() has ended the streams; it
    // keeps a second download from starting meanwhile.
    bool fetching = false;
    TaskHandle fetchTask;
    std::map<std::string, AsyncStream<EntryList>::Continuation> subscribers;
};

MCPRegistryClient::Configuration MCPRegistryClient::configuration(const UserDefaults& settings)
{
    return Configuration { QUrl(QString::fromStdString(settingValue<MCPRegistryBaseURLSetting>(settings))),
        settingValue<MCPExcludedDirectoryHostSetting>(settings) };
}

MCPRegistryClient& MCPRegistryClient::shared()
{
    // The application object is the parent and deletes the client, so the first call has to come
    // after that object exists. Settings are read once here; later changes do not reach this
    // client.
    static MCPRegistryClient* client = new MCPRegistryClient(configuration(*UserDefaults::standard()), QCoreApplication::instance());
    return *client;
}

MCPRegistryClient::MCPRegistryClient(Configuration configuration, QObject* parent) : QObject(parent), m_state(std::make_shared<State>())
{
    m_state->configuration = std::move(configuration);
    m_state->context = this;
    m_state->http = MCPDownload::makeClient({ m_state->configuration.maximumPageSize, std::chrono::seconds(60) });
}

MCPRegistryClient::~MCPRegistryClient()
{
    // The download stops with the client; its streams end as after a failure.
    m_state->fetchTask.cancel();
    finishSubscribers(*m_state);
    // Tells termination handlers and startFetchIfNeeded(), which may still find the State alive,
    // that there is no object left to post to.
    m_state->context = nullptr;
    // Dropped explicitly, since a running coroutine may keep the State itself alive.
    m_state->http.reset();
}

AsyncStream<MCPRegistryClient::EntryList> MCPRegistryClient::entries()
{
    auto [stream, continuation] = AsyncStream<EntryList>::makeStream(AsyncStream<EntryList>::BufferingPolicy::unbounded());
    const std::string id = UUID::random().uuidString();
    std::weak_ptr<State> weak = m_state;
    // Weak, so that an abandoned or long-lived stream does not keep the State alive through its
    // own handler.
    continuation.setOnTermination([weak, id](AsyncStream<EntryList>::Termination) {
        // The stream may end after the client; then there is nothing to remove it from.
        const auto state = weak.lock();
        if (!state || !state->context)
            return;
        postTo(state->context, [weak, id] {
            if (const auto current = weak.lock())
                current->subscribers.erase(id);
        });
    });
    postTo(this, [weak, id, continuation = continuation] {
        if (const auto state = weak.lock())
            addSubscriber(state, id, continuation);
    });
    return std::move(stream);
}

MCPRegistryClient::EntryList MCPRegistryClient::cachedEntries() const
{
    return m_state->cachedEntries;
}

bool MCPRegistryClient::didFetchSucceed() const
{
    return m_state->didFetchSucceed;
}

void MCPRegistryClient::addSubscriber(
    const std::shared_ptr<State>& state, const std::string& id, AsyncStream<EntryList>::Continuation continuation)
{
    state->subscribers.insert_or_assign(id, continuation);
    // The current list goes first, before a possible finish(), so even a subscriber arriving after
    // a completed download receives it.
    continuation.yield(state->cachedEntries);
    if (state->didFetchSucceed) {
        continuation.finish();
        state->subscribers.erase(id);
        return;
    }
    startFetchIfNeeded(state);
}

void MCPRegistryClient::startFetchIfNeeded(const std::shared_ptr<State>& state)
{
    if (state->fetching || !state->context)
        return;
    state->fetching = true;
    std::weak_ptr<State> weak = state;
    // The State owns this task, so a strong capture would make the two keep each other alive.
    state->fetchTask = TaskHandle(state->context, [weak](std::stop_token stop) -> Task<> {
        const auto strong = weak.lock();
        if (!strong)
            co_return;
        co_await runFetch(strong, stop);
    });
}

// Takes the State by value, so the coroutine frame owns it across suspensions. Failures are caught
// first so that the clean-up below runs on every outcome.
Task<> MCPRegistryClient::runFetch(std::shared_ptr<State> state, std::stop_token stop)
{
    std::exception_ptr failure;
    try {
        co_await fetchAllPages(state, stop);
        // Set before the streams end, so whoever subscribes afterwards is served from the cache
        // without a new download.
        state->didFetchSucceed = true;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && !isCancellation(failure))
        registryLogger().error("Failed to fetch MCP registry: {}", describeFailure(failure));
    finishSubscribers(*state);
    state->fetching = false;
    // An ordinary failure stops here after being logged, while a cancellation travels on so that
    // the task itself ends as cancelled.
    if (failure && isCancellation(failure))
        std::rethrow_exception(failure);
}

Task<> MCPRegistryClient::fetchAllPages(std::shared_ptr<State> state, std::stop_token stop)
{
    // Kept across pages: the first accepted listing of a name wins, and the registry's order is
    // preserved. Both locals start empty, so a retry rebuilds the list from its first page.
    std::set<std::string> seen;
    std::vector<MCPRegistryEntry> entries;
    std::string cursor;
    bool hasCursor = false;
    for (int pageIndex = 0;; ++pageIndex) {
        const QUrl url = listURL(state->configuration.registryBaseURL, cursor, hasCursor);
        if (!url.isValid())
            co_return;
        // The client may have been destroyed while the previous page was being awaited.
        if (!state->http)
            throw CancelledError();
        const auto response = co_await MCPDownload::get(*state->http, url, stop);
        if (!response.statusCode)
            throw RegistryError::httpStatus(-1);
        if (*response.statusCode != 200)
            throw RegistryError::httpStatus(*response.statusCode);
        // A page that fails to decode ends the download; the snapshot from earlier pages stays
        // cached.
        const auto page = JSONDecoder().decode<RegistryPage>(response.body);

        // Host names carry no case (the URL type keeps them in lower case), so neither does the
        // comparison: a listing cannot slip past by spelling the host in capitals.
        const QString excludedHost = QString::fromStdString(state->configuration.excludedDirectoryHost).toLower();
        for (const auto& wrapper : page.servers) {
            if (!isLatest(wrapper))
                continue;
            auto entry = MCPRegistryEntry::make(wrapper.server);
            if (!entry)
                continue;
            const QString host = entry->url.host();
            if (!host.isEmpty() && host == excludedHost)
                continue;
            // Checked last, so a listing rejected above does not claim its name: an outdated
            // version listed first leaves room for the latest one.
            if (!seen.insert(entry->registryName).second)
                continue;
            entries.push_back(std::move(*entry));
        }
        // A copy, because entries goes on growing while subscribers hold the earlier snapshots.
        state->cachedEntries = std::make_shared<const std::vector<MCPRegistryEntry>>(entries);
        publish(*state, state->cachedEntries);

        if (pageIndex == maxPages)
            co_return;
        if (!page.metadata || !page.metadata->nextCursor)
            co_return;
        cursor = *page.metadata->nextCursor;
        hasCursor = true;
    }
}

void MCPRegistryClient::publish(State& state, const EntryList& entries)
{
    for (const auto& [id, continuation] : state.subscribers)
        static_cast<void>(continuation.yield(entries));
}

void MCPRegistryClient::finishSubscribers(State& state)
{
    // Taken out of the State before finishing, so the loop runs over a map no one else can change.
    // The clear() is needed because a moved-from map has unspecified contents.
    auto subscribers = std::move(state.subscribers);
    state.subscribers.clear();
    for (const auto& [id, continuation] : subscribers)
        continuation.finish();
}

} // namespace vorlix
