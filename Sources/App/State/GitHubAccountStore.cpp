/*
 * Loads, links and unlinks the signed-in user's GitHub account and publishes the outcome in
 * observed fields. Linking and installing the app share one flow: the session starts it and gives
 * a URL and a state, a browser page returns a callback, its code is taken only if the state
 * matches, and the session completes the link. Public calls hand over to coroutines that hold the
 * store and client through QPointer and check them again after awaiting. A generation number lets
 * a reset discard a load still under way, and the project server hears of changes through the
 * switches.
 */
#include "App/State/GitHubAccountStore.h"

#include "ProjectClient/Controller/ProjectServerSwitches.h"
#include "Base/Async/Event.h"
#include "Service/Session/Session.h"
#include "Foundation/Utilities/DisplayDescription.h"
#include "Platform/CrashReporter/CrashReporter.h"

#include <QUrlQuery>

namespace vorlix {

namespace {

// The first item of the name, and whether it carries a value: "state" and "state=" have none.
std::optional<std::string> firstValue(const QUrlQuery& query, const QString& name)
{
    // The first item with the name decides, even when it is empty: "code=&code=abc" gives no
    // value. Names and values are compared and returned with percent escapes decoded.
    for (const auto& [key, value] : query.queryItems(QUrl::FullyDecoded)) {
        if (key != name)
            continue;
        if (value.isEmpty())
            return std::nullopt;
        return value.toStdString();
    }
    return std::nullopt;
}

std::string callbackCode(const std::optional<QUrl>& url, const std::string& expectedState)
{
    using Case = GitHubAccountStoreError::Case;
    // A callback without a usable URL, code or state is malformed, while a state that is present
    // but different gets its own error. The code is returned only after the state matches, which
    // ties the callback to the flow that was started here.
    if (!url || !url->isValid() || !url->hasQuery())
        throw GitHubAccountStoreError(Case::invalidCallback);
    const QUrlQuery query(*url);
    const auto code = firstValue(query, QStringLiteral("code"));
    if (!code)
        throw GitHubAccountStoreError(Case::invalidCallback);
    const auto state = firstValue(query, QStringLiteral("state"));
    if (!state)
        throw GitHubAccountStoreError(Case::invalidCallback);
    if (*state != expectedState)
        throw GitHubAccountStoreError(Case::stateMismatch);
    return *code;
}

// Closing the page is the user's own choice, like a stopped task: nobody is told.
bool isQuietEnd(const std::exception_ptr& failure)
{
    if (isCancellation(failure))
        return true;
    // An exception_ptr shows its type only when thrown again. Only the canceled login is quiet;
    // other page errors, and exceptions of any other type, are passed on to be shown.
    try {
        std::rethrow_exception(failure);
    } catch (const WebAuthenticationSession::Error& error) {
        return error.errorCase() == WebAuthenticationSession::Error::Case::canceledLogin;
    } catch (...) {
        return false;
    }
}

// Keeps the page's session alive until its completion has run.
struct PageWait {
    // Set last by the completion, after both fields below, so the woken waiter finds them filled.
    Event done;
    std::optional<QUrl> callbackURL;
    std::exception_ptr error;
};

} // namespace

std::string GitHubAccountStoreError::description() const
{
    switch (m_case) {
    case Case::invalidCallback: return "The GitHub authentication response was malformed.";
    case Case::stateMismatch: return "The GitHub authentication state didn't match. Try again.";
    case Case::sessionFailedToStart: break;
    }
    return "Couldn't open the GitHub authentication browser. Try again.";
}

GitHubAccountStore::GitHubAccountStore(std::shared_ptr<Presenter> contextProvider)
    : m_contextProvider(std::move(contextProvider))
    , m_logger("app.vorlix.vorlix", "GitHubAccountStore")
{ }

GitHubAccountStore::~GitHubAccountStore() = default;

std::optional<std::string> GitHubAccountStore::errorDescription() const
{
    if (!error.value())
        return std::nullopt;
    return displayDescription(error.value());
}

std::optional<std::string> GitHubAccountStore::installErrorDescription() const
{
    if (!installError.value())
        return std::nullopt;
    return displayDescription(installError.value());
}

void GitHubAccountStore::setServerSwitches(std::shared_ptr<ProjectServerSwitches> switches)
{
    m_serverSwitches = std::move(switches);
}

void GitHubAccountStore::tellServer(bool isConnected)
{
    // Without switches the message is dropped, not kept until some are set.
    if (m_serverSwitches)
        m_serverSwitches->broadcastGitHubConnected(isConnected);
}

void GitHubAccountStore::reset()
{
    // Makes a running load stale: one that began with 3 finds 4 when it resumes and returns
    // without writing the old session's account into the cleared fields.
    ++m_generation;
    account.set(std::nullopt);
    error.set(nullptr);
    installError.set(nullptr);
    // A load cut off by the reset never reaches its own last step.
    isLoading.set(false);
    didLoadAccount.set(false);
}

Task<> GitHubAccountStore::load(VorlixClient& client, std::stop_token stop)
{
    // The generation is taken at the call and travels with the coroutine, to be compared once the
    // answer arrives.
    return runLoad(QPointer(this), QPointer<VorlixClient>(&client), m_generation, std::move(stop));
}

Task<> GitHubAccountStore::runLoad(QPointer<GitHubAccountStore> self, QPointer<VorlixClient> client, std::uint64_t generation, std::stop_token stop)
{
    // Without a session nothing is touched, so the account still counts as not loaded.
    if (!self || !client || !client->session())
        co_return;
    auto* session = client->session();
    self->isLoading.set(true);
    // Noted before the await, since the comparison below needs the account as it was before this
    // load.
    const bool wasLoaded = self->didLoadAccount.value();
    const bool hadAccount = wasLoaded && self->account.value().has_value();
    std::optional<GitHubAccount> loaded;
    std::exception_ptr failure;
    try {
        loaded = co_await session->gitHubAccount(stop);
    } catch (...) {
        failure = std::current_exception();
    }
    // Must come before any use of the store, which may be gone by now. A stale load ends silently
    // here, even if it failed.
    if (!self || generation != self->m_generation)
        co_return;
    if (failure && isCancellation(failure)) {
        // A stopped load settles nothing, but leaves no spinner behind.
        self->isLoading.set(false);
        // A stopped load goes to the caller as an exception, with account, error and
        // didLoadAccount left as they were.
        std::rethrow_exception(failure);
    }
    if (failure) {
        self->m_logger.error("Failed to load the linked GitHub account: {}", displayDescription(failure));
        self->account.set(std::nullopt);
    } else {
        self->account.set(std::move(loaded));
    }
    // After a success failure is null, so this also clears the error of an earlier load.
    self->error.set(failure);
    // The first load of a session only learns; later ones tell the server of a change.
    const bool hasAccount = self->account.value().has_value();
    // If the last load found no account and this one does, the server is told true. A failed load
    // empties the account but sends nothing, because a failure does not show that the link is
    // gone.
    if (!failure && wasLoaded && hasAccount != hadAccount)
        self->tellServer(hasAccount);
    self->isLoading.set(false);
    self->didLoadAccount.set(true);
}

Task<> GitHubAccountStore::connect(VorlixClient& client, std::stop_token stop)
{
    QPointer self(this);
    // Differs from installApp only in the step that starts the flow and in the field that takes
    // the failure. The handler holds a QPointer because it runs after several awaits.
    return authorize(
        client, "github-connect",
        [](VorlixClient::Session& session, std::stop_token flowStop) { return session.startGitHubConnect(std::move(flowStop)); },
        [self](std::exception_ptr failure) {
            if (self)
                self->error.set(std::move(failure));
        },
        std::move(stop));
}

Task<> GitHubAccountStore::installApp(VorlixClient& client, std::stop_token stop)
{
    QPointer self(this);
    return authorize(
        client, "github-install",
        [](VorlixClient::Session& session, std::stop_token flowStop) { return session.startGitHubInstall(std::move(flowStop)); },
        [self](std::exception_ptr failure) {
            if (self)
                self->installError.set(std::move(failure));
        },
        std::move(stop));
}

Task<> GitHubAccountStore::authorize(
    VorlixClient& client, std::string operation, StartStep start, std::function<void(std::exception_ptr)> onError, std::stop_token stop)
{
    return runAuthorize(QPointer(this), QPointer<VorlixClient>(&client), std::move(operation), std::move(start), std::move(onError), std::move(stop));
}

Task<> GitHubAccountStore::runAuthorize(QPointer<GitHubAccountStore> self, QPointer<VorlixClient> client, std::string operation,
    StartStep start, std::function<void(std::exception_ptr)> onError, std::stop_token stop)
{
    // isConnecting is shared by connect and installApp, so a second call of either while one is
    // running returns quietly and opens no second page.
    if (!self || !client || !client->session() || self->isConnecting.value())
        co_return;
    self->isConnecting.set(true);
    std::exception_ptr failure;
    try {
        auto [url, state] = co_await start(*client->session(), stop);
        // Thrown to leave through the common ending below, where a cancellation counts as quiet
        // and is not shown.
        if (!self || !client)
            throw CancelledError();
        // A known web host selects an https callback in runPresent; without one the custom scheme
        // is used.
        const std::optional<std::string> callbackHost = client->environment().webHost();
        const std::string code = co_await self->presentAuthSession(std::move(url), std::move(state), callbackHost, stop);
        // The page can stay open for long, so the session is looked up again here instead of being
        // kept from before the wait.
        if (!self || !client || !client->session())
            throw CancelledError();
        GitHubAccount linked = co_await client->session()->completeGitHubConnect(code, stop);
        if (!self)
            co_return;
        self->account.set(std::move(linked));
        self->error.set(nullptr);
        self->didLoadAccount.set(true);
        // The link was just made, so the server is told without comparing with the earlier
        // account.
        self->tellServer(true);
        self->isConnecting.set(false);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // Failures end here and are not thrown on, a stopped task included, unlike in runLoad. Every
    // failure that is not quiet reaches the handler, but only unexpected ones are also captured as
    // crash reports.
    if (!isQuietEnd(failure)) {
        onError(failure);
        if (isUnexpectedError(failure))
            CrashReporter::captureError(failure, { { "operation", operation }, { "errorDescription", displayDescription(failure) } });
    }
    // The success path returns early and clears the flag itself; this covers the failures. Left
    // set, it would block every later attempt.
    self->isConnecting.set(false);
}

Task<std::string> GitHubAccountStore::presentAuthSession(QUrl url, std::string expectedState, std::optional<std::string> callbackHost, std::stop_token stop)
{
    return runPresent(QPointer(this), std::move(url), std::move(expectedState), std::move(callbackHost), std::move(stop));
}

Task<std::string> GitHubAccountStore::runPresent(
    QPointer<GitHubAccountStore> self, QUrl url, std::string expectedState, std::optional<std::string> callbackHost, std::stop_token stop)
{
    auto wait = std::make_shared<PageWait>();
    auto callback = callbackHost ? WebAuthenticationSession::Callback::https(*callbackHost, std::string(callbackPath))
                                 : WebAuthenticationSession::Callback::customScheme(std::string(callbackScheme));
    // The completion holds the wait weakly: if this coroutine has already ended, a late callback
    // finds nothing to lock and does nothing.
    auto session = WebAuthenticationSession::make(
        std::move(url), std::move(callback), [weak = std::weak_ptr<PageWait>(wait)](std::optional<QUrl> callbackURL, std::exception_ptr error) {
            const auto current = weak.lock();
            if (!current)
                return;
            current->callbackURL = std::move(callbackURL);
            current->error = std::move(error);
            current->done.set();
        });
    if (self->m_contextProvider)
        session->setPresenter(self->m_contextProvider);
    // Uses the browser's normal session, so an existing GitHub login can be reused.
    session->setPrefersEphemeralWebBrowserSession(false);
    self->authSession.set(session);
    // Thrown before the wait, which only the completion or a stop request would end.
    if (!session->start())
        throw GitHubAccountStoreError(GitHubAccountStoreError::Case::sessionFailedToStart);
    try {
        co_await wait->done.wait(stop);
    } catch (...) {
        // The caller gave up: the page goes as if the user had closed it.
        session->cancel();
        throw;
    }
    // Checked before the URL, so a closed page surfaces as a canceled login that isQuietEnd
    // recognizes, and not as a malformed callback.
    if (wait->error)
        std::rethrow_exception(wait->error);
    co_return callbackCode(wait->callbackURL, expectedState);
}

Task<> GitHubAccountStore::disconnect(VorlixClient& client, std::stop_token stop)
{
    return runDisconnect(QPointer(this), QPointer<VorlixClient>(&client), std::move(stop));
}

Task<> GitHubAccountStore::runDisconnect(QPointer<GitHubAccountStore> self, QPointer<VorlixClient> client, std::stop_token stop)
{
    if (!self || !client || !client->session())
        co_return;
    std::exception_ptr failure;
    try {
        co_await client->session()->disconnectGitHub(stop);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        // Cancellation goes back to the caller and leaves the fields alone. Any other failure is
        // shown, and the account stays because the link was not confirmed as removed.
        if (isCancellation(failure))
            std::rethrow_exception(failure);
        self->error.set(failure);
        co_return;
    }
    self->account.set(std::nullopt);
    self->error.set(nullptr);
    // A confirmed disconnect counts as loaded knowledge, so a later load that finds an account
    // again is a change and tells the server.
    self->didLoadAccount.set(true);
    self->tellServer(false);
}

} // namespace vorlix
