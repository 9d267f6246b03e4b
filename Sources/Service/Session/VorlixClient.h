#pragma once

#include "AI/Model/AIModel.h"
#include "Base/Async/Task.h"
#include "Base/Async/TaskHandle.h"
#include "Base/Logging/Logger.h"
#include "Base/Observation/Observable.h"
#include "Service/Account/User.h"
#include "Service/Analytics/Analytics.h"
#include "Service/Classic/GoRecord.h"
#include "Service/Classic/LaunchInfo.h"
#include "Service/Environment/AppInfo.h"
#include "Net/Environment/VorlixClientEnvironment.h"
#include "Service/Records/Identifiers.h"
#include "Service/Session/KeychainSessionPersistor.h"
#include "Service/Transport/APIClient.h"
#include "Service/Transport/VorlixClientError.h"

#include <QObject>
#include <QUrl>

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

namespace vorlix {

struct AuthResponse;

// The root client of the online service: signs a user in, keeps the sign-in in the keychain
// across launches and restores it, signs out, and holds the signed-in Session while there is
// one. Being signed in means session() is present. One per application, on the main thread.
//
// Readers are told of changes through the Observables below: session presence, the
// environment, the stored-session state (what hasStoredSession and needsSignIn read), the
// restore in progress, appInfo and model.
class VorlixClient : public QObject {
public:
    using Environment = VorlixClientEnvironment;
    using Error = VorlixClientError;
    class Session;

    VorlixClient(Environment environment, AnalyticsProduct analyticsProduct);
    ~VorlixClient() override;
    VorlixClient(const VorlixClient&) = delete;
    VorlixClient& operator=(const VorlixClient&) = delete;

    const APIClient& apiClient() const { return m_apiClient; }
    // Another environment signs the current user out first.
    void setAPIClient(APIClient apiClient);
    Environment environment() const { return m_apiClient.environment(); }
    void setEnvironment(const Environment& environment);

    SessionPersistor& sessionPersistor() { return *m_sessionPersistor; }
    const std::optional<AppInfo>& appInfo() const { return m_appInfo.value(); }
    void setAppInfo(std::optional<AppInfo> appInfo) { m_appInfo.set(std::move(appInfo)); }
    const AIModel& model() const { return m_model.value(); }
    void setModel(AIModel model) { m_model.set(std::move(model)); }
    Analytics& analytics() const { return *m_analytics; }
    // For holders that may outlive the client (the in-app agent's reports).
    std::weak_ptr<Analytics> analyticsReference() const { return m_analytics; }
    Session* session() const { return m_sessionPointer.value(); }
    // Whether a restore is running.
    bool isRestoring() const { return m_restoring.value(); }

    // Change signals for the observed fields.
    const Observable<Session*>& sessionChanges() const { return m_sessionPointer; }
    const Observable<Environment>& environmentChanges() const { return m_environment; }
    // Counts every write of the stored session (save, load, clear).
    const Observable<std::uint64_t>& sessionPersistorChanges() const { return m_persistorChanges; }
    const Observable<bool>& restoreChanges() const { return m_restoring; }
    const Observable<std::optional<AppInfo>>& appInfoChanges() const { return m_appInfo; }
    const Observable<AIModel>& modelChanges() const { return m_model; }

    // The override, else the application's bundle; missingPlatformInfo when a value is missing.
    AppInfo resolvedAppInfo() const;

    bool hasStoredSession() const;
    bool needsSignIn() const;

    // Signs in again with the session stored by an earlier run, if any. Overlapping callers
    // share one restore and its outcome.
    Task<> restoreSession(std::stop_token stop = {});
    void clearStoredSession();

    Task<VerificationCodeID> requestVerificationCode(std::string email, std::stop_token stop = {});
    Task<> confirmVerificationCode(VerificationCodeID codeID, std::string verificationCode, std::stop_token stop = {});
    Task<> signInWithApple(std::string identityToken, std::string clientID, std::optional<std::string> nonce,
        std::optional<std::string> email, std::optional<std::string> givenName, std::optional<std::string> familyName,
        std::stop_token stop = {});
    Task<> signInWithGoogle(std::string idToken, std::string clientID, std::stop_token stop = {});
    Task<> exchangeHandoffCode(std::string code, std::string codeVerifier, std::stop_token stop = {});

    // Ends the session at once; the service is told afterwards, with the ended session's token
    // and environment, and whatever it answers changes nothing here.
    void signOut();

    Task<LaunchInfo> fetchLaunchInfo(std::stop_token stop = {});
    Task<GoRecord> goRecord(std::string identifier, std::stop_token stop = {});

    // A mailto: link to support. With a session, the subject names the user's id, and a
    // subscriber writes to the priority address. The subject is one query value: whatever it
    // holds ("&", "#", "=") stays inside it.
    static std::optional<QUrl> supportEmailURL(const Session* session, const std::string& subject);
    static const char* supportEmailAddress();
    static const char* prioritySupportEmailAddress();

private:
    void completeSignIn(const AuthResponse& response);
    Task<> signingIn(Task<AuthResponse> request);
    Task<> restore(PersistedSessionData data, std::stop_token stop);
    void setSession(std::unique_ptr<Session> session);
    void persistorChanged();

    APIClient m_apiClient;
    Observable<Environment> m_environment;
    std::unique_ptr<SessionPersistor> m_sessionPersistor;
    Observable<std::uint64_t> m_persistorChanges { 0 };
    std::shared_ptr<TaskHandle> m_restoreTask;
    Observable<bool> m_restoring { false };
    Observable<std::optional<AppInfo>> m_appInfo;
    Observable<AIModel> m_model { AIModel(AIModel::OpusVersion::v4_6) };
    std::shared_ptr<Analytics> m_analytics;
    std::unique_ptr<Session> m_session;
    Observable<Session*> m_sessionPointer { nullptr };
    // Counts every change of the session, so a restore can tell that a sign-in or sign-out came
    // while it waited for the service.
    std::uint64_t m_sessionChanges = 0;
    Logger m_logger;
};

} // namespace vorlix
