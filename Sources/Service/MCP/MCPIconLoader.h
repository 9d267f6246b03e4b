#pragma once

#include "AI/Model/UserMCPServer.h"
#include "Base/Async/Task.h"
#include "Base/Core/Data.h"
#include "Service/MCP/MCPRegistryEntry.h"

#include <QObject>
#include <QUrl>

#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace vorlix {

class UserDefaults;

// Finds an icon for an MCP server: its own icon, else the favicon of its web site or endpoint
// host, else its GitHub owner's avatar. Hands back the downloaded bytes unchecked (the view
// decides whether they are an image). Downloads are kept on disk per URL and in memory per
// server; lookups of one server that overlap share one download; failures are not remembered.
// Lives on the main thread with its own HTTP client.
class MCPIconLoader : public QObject {
public:
    static constexpr std::size_t defaultMaximumIconSize = std::size_t(1024) * 1024;

    struct Configuration {
        QUrl faviconServiceBaseURL;
        QUrl gitHubBaseURL;
        // The user's caches folder; none: no disk cache.
        std::optional<std::filesystem::path> cachesDirectory;
        // A larger answer counts as no icon.
        std::size_t maximumIconSize = defaultMaximumIconSize;
    };

    // Icons on GitHub are recognised by a host containing this.
    static constexpr std::string_view gitHubHost = "github.com";

    static Configuration configuration(const UserDefaults& settings);
    // Made on first use, on the main thread, from the standard settings and the XDG caches folder.
    static MCPIconLoader& shared();

    explicit MCPIconLoader(Configuration configuration, QObject* parent = nullptr);
    ~MCPIconLoader() override;

    Task<std::optional<Data>> icon(const MCPRegistryEntry& entry, std::stop_token stop = {});
    Task<std::optional<Data>> icon(const UserMCPServer& server, std::stop_token stop = {});

    // The addresses to try, in order; only http(s) ones.
    std::vector<QUrl> candidateURLs(const std::optional<QUrl>& iconURL, const std::optional<QUrl>& repositoryURL,
        const std::optional<QUrl>& websiteURL, const std::optional<QUrl>& endpointURL) const;
    // Bytes from the disk cache or the network for one address, or nothing.
    Task<std::optional<Data>> fetchIcon(QUrl url, std::stop_token stop = {});
    // Writes into the disk-cache file of a URL text; a failure is ignored.
    void storeInDiskCache(const Data& data, const std::string& key) const;

    // "<caches>/app.vorlix.vorlixapp/mcp-icons", created on the way (a failure to create is
    // ignored); none without a caches folder.
    std::optional<std::filesystem::path> diskCacheDirectory() const;
    // The lower-case hexadecimal SHA-256 of the URL's encoded text.
    static std::string diskCacheFileName(const std::string& key);

    // The host without a leading "mcp", "server", "api", "www", "docs", "developers", "help" or
    // "support" label, when more than two labels are there.
    static std::optional<std::string> parentDomain(std::string_view host);
    static std::optional<std::string> gitHubOwner(const QUrl& url);

private:
    struct State;
    struct Pending;
    static Task<std::optional<Data>> lookup(std::shared_ptr<State> state, std::string key, std::vector<QUrl> candidates, std::stop_token stop);
    static Task<> download(std::shared_ptr<State> state, std::string key, std::vector<QUrl> candidates, std::shared_ptr<Pending> pending);
    static Task<std::optional<Data>> fetch(std::shared_ptr<State> state, QUrl url, std::stop_token stop);
    static std::optional<std::filesystem::path> cacheFolder(const Configuration& configuration);
    static void writeCache(const Configuration& configuration, const Data& data, const std::string& key);

    std::shared_ptr<State> m_state;
};

} // namespace vorlix
