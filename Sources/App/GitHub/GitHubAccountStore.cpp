/*
 * Loads the linked GitHub account and publishes the outcome through observed fields. Each load
 * carries the generation it started in; reset clears the fields and raises the generation, so an
 * answer from before a sign-out is dropped rather than shown to the next user.
 */
#include "App/GitHub/GitHubAccountStore.h"

#include "AppServer/Server/AppServer.h"
#include "Base/Core/Error.h"
#include "Client/Endpoints/GitHubEndpoints.h"
#include "Client/Session/Session.h"
#include "Foundation/Utilities/DisplayDescription.h"

namespace vorlix {

GitHubAccountStore::GitHubAccountStore() : m_logger("app.vorlix.vorlix", "GitHubAccountStore") { }

AppServer* GitHubAccountStore::appServer() const
{
    // Only setAppServer writes this pointer and it takes an AppServer, so the cast restores the
    // type that went in. It gives null once the server is destroyed.
    return static_cast<AppServer*>(m_appServer.data());
}

void GitHubAccountStore::setAppServer(AppServer* server)
{
    m_appServer = server;
}

Task<> GitHubAccountStore::loadAccount(VorlixClient& client, std::stop_token stop)
{
    return load(this, QPointer<VorlixClient>(&client), m_generation, std::move(stop));
}

// Its owner runs it in a task that stops when the owner goes.
Task<> GitHubAccountStore::load(GitHubAccountStore* self, QPointer<VorlixClient> client, std::uint64_t generation, std::stop_token stop)
{
    if (!client || !client->session())
        co_return;
    AuthenticatedAPIClient api = client->session()->apiClient();
    self->isLoading.set(true);
    std::optional<GitHubAccount> loaded;
    std::exception_ptr failure;
    try {
        loaded = co_await gitHubAccount(std::move(api), std::move(stop));
    } catch (...) {
        failure = std::current_exception();
    }
    // A stop comes from the store's owner going away: nothing of it is touched then.
    if (failure && isCancellation(failure))
        std::rethrow_exception(failure);
    // For example, a load started in generation 0 ends here after a reset made it 1. The reset has
    // already put isLoading back to false.
    if (generation != self->m_generation)
        co_return;
    self->isLoading.set(false);
    if (failure) {
        self->m_logger.error("Failed to load the linked GitHub account: {}", displayDescription(failure));
        // The account and didLoadAccount stay as they were, so an account loaded earlier remains
        // beside the error text.
        self->errorText.set(displayDescription(failure));
        co_return;
    }
    self->account.set(std::move(loaded));
    self->errorText.set(std::nullopt);
    self->didLoadAccount.set(true);
}

void GitHubAccountStore::reset()
{
    ++m_generation;
    account.set(std::nullopt);
    errorText.set(std::nullopt);
    isLoading.set(false);
    didLoadAccount.set(false);
}

} // namespace vorlix
