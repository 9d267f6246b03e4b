#pragma once

#include "App/Deploy/IrisAPIClient.h"
#include "App/WebEngine/WebCookie.h"
#include "Base/Async/TaskHandle.h"
#include "Base/Core/Data.h"
#include "Base/Observation/Observable.h"
#include "Service/Account/AppStoreAccount.h"
#include "Service/Session/VorlixClient.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <variant>
#include <vector>

namespace vorlix {

// The application's one record of its App Store Connect connection: the account the service
// linked for distribution and its loading, the manual key import's inputs, and the automatic
// setup that makes an API key from a web sign-in and registers it with the service. Kept in
// memory only, for the life of the process. Main thread.
//
// Observers hear of every write through changes(): a write of an equal value is stored
// silently, except for the account and the setup phase, whose every write is told.
class DeployState : public QObject {
public:
    struct AutomatedSetupPhase {
        struct SettingUp {
            bool operator==(const SettingUp&) const = default;
        };
        struct Failed {
            std::string message;
            bool operator==(const Failed&) const = default;
        };
        std::variant<SettingUp, Failed> value;

        static AutomatedSetupPhase settingUp() { return { SettingUp {} }; }
        static AutomatedSetupPhase error(std::string message) { return { Failed { std::move(message) } }; }
        bool isSettingUp() const { return std::holds_alternative<SettingUp>(value); }
        // The failure's text; none while setting up.
        const std::string* errorMessage() const
        {
            const auto* failed = std::get_if<Failed>(&value);
            return failed ? &failed->message : nullptr;
        }
    };

    // Creates the key from the web session's cookies; the web-session client unless a test says.
    using CreateAPIKey = std::function<Task<IrisAPIClient::CreatedAPIKey>(std::vector<WebCookie>, std::string nickname, std::stop_token)>;

    static constexpr const char* apiKeyNickname = "Vorlix Access";

    explicit DeployState(CreateAPIKey createAPIKey = {});
    ~DeployState() override;

    // Counts the writes observers are told of.
    const Observable<std::uint64_t>& changes() const { return m_changes; }

    const std::string& issuerID() const { return m_issuerID; }
    void setIssuerID(std::string issuerID);
    const std::optional<Data>& p8FileData() const { return m_p8FileData; }
    void setP8FileData(std::optional<Data> data);
    const std::optional<std::string>& p8FileName() const { return m_p8FileName; }
    void setP8FileName(std::optional<std::string> name);
    const std::optional<AppStoreAccount>& appStoreAccount() const { return m_appStoreAccount; }
    void setAppStoreAccount(std::optional<AppStoreAccount> account);
    bool isLoadingAppStoreAccount() const { return m_isLoadingAppStoreAccount; }
    void setLoadingAppStoreAccount(bool loading);
    const std::optional<std::string>& appStoreAccountError() const { return m_appStoreAccountError; }
    void setAppStoreAccountError(std::optional<std::string> error);
    std::int64_t deployAppChangeCounter() const { return m_deployAppChangeCounter; }
    void setDeployAppChangeCounter(std::int64_t value);
    std::int64_t ascAuthWindowID() const { return m_ascAuthWindowID; }
    void setAscAuthWindowID(std::int64_t value);
    const std::optional<AutomatedSetupPhase>& automatedSetupPhase() const { return m_automatedSetupPhase; }
    void setAutomatedSetupPhase(std::optional<AutomatedSetupPhase> phase);
    bool hasAutomatedSetupTask() const { return m_automatedSetupTask != nullptr; }
    bool hasLoadAppStoreAccountTask() const { return m_loadAppStoreAccountTask != nullptr; }

    // App Store Connect names a downloaded key "AuthKey_<ten characters>.p8": those ten
    // characters, when the file name has that form.
    std::optional<std::string> keyID() const;

    // Loads the linked account, or joins the load that runs; on return that load has ended
    // and its outcome is in the record. Never fails.
    Task<> loadAppStoreAccount(VorlixClient::Session* session, std::stop_token stop = {});
    // Starts the automatic setup with the web session's cookies, in place of one that runs.
    void startAutomatedSetup(std::vector<WebCookie> cookies, VorlixClient::Session* session);
    void cancelAutomatedSetup();
    // Back to the starting state of the account part, when the service session ends.
    void reset();

private:
    void changed();
    static Task<> loadBody(DeployState* self, VorlixClient::Session* session, std::stop_token stop);
    static Task<> setupBody(
        DeployState* self, std::shared_ptr<std::vector<WebCookie>> cookies, VorlixClient::Session* session, std::stop_token stop);

    CreateAPIKey m_createAPIKey;
    Observable<std::uint64_t> m_changes { 0 };
    std::string m_issuerID;
    std::optional<Data> m_p8FileData;
    std::optional<std::string> m_p8FileName;
    std::optional<AppStoreAccount> m_appStoreAccount;
    bool m_isLoadingAppStoreAccount = true;
    std::optional<std::string> m_appStoreAccountError;
    std::int64_t m_deployAppChangeCounter = 0;
    std::int64_t m_ascAuthWindowID = 0;
    std::optional<AutomatedSetupPhase> m_automatedSetupPhase;
    // Shared with whoever awaits them: dropping the record's reference does not stop the work.
    std::shared_ptr<TaskHandle> m_automatedSetupTask;
    std::shared_ptr<TaskHandle> m_loadAppStoreAccountTask;
};

} // namespace vorlix
