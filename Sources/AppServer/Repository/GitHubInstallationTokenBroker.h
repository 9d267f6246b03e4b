#pragma once

#include "AppServer/Records/ServiceSession.h"
#include "Base/Async/Event.h"
#include "Base/Async/Task.h"
#include "Base/Core/Date.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

namespace vorlix {

// Hands out GitHub App installation tokens, one per installation, reusing each until it comes
// within the refresh leeway of its expiry. Concurrent requests for one installation share a
// single mint and receive its token or its error. Lives on the main thread.
class GitHubInstallationTokenBroker {
public:
    struct CachedToken {
        std::string token;
        Date expiresAt;
        bool operator==(const CachedToken&) const = default;
    };

    using Minter = std::function<Task<CachedToken>(std::int64_t installationID)>;
    using Now = std::function<Date()>;

    GitHubInstallationTokenBroker(Minter minter, double refreshLeeway, Now now);
    // Mints through the service's clone-token request of the session.
    GitHubInstallationTokenBroker(ServiceSession session, double refreshLeeway, Now now);

    // A token with more than the leeway left, minted when there is none. The minter's error
    // reaches every caller waiting for that mint unchanged. `stop` ends this caller's wait
    // only: the mint goes on and still fills the cache for the next caller.
    Task<CachedToken> cachedToken(std::int64_t installationID, std::stop_token stop = {});
    Task<std::string> token(std::int64_t installationID, std::stop_token stop = {});
    // Forgets the cached token; a mint under way still stores its result.
    void invalidate(std::int64_t installationID);

    // Introspection for tests: whether a mint of the installation is under way.
    bool isMinting(std::int64_t installationID) const { return m_state->inflight.count(installationID) != 0; }

private:
    struct Mint {
        Event done;
        std::optional<CachedToken> value;
        std::exception_ptr error;
    };
    struct State {
        Minter minter;
        double refreshLeeway = 0;
        Now now;
        std::map<std::int64_t, CachedToken> cache;
        std::map<std::int64_t, std::shared_ptr<Mint>> inflight;
    };

    static Task<CachedToken> cachedTokenIn(std::shared_ptr<State> state, std::int64_t installationID, std::stop_token stop);
    static Task<> runMint(std::weak_ptr<State> state, Minter minter, std::int64_t installationID, std::shared_ptr<Mint> mint);

    std::shared_ptr<State> m_state;
};

} // namespace vorlix
