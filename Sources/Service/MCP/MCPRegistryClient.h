#pragma once

#include "Base/Async/AsyncStream.h"
#include "Base/Async/TaskHandle.h"
#include "Service/MCP/MCPRegistryEntry.h"

#include <QObject>
#include <QUrl>

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vorlix {

class UserDefaults;

// The public MCP registry's servers as installable entries. One download per run serves every
// subscriber: each gets the list as it stands, then the whole list again after every page while a
// download runs, then the end. A failed download is logged, ends every stream quietly and is
// tried again by the next subscriber. Lives on the main thread with its own HTTP client.
class MCPRegistryClient : public QObject {
public:
    // Every element is the complete list at that moment, shared by all subscribers.
    using EntryList = std::shared_ptr<const std::vector<MCPRegistryEntry>>;

    // The highest page index asked for: one download makes at most maxPages + 1 requests.
    static constexpr int maxPages = 100;
    static constexpr std::size_t defaultMaximumPageSize = std::size_t(16) * 1024 * 1024;

    struct Configuration {
        QUrl registryBaseURL;
        std::string excludedDirectoryHost;
        // A page whose body is larger fails the download.
        std::size_t maximumPageSize = defaultMaximumPageSize;
    };

    static Configuration configuration(const UserDefaults& settings);
    // Made on first use, on the main thread, from the standard settings.
    static MCPRegistryClient& shared();

    explicit MCPRegistryClient(Configuration configuration, QObject* parent = nullptr);
    ~MCPRegistryClient() override;

    // May be called from any thread; registration reaches the client through its event loop.
    AsyncStream<EntryList> entries();

    EntryList cachedEntries() const;
    bool didFetchSucceed() const;

private:
    struct State;
    static void addSubscriber(const std::shared_ptr<State>& state, const std::string& id, AsyncStream<EntryList>::Continuation continuation);
    static void startFetchIfNeeded(const std::shared_ptr<State>& state);
    static Task<> runFetch(std::shared_ptr<State> state, std::stop_token stop);
    static Task<> fetchAllPages(std::shared_ptr<State> state, std::stop_token stop);
    static void publish(State& state, const EntryList& entries);
    static void finishSubscribers(State& state);

    std::shared_ptr<State> m_state;
};

} // namespace vorlix
