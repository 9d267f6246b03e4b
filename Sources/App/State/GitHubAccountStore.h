#pragma once

#include "Base/Async/Task.h"
#include "Base/Core/Error.h"
#include "Base/Logging/Logger.h"
#include "Service/MCP/WebAuthenticationSession.h"
#include "Service/Records/GitHubAccount.h"
#include "Service/Session/ObservedField.h"
#include "Service/Session/VorlixClient.h"

#include <QObject>
#include <QPointer>
#include <QUrl>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>

namespace vorlix {

class ProjectServerSwitches;

// What can go wrong in the browser part of linking GitHub, as the user reads it.
class GitHubAccountStoreError : public Error {
public:
    enum class Case { invalidCallback, stateMismatch, sessionFailedToStart };
    explicit GitHubAccountStoreError(Case errorCase) : m_case(errorCase) { }
    Case errorCase() const { return m_case; }
    std::string description() const override;
    std::string displayDescription() const override { return description(); }
    bool operator==(const GitHubAccountStoreError& other) const { return m_case == other.m_case; }

private:
    Case m_case;
};

// The GitHub account linked to the signed-in user, and the browser flows that link it, add an
// organisation (install the service's GitHub App on another account) and unlink it. Every
// request goes to the service through the client's session; GitHub itself is never asked.
// One per process: the application object hands it the switches of the session's project
// server (which hold the server weakly) and resets it at sign-out. Main thread only.
class GitHubAccountStore : public QObject {
public:
    using Presenter = WebAuthenticationSession::Presenter;
    // The start of a flow: the page to open and the state its callback must bring back.
    using StartStep = std::function<Task<std::pair<QUrl, std::string>>(VorlixClient::Session&, std::stop_token)>;

    // The callback path of linking on the service's web host.
    static constexpr std::string_view callbackPath = "/github/linked";
    static constexpr std::string_view callbackScheme = "vorlix";

    // `contextProvider` shows the flows' pages; the application hands in the in-app browser
    // it signs in with, so that both share the service's cookies.
    explicit GitHubAccountStore(std::shared_ptr<Presenter> contextProvider = nullptr);
    ~GitHubAccountStore() override;
    GitHubAccountStore(const GitHubAccountStore&) = delete;
    GitHubAccountStore& operator=(const GitHubAccountStore&) = delete;

    ObservedField<std::optional<GitHubAccount>> account;
    ObservedField<bool> isConnecting { false };
    ObservedField<bool> isLoading { false };
    // The last failure of a load, a link or an unlink.
    ObservedField<std::exception_ptr, FieldWrites::notifyAlways> error;
    // The last failure of adding an organisation; the views clear it when its alert closes.
    ObservedField<std::exception_ptr, FieldWrites::notifyAlways> installError;
    ObservedField<bool> didLoadAccount { false };
    // The latest flow's session, kept after it ended.
    ObservedField<std::shared_ptr<WebAuthenticationSession>> authSession;

    const std::shared_ptr<Presenter>& contextProvider() const { return m_contextProvider; }

    // Loaded, with no account linked and no failure recorded.
    bool isLoadedWithoutAccount() const { return didLoadAccount.value() && !account.value() && !error.value(); }
    // The texts the views show for the two failures.
    std::optional<std::string> errorDescription() const;
    std::optional<std::string> installErrorDescription() const;

    const std::shared_ptr<ProjectServerSwitches>& serverSwitches() const { return m_serverSwitches; }
    void setServerSwitches(std::shared_ptr<ProjectServerSwitches> switches);

    // Each of these returns at once, changing nothing, without a session; none fails.
    Task<> load(VorlixClient& client, std::stop_token stop = {});
    Task<> connect(VorlixClient& client, std::stop_token stop = {});
    Task<> installApp(VorlixClient& client, std::stop_token stop = {});
    Task<> disconnect(VorlixClient& client, std::stop_token stop = {});
    // The browser flow both of the above run: ignored while one runs. `operation` names it in
    // crash reports; `onError` takes the failures the user is shown.
    Task<> authorize(VorlixClient& client, std::string operation, StartStep start, std::function<void(std::exception_ptr)> onError,
        std::stop_token stop = {});
    // Shows the page and waits for its callback; the first "code" once the first "state"
    // matches. Fails with GitHubAccountStoreError or the session's own error (a closed page).
    Task<std::string> presentAuthSession(QUrl url, std::string expectedState, std::optional<std::string> callbackHost, std::stop_token stop = {});

    void reset();

private:
    static Task<> runLoad(QPointer<GitHubAccountStore> self, QPointer<VorlixClient> client, std::uint64_t generation, std::stop_token stop);
    static Task<> runAuthorize(QPointer<GitHubAccountStore> self, QPointer<VorlixClient> client, std::string operation, StartStep start,
        std::function<void(std::exception_ptr)> onError, std::stop_token stop);
    static Task<> runDisconnect(QPointer<GitHubAccountStore> self, QPointer<VorlixClient> client, std::stop_token stop);
    static Task<std::string> runPresent(QPointer<GitHubAccountStore> self, QUrl url, std::string expectedState,
        std::optional<std::string> callbackHost, std::stop_token stop);
    void tellServer(bool isConnected);

    std::shared_ptr<Presenter> m_contextProvider;
    std::shared_ptr<ProjectServerSwitches> m_serverSwitches;
    // A reset while a load is on its way makes the load's answer stale.
    std::uint64_t m_generation = 0;
    Logger m_logger;
};

} // namespace vorlix
