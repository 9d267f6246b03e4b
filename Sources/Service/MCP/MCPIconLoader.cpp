/*
 * Resolves a server's icon by trying a list of candidate addresses in order until one yields
 * bytes. A lookup answers from the memory cache, joins a download already running under the same
 * key, or starts one; that download asks the disk cache before the network for each address.
 * Coroutines hold the shared state rather than the loader, so they can finish cleanly after the
 * loader is destroyed. Successful network answers are written to disk on a worker and then kept in
 * memory.
 */
#include "Service/MCP/MCPIconLoader.h"

#include "Base/Async/Background.h"
#include "Base/Async/Detach.h"
#include "Base/Async/Event.h"
#include "Base/Core/Crypto.h"
#include "Base/Files/AppPaths.h"
#include "Base/Files/AtomicFile.h"
#include "Base/Logging/Logger.h"
#include "Base/Settings/UserDefaults.h"
#include "Service/MCP/MCPDownload.h"
#include "Service/MCP/MCPSettings.h"
#include "Net/HTTP/URLSessionHTTPClient.h"

#include <QCoreApplication>

#include <array>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

namespace vorlix {

namespace {

const Logger& iconLogger()
{
    static const Logger logger("app.vorlix.vorlixapp", "MCPIconLoader");
    return logger;
}

// This encoded text is the key whose hash names the disk-cache file, so storeInDiskCache must be
// given the same form for fetch to find the file.
std::string urlText(const QUrl& url)
{
    return url.toString(QUrl::FullyEncoded).toStdString();
}

std::optional<std::string> hostOf(const std::optional<QUrl>& url)
{
    if (!url || url->host().isEmpty())
        return std::nullopt;
    return url->host().toStdString();
}

// Changes ASCII letters only, independent of the locale; other bytes stay as they are.
std::string lowercased(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return text;
}

} // namespace

// One running download, shared by its waiters. The result is filled in before the event is set,
// and stays empty when no candidate gave bytes or the download threw.
struct MCPIconLoader::Pending {
    Event done;
    std::optional<Data> result;
};

// Owned jointly by the loader and its running coroutines. After the loader's destructor http is
// null, so code resuming later must check it before use.
struct MCPIconLoader::State {
    Configuration configuration;
    // Gone with the loader, which ends the downloads still running as stopped.
    std::unique_ptr<URLSessionHTTPClient> http;
    // Ends downloads nobody can receive any more, when the loader goes.
    std::stop_source lifetime;
    // Keyed by the prefixed entry name or server slug, not by URL; only successes are put in.
    std::map<std::string, Data> memoryCache;
    // A key is here only while its download runs; later lookups of that key wait on the same
    // Pending.
    std::map<std::string, std::shared_ptr<Pending>> inflight;
};

// Reads the settings once; a loader already made keeps the addresses it was given.
MCPIconLoader::Configuration MCPIconLoader::configuration(const UserDefaults& settings)
{
    return Configuration { QUrl(QString::fromStdString(settingValue<MCPFaviconServiceBaseURLSetting>(settings))),
        QUrl(QString::fromStdString(settingValue<MCPGitHubBaseURLSetting>(settings))), AppPaths::caches() };
}

// The application object owns the loader as its child and deletes it, so it must exist at the
// first call and the reference must not be used after it is gone.
MCPIconLoader& MCPIconLoader::shared()
{
    static MCPIconLoader* loader = new MCPIconLoader(configuration(*UserDefaults::standard()), QCoreApplication::instance());
    return *loader;
}

MCPIconLoader::MCPIconLoader(Configuration configuration, QObject* parent) : QObject(parent), m_state(std::make_shared<State>())
{
    m_state->configuration = std::move(configuration);
    // The size limit is read from the state because the parameter has just been moved from.
    m_state->http = MCPDownload::makeClient({ m_state->configuration.maximumIconSize, std::chrono::seconds(60) });
}

MCPIconLoader::~MCPIconLoader()
{
    // The stop goes out before the client is dropped; a download that moves on to another address
    // afterwards finds no client and ends as cancelled.
    m_state->lifetime.request_stop();
    m_state->http.reset();
}

// The "entry:" and "server:" prefixes keep a registry name and a slug with the same text from
// sharing a cache slot.
Task<std::optional<Data>> MCPIconLoader::icon(const MCPRegistryEntry& entry, std::stop_token stop)
{
    return lookup(m_state, "entry:" + entry.registryName, candidateURLs(entry.iconURL, entry.repositoryURL, entry.websiteURL, entry.url),
        std::move(stop));
}

Task<std::optional<Data>> MCPIconLoader::icon(const UserMCPServer& server, std::stop_token stop)
{
    return lookup(m_state, "server:" + server.slug,
        candidateURLs(server.iconURL, server.repositoryURL, server.websiteURL, server.url), std::move(stop));
}

// Static, with its arguments taken by value, because the coroutine may outlive both the loader and
// the caller's variables.
Task<std::optional<Data>> MCPIconLoader::lookup(
    std::shared_ptr<State> state, std::string key, std::vector<QUrl> candidates, std::stop_token stop)
{
    // Copies: QCoro's task moves from a non-const lvalue handed to co_return, which would empty
    // the cache and the result the other waiters share.
    if (const auto cached = state->memoryCache.find(key); cached != state->memoryCache.end()) {
        std::optional<Data> copy = cached->second;
        co_return copy;
    }
    std::shared_ptr<Pending> pending;
    if (const auto running = state->inflight.find(key); running != state->inflight.end()) {
        pending = running->second;
    } else {
        pending = std::make_shared<Pending>();
        // Registered before the download starts: one answered from disk can finish before detach
        // returns, and its erase must find the key, or the slot would stay behind for good. The
        // local pointer keeps the result reachable after that erase.
        state->inflight.emplace(key, pending);
        // The download belongs to every caller waiting for it, so one caller's stop ends only
        // its own wait.
        detach(download(state, key, std::move(candidates), pending), iconLogger());
    }
    co_await pending->done.wait(stop);
    std::optional<Data> result = pending->result;
    co_return result;
}

// The first candidate with bytes wins. An address without an icon leads to the next one, while an
// exception, such as a cancellation, ends the whole search.
Task<> MCPIconLoader::download(std::shared_ptr<State> state, std::string key, std::vector<QUrl> candidates, std::shared_ptr<Pending> pending)
{
    try {
        for (const auto& url : candidates) {
            if (auto bytes = co_await fetch(state, url, state->lifetime.get_token())) {
                // The cache takes its copy before the bytes are moved into the shared result.
                state->memoryCache.emplace(key, *bytes);
                pending->result = std::move(bytes);
                break;
            }
        }
    } catch (...) {
        // Without this clean-up the waiters would never wake and later lookups would join a
        // download that is over. Waiters see an empty result; the exception itself goes to detach.
        state->inflight.erase(key);
        pending->done.set();
        throw;
    }
    // On success the memory cache is already filled here, so no lookup falls between the two.
    // After a failure the next lookup starts afresh.
    state->inflight.erase(key);
    pending->done.set();
}

// With website "docs.example.com" and endpoint "mcp.example.com", the favicon hosts are
// "example.com", "docs.example.com" and "mcp.example.com"; the endpoint's parent is a repeat and
// is skipped.
std::vector<QUrl> MCPIconLoader::candidateURLs(const std::optional<QUrl>& iconURL, const std::optional<QUrl>& repositoryURL,
    const std::optional<QUrl>& websiteURL, const std::optional<QUrl>& endpointURL) const
{
    std::vector<QUrl> candidates;
    auto add = [&](const QUrl& url) {
        // Icons come from public listings: nothing but http(s) is fetched.
        if (MCPDownload::isHTTPURL(url))
            candidates.push_back(url);
    };
    if (iconURL)
        add(*iconURL);

    const auto websiteHost = hostOf(websiteURL);
    const auto endpointHost = hostOf(endpointURL);
    // Each parent domain comes before its full host, and the website before the endpoint.
    const std::array<std::optional<std::string>, 4> hosts {
        websiteHost ? parentDomain(*websiteHost) : std::nullopt,
        websiteHost,
        endpointHost ? parentDomain(*endpointHost) : std::nullopt,
        endpointHost,
    };
    std::set<std::string> used;
    const QUrl& favicons = m_state->configuration.faviconServiceBaseURL;
    for (const auto& host : hosts) {
        if (!host)
            continue;
        const std::string lower = lowercased(*host);
        if (!used.insert(lower).second)
            continue;
        // The base address may have a path of its own: "/x" becomes "/x/s2/favicons".
        QUrl url = favicons;
        QString path = url.path();
        if (!path.endsWith(u'/'))
            path += u'/';
        url.setPath(path + QStringLiteral("s2/favicons"));
        // The host is percent-encoded so that no character in it can start another query item;
        // strict parsing makes a malformed query an invalid URL, which is then left out.
        url.setQuery(QStringLiteral("domain=") + QString::fromLatin1(QUrl::toPercentEncoding(QString::fromStdString(lower), ".-")) + QStringLiteral("&sz=128"),
            QUrl::StrictMode);
        if (url.isValid())
            add(url);
    }

    if (repositoryURL) {
        if (const auto owner = gitHubOwner(*repositoryURL)) {
            QString base = m_state->configuration.gitHubBaseURL.toString(QUrl::FullyEncoded);
            // Trailing slashes go so that exactly one separates base and owner: a repository path
            // "/acme/tool" gives "/acme.png?size=128" after the base.
            while (base.endsWith(u'/'))
                base.chop(1);
            const QUrl url(base + u'/' + QString::fromLatin1(QUrl::toPercentEncoding(QString::fromStdString(*owner))) + QStringLiteral(".png?size=128"),
                QUrl::StrictMode);
            if (url.isValid())
                add(url);
        }
    }
    return candidates;
}

// Goes past the memory cache and the sharing of downloads, and listens to the caller's stop only.
Task<std::optional<Data>> MCPIconLoader::fetchIcon(QUrl url, std::stop_token stop)
{
    return fetch(m_state, std::move(url), std::move(stop));
}

// Ordinary download failures become an empty answer, so that the search can go on; cancellations
// are thrown.
Task<std::optional<Data>> MCPIconLoader::fetch(std::shared_ptr<State> state, QUrl url, std::stop_token stop)
{
    if (!MCPDownload::isHTTPURL(url))
        co_return std::nullopt;
    const std::string key = urlText(url);
    // A file that opens is answered as it is, without touching the network.
    if (const auto folder = cacheFolder(state->configuration)) {
        std::ifstream file(*folder / diskCacheFileName(key), std::ios::binary);
        if (file)
            co_return Data(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    if (!state->http)
        throw CancelledError();
    MCPDownload::Response response;
    try {
        response = co_await MCPDownload::get(*state->http, url, stop);
    } catch (const std::exception& error) {
        if (isCancellation(error))
            throw;
        iconLogger().debug("Icon download failed for {}: {}", key, error.what());
        co_return std::nullopt;
    }
    // An answer without an HTTP status counts as no icon, as does any status outside 200 to 299.
    if (!response.statusCode || *response.statusCode < 200 || *response.statusCode >= 300)
        co_return std::nullopt;
    // The icon is kept on disk by a worker: an atomic write waits for the disk twice.
    // Named, not a temporary inside the co_await: g++ 12 destroys such a temporary twice.
    auto write = [configuration = state->configuration, &response, &key] { writeCache(configuration, response.body, key); };
    // The worker borrows the body and key from this suspended coroutine, so the body may be moved
    // out only after the write has finished.
    co_await runInBackground(std::move(write));
    co_return std::move(response.body);
}

// Writes on the calling thread, unlike fetch, which hands the same work to a worker.
void MCPIconLoader::storeInDiskCache(const Data& data, const std::string& key) const
{
    writeCache(m_state->configuration, data, key);
}

std::optional<std::filesystem::path> MCPIconLoader::diskCacheDirectory() const
{
    return cacheFolder(m_state->configuration);
}

// The hash turns any URL into 64 characters without path separators, so length and slashes in the
// URL do not matter.
std::string MCPIconLoader::diskCacheFileName(const std::string& key)
{
    return sha256Hex(key);
}

// Drops one label at most: "api.docs.example.com" gives "docs.example.com", while "mcp.com" and
// "shop.example.com" give none. The remaining labels keep their case.
std::optional<std::string> MCPIconLoader::parentDomain(std::string_view host)
{
    std::vector<std::string> labels;
    std::size_t start = 0;
    while (start <= host.size()) {
        // Without a further dot, find returns npos, which min cuts to the host's size, making the
        // last label end there.
        const std::size_t dot = std::min(host.find('.', start), host.size());
        if (dot > start)
            labels.emplace_back(host.substr(start, dot - start));
        start = dot + 1;
    }
    static const std::set<std::string> serviceLabels { "mcp", "server", "api", "www", "docs", "developers", "help", "support" };
    if (labels.size() <= 2 || !serviceLabels.contains(lowercased(labels.front())))
        return std::nullopt;
    std::string parent;
    for (std::size_t i = 1; i < labels.size(); ++i) {
        if (i > 1)
            parent += '.';
        parent += labels[i];
    }
    return parent;
}

std::optional<std::string> MCPIconLoader::gitHubOwner(const QUrl& url)
{
    if (url.host().isEmpty() || !url.host().contains(QString::fromLatin1(gitHubHost.data(), qsizetype(gitHubHost.size()))))
        return std::nullopt;
    // Returns in the first pass, so the owner is the first non-empty path segment; a bare "/" has
    // none.
    for (const QString& component : url.path().split(u'/', Qt::SkipEmptyParts))
        return component.toStdString();
    return std::nullopt;
}

std::optional<std::filesystem::path> MCPIconLoader::cacheFolder(const Configuration& configuration)
{
    if (!configuration.cachesDirectory)
        return std::nullopt;
    auto folder = *configuration.cachesDirectory / "app.vorlix.vorlixapp" / "mcp-icons";
    std::error_code ignored;
    // Tried on each call, so a folder deleted meanwhile is made again. If that fails the path is
    // still returned, and opening or writing a file there fails instead.
    std::filesystem::create_directories(folder, ignored);
    return folder;
}

// Can run on a worker thread, so it works from its arguments alone and leaves the shared state
// untouched.
void MCPIconLoader::writeCache(const Configuration& configuration, const Data& data, const std::string& key)
{
    const auto folder = cacheFolder(configuration);
    if (!folder)
        return;
    try {
        AtomicFile::write(*folder / diskCacheFileName(key), data);
    } catch (const std::exception& error) {
        // Only the cache is lost; the icon itself was delivered.
        iconLogger().debug("Could not keep an icon on disk: {}", error.what());
    }
}

} // namespace vorlix
