#pragma once

#include "Base/Async/Task.h"
#include "Base/Logging/Logger.h"
#include "Client/Records/GitHubAccount.h"
#include "Client/Session/ObservedField.h"

#include <QPointer>

#include <optional>
#include <stop_token>
#include <string>

namespace vorlix {

class AppServer;
class VorlixClient;

// The GitHub account linked to the signed-in user, as the windows show it. One per process;
// the application object hands it the project server of the session (held weakly) and resets
// it at sign-out. Main thread only.
class GitHubAccountStore {
public:
    GitHubAccountStore();
    GitHubAccountStore(const GitHubAccountStore&) = delete;
    GitHubAccountStore& operator=(const GitHubAccountStore&) = delete;

    ObservedField<std::optional<GitHubAccount>> account;
    ObservedField<bool> isLoading { false };
    ObservedField<bool> didLoadAccount { false };
    // The text of the last failed load.
    ObservedField<std::optional<std::string>> errorText;

    // Loaded, with no account linked and no failure recorded.
    bool isLoadedWithoutAccount() const { return didLoadAccount.value() && !account.value() && !errorText.value(); }

    AppServer* appServer() const;
    void setAppServer(AppServer* server);

    // Loads through the client's session; nothing without one.
    Task<> loadAccount(VorlixClient& client, std::stop_token stop = {});
    void reset();

private:
    static Task<> load(GitHubAccountStore* self, QPointer<VorlixClient> client, std::uint64_t generation, std::stop_token stop);

    // Held as its QObject, so that this header need not know the server.
    QPointer<QObject> m_appServer;
    // A reset while a load is on its way makes the load's answer stale.
    std::uint64_t m_generation = 0;
    Logger m_logger;
};

} // namespace vorlix
