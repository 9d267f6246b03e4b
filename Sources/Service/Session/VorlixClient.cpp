#include "Service/Session/VorlixClient.h"

#include "Base/Async/Detach.h"
#include "Service/Endpoints/SignInEndpoints.h"
#include "Service/Session/KeychainHelper.h"
#include "Service/Session/Session.h"
#include "Net/HTTP/URLSessionHTTPClient.h"

#include <QPointer>
#include <QUrlQuery>

#ifndef VORLIX_SUPPORT_EMAIL
#define VORLIX_SUPPORT_EMAIL "support@vorlix.app"
#endif
#ifndef VORLIX_PRIORITY_SUPPORT_EMAIL
#define VORLIX_PRIORITY_SUPPORT_EMAIL "priority-support@vorlix.app"
#endif

namespace vorlix {

VorlixClient::VorlixClient(Environment environment, AnalyticsProduct analyticsProduct)
    : m_apiClient(std::make_shared<URLSessionHTTPClient>(), environment)
    , m_environment(environment)
    , m_sessionPersistor(std::make_unique<KeychainSessionPersistor>())
    , m_analytics(std::make_shared<Analytics>(analyticsProduct))
    , m_logger("app.vorlix.vorlix", "VorlixClient")
{ }

VorlixClient::~VorlixClient()
{
    // The session refers back to this client: it goes first.
    m_sessionPointer.set(nullptr);
    m_session.reset();
}

void VorlixClient::setAPIClient(APIClient apiClient)
{
    const Environment old = environment();
    m_apiClient = std::move(apiClient);
    m_environment.set(m_apiClient.environment());
    // A session belongs to the environment that signed it in.
    if (m_apiClient.environment() != old)
        signOut();
}

void VorlixClient::setEnvironment(const Environment& environment)
{
    setAPIClient(APIClient(m_apiClient.httpClient(), environment));
}

void VorlixClient::persistorChanged()
{
    m_persistorChanges.set(m_persistorChanges.value() + 1);
}

void VorlixClient::setSession(std::unique_ptr<Session> session)
{
    // Readers are told while the old session still exists; it goes afterwards.
    auto old = std::move(m_session);
    m_session = std::move(session);
    ++m_sessionChanges;
    m_sessionPointer.set(m_session.get());
}

AppInfo VorlixClient::resolvedAppInfo() const
{
    if (const auto& info = m_appInfo.value())
        return *info;
    // Read anew each time: nothing of the bundle is kept here.
    if (auto info = AppInfo::fromBundle(BundleInfo::main()))
        return *info;
    throw Error::missingPlatformInfo();
}

bool VorlixClient::hasStoredSession() const
{
    if (m_sessionPersistor->sessionData())
        return true;
    return KeychainHelper::itemExists(KeychainSessionPersistor::account, KeychainSessionPersistor::service);
}

bool VorlixClient::needsSignIn() const
{
    if (m_session || m_sessionPersistor->sessionData())
        return false;
    return !KeychainHelper::itemExists(KeychainSessionPersistor::account, KeychainSessionPersistor::service);
}

void VorlixClient::clearStoredSession()
{
    m_sessionPersistor->clear();
    persistorChanged();
}

Task<> VorlixClient::restoreSession(std::stop_token stop)
{
    // A session that is there already (a sign-in) has nothing to restore: the stored one would
    // replace it.
    if (m_session)
        co_return;
    QPointer<VorlixClient> self(this);
    // A restore whose every waiter stopped waiting ended unobserved: a new call starts afresh.
    if (m_restoreTask && m_restoreTask->isFinished()) {
        m_restoreTask.reset();
        m_restoring.set(false);
    }
    std::shared_ptr<TaskHandle> task = m_restoreTask;
    if (!task) {
        auto stored = m_sessionPersistor->load();
        persistorChanged();
        if (!stored)
            co_return;
        // Stored before the first suspension: whoever comes while it runs waits for this one.
        task = std::make_shared<TaskHandle>(
            this, [this, data = std::move(*stored)](std::stop_token workStop) -> Task<> { return restore(data, workStop); });
        m_restoreTask = task;
        m_restoring.set(true);
    }
    std::exception_ptr failure;
    try {
        // A caller's stop ends its own wait, not the restore others wait for.
        co_await task->result(stop);
    } catch (...) {
        failure = std::current_exception();
    }
    if (self && self->m_restoreTask == task && task->isFinished()) {
        self->m_restoreTask.reset();
        self->m_restoring.set(false);
    }
    if (failure)
        std::rethrow_exception(failure);
}

Task<> VorlixClient::restore(PersistedSessionData data, std::stop_token stop)
{
    QPointer<VorlixClient> self(this);
    setEnvironment(data.environment);
    const APIClient client = m_apiClient;
    const std::uint64_t changesBefore = m_sessionChanges;
    User user = co_await me(client, data.sessionToken, stop);
    if (!self)
        throw CancelledError();
    // A sign-in (or a sign-out) while the stored session was being checked is newer than it:
    // the stored one must not replace it.
    if (self->m_sessionChanges != changesBefore)
        co_return;
    const std::string userID = user.id.base;
    self->setSession(std::make_unique<Session>(*self, data.sessionToken, std::move(user)));
    self->m_analytics->trackRestoredSession(userID, self->environment().name());
}

void VorlixClient::completeSignIn(const AuthResponse& response)
{
    const Environment current = environment();
    m_sessionPersistor->save(current, response.sessionToken);
    persistorChanged();
    setSession(std::make_unique<Session>(*this, response.sessionToken, response.user));
    m_analytics->trackLoggedIn(response.user.id.base, current.name());
}

Task<> VorlixClient::signingIn(Task<AuthResponse> request)
{
    QPointer<VorlixClient> self(this);
    const AuthResponse response = co_await std::move(request);
    if (!self)
        throw CancelledError();
    self->completeSignIn(response);
}

Task<VerificationCodeID> VorlixClient::requestVerificationCode(std::string email, std::stop_token stop)
{
    return vorlix::requestVerificationCode(m_apiClient, std::move(email), stop);
}

Task<> VorlixClient::confirmVerificationCode(VerificationCodeID codeID, std::string verificationCode, std::stop_token stop)
{
    return signingIn(vorlix::confirmVerificationCode(m_apiClient, std::move(codeID), std::move(verificationCode), stop));
}

Task<> VorlixClient::signInWithApple(std::string identityToken, std::string clientID, std::optional<std::string> nonce,
    std::optional<std::string> email, std::optional<std::string> givenName, std::optional<std::string> familyName, std::stop_token stop)
{
    return signingIn(vorlix::signInWithApple(m_apiClient, std::move(identityToken), std::move(clientID), std::move(nonce),
        std::move(email), std::move(givenName), std::move(familyName), stop));
}

Task<> VorlixClient::signInWithGoogle(std::string idToken, std::string clientID, std::stop_token stop)
{
    return signingIn(vorlix::signInWithGoogle(m_apiClient, std::move(idToken), std::move(clientID), stop));
}

Task<> VorlixClient::exchangeHandoffCode(std::string code, std::string codeVerifier, std::stop_token stop)
{
    return signingIn(vorlix::exchangeHandoffCode(m_apiClient, std::move(code), std::move(codeVerifier), stop));
}

void VorlixClient::signOut()
{
    if (!m_session)
        return;
    // The service hears of it afterwards, through a copy of the ended session's client: its
    // token and environment, whatever happens here next. Its answer changes nothing.
    detach(logout(m_session->apiClient()), m_logger);
    if (const auto& cache = m_session->projectCache())
        cache->clear();
    m_sessionPersistor->clear();
    persistorChanged();
    setSession(nullptr);
    m_analytics->trackLoggedOut();
}

Task<LaunchInfo> VorlixClient::fetchLaunchInfo(std::stop_token stop)
{
    // Thrown here, before anything is sent.
    AppInfo app = resolvedAppInfo();
    return launchInfo(m_apiClient, std::move(app), stop);
}

Task<GoRecord> VorlixClient::goRecord(std::string identifier, std::stop_token stop)
{
    return vorlix::goRecord(m_apiClient, std::move(identifier), stop);
}

const char* VorlixClient::supportEmailAddress()
{
    return VORLIX_SUPPORT_EMAIL;
}

const char* VorlixClient::prioritySupportEmailAddress()
{
    return VORLIX_PRIORITY_SUPPORT_EMAIL;
}

std::optional<QUrl> VorlixClient::supportEmailURL(const Session* session, const std::string& subject)
{
    std::string address = supportEmailAddress();
    std::string fullSubject = subject;
    if (session) {
        // Subscribers write to the priority address.
        const auto& usage = session->storage().messageUsageCache().value();
        if (usage && usage->usageType() == MessageUsage::UsageType::subscriber)
            address = prioritySupportEmailAddress();
        fullSubject += " [ID: " + session->user().id.base + "]";
    }
    // The subject is one query value: "&", "#", "=" and "+" in it are encoded, so they can
    // neither add a field nor end the query.
    const QByteArray encoded = QUrl::toPercentEncoding(QString::fromStdString(fullSubject));
    const QUrl url(QString::fromStdString("mailto:" + address + "?subject=") + QString::fromLatin1(encoded), QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

} // namespace vorlix
