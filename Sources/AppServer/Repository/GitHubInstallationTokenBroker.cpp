/*
 * Caches installation tokens and lets concurrent callers wait on one shared mint. A request first
 * looks in the cache, then for a running mint, and starts a detached one if neither serves. The
 * mint stores its result, leaves the running table and then wakes the waiters, who read the value
 * or error from the shared record.
 */
#include "AppServer/Repository/GitHubInstallationTokenBroker.h"

#include "Base/Async/Detach.h"
#include "Service/Endpoints/GitHubEndpoints.h"

namespace vorlix {

namespace {

const Logger& brokerLogger()
{
    static const Logger logger("VorlixAppServer", "AppServer");
    return logger;
}

// The session is taken by value so that the coroutine keeps its own copy across the suspension.
Task<GitHubInstallationTokenBroker::CachedToken> mintCloneToken(ServiceSession session, std::int64_t installationID)
{
    auto answer = co_await gitHubCloneToken(session.client(), installationID);
    co_return GitHubInstallationTokenBroker::CachedToken { std::move(answer.token), answer.expiresAt };
}

} // namespace

GitHubInstallationTokenBroker::GitHubInstallationTokenBroker(Minter minter, double refreshLeeway, Now now)
    : m_state(std::make_shared<State>())
{
    m_state->minter = std::move(minter);
    m_state->refreshLeeway = refreshLeeway;
    m_state->now = std::move(now);
}

GitHubInstallationTokenBroker::GitHubInstallationTokenBroker(ServiceSession session, double refreshLeeway, Now now)
    : GitHubInstallationTokenBroker(
          [session = std::move(session)](std::int64_t installationID) { return mintCloneToken(session, installationID); }, refreshLeeway,
          std::move(now))
{
}

Task<GitHubInstallationTokenBroker::CachedToken> GitHubInstallationTokenBroker::cachedToken(std::int64_t installationID, std::stop_token stop)
{
    // Passes the shared state rather than this object, so a waiting request stays valid if the
    // broker is destroyed.
    return cachedTokenIn(m_state, installationID, std::move(stop));
}

Task<std::string> GitHubInstallationTokenBroker::token(std::int64_t installationID, std::stop_token stop)
{
    auto cached = co_await cachedTokenIn(m_state, installationID, std::move(stop));
    co_return std::move(cached.token);
}

void GitHubInstallationTokenBroker::invalidate(std::int64_t installationID)
{
    m_state->cache.erase(installationID);
}

Task<GitHubInstallationTokenBroker::CachedToken> GitHubInstallationTokenBroker::cachedTokenIn(
    std::shared_ptr<State> state, std::int64_t installationID, std::stop_token stop)
{
    // The comparison is strict: with a leeway of 60, an entry with 61 left is handed out and one
    // with exactly 60 left is minted anew.
    if (auto cached = state->cache.find(installationID); cached != state->cache.end()) {
        // A stale entry stays until a new token replaces it; it is never handed out.
        // A copy: QCoro's task moves from a non-const lvalue handed to co_return.
        if (cached->second.expiresAt.timeIntervalSince(state->now()) > state->refreshLeeway)
            co_return CachedToken(cached->second);
    }
    std::shared_ptr<Mint> mint;
    if (auto running = state->inflight.find(installationID); running != state->inflight.end()) {
        mint = running->second;
    } else {
        mint = std::make_shared<Mint>();
        // Registered before the mint starts; a mint that finished at once would otherwise find
        // nothing to erase, and the entry added afterwards would stay.
        state->inflight.emplace(installationID, mint);
        detach(runMint(state, state->minter, installationID, mint), brokerLogger());
    }
    co_await mint->done.wait(stop);
    if (mint->error)
        std::rethrow_exception(mint->error);
    // Copied, not moved, because other waiters read the same value.
    co_return CachedToken(*mint->value);
}

// The mint files its own result rather than leaving that to the caller that started it: a
// caller that stops waiting must not leave the installation marked as minting for ever.
Task<> GitHubInstallationTokenBroker::runMint(
    std::weak_ptr<State> weakState, Minter minter, std::int64_t installationID, std::shared_ptr<Mint> mint)
{
    // The weak state lets a mint outlive the broker without keeping it alive, which is why the
    // minter comes as a separate copy. An error is not cached, so the next request mints again.
    try {
        mint->value = co_await minter(installationID);
    } catch (...) {
        mint->error = std::current_exception();
    }
    if (auto state = weakState.lock()) {
        if (mint->value)
            state->cache.insert_or_assign(installationID, *mint->value);
        if (auto entry = state->inflight.find(installationID); entry != state->inflight.end() && entry->second == mint)
            state->inflight.erase(entry);
    }
    // Set last, so that a woken waiter finds the result in place and the cache already updated.
    mint->done.set();
}

} // namespace vorlix
