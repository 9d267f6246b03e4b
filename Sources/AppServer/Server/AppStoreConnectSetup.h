#pragma once

#include "AppServer/Lifetime/SignOutStep.h"
#include "AppServer/Ports/ASCAuthSetup.h"
#include "AppServer/Ports/ASCSetupAnswers.h"
#include "AppServer/Records/ServiceSession.h"
#include "ProjectProtocol/Subscriptions/TranscriptSubscription.h"
#include "Base/Async/Task.h"
#include "Service/Deploy/DevelopmentSigningCredentials.h"
#include "Service/Records/AgentProject.h"
#include "Tools/IconTools/IconTools.h"

#include <QObject>
#include <QPointer>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>

namespace vorlix {

// One answer for one prompt (AppServer::ASCSetupWaiter).
struct ASCSetupWaiter;

// App Store Connect set-up for agents: the prompts it shows in projects' transcripts and the
// answers it waits for, at most one pending prompt per project. Main thread only; a flow under
// way holds this weakly and answers "not configured" once it is gone.
class AppStoreConnectSetup : public QObject, public ASCSetupAnswers, public ASCAuthSetup, public SignOutStep {
public:
    using ASCAuthResult = ASCAuthSetup::ASCAuthResult;
    using ASCSetupWaiter = vorlix::ASCSetupWaiter;
    // Sends one message to every transcript subscriber of the project.
    using BroadcastTranscript = std::function<void(const TranscriptServerMessage&, const AgentProject::ID&)>;

    // The profile under which the bundled App Store Connect tool holds the project's API key.
    static constexpr std::string_view ascProfileName = "Vorlix";
    // Attempts made after the user agreed to set App Store Connect up, two seconds apart.
    static constexpr int ascCredentialPolls = 30;

    AppStoreConnectSetup(ServiceSession session, BroadcastTranscript broadcastTranscript, QObject* parent = nullptr);
    ~AppStoreConnectSetup() override;

    // Makes sure the bundled App Store Connect tool is logged in with the project's API key and
    // says which app record the project has. Without a key the user is asked, through a prompt
    // in the project's transcript, and on approval the service is polled while the user sets
    // it up. Every outcome is a status; only a stop ends it otherwise (CancelledError).
    Task<ASCAuthResult> setUp(AgentProject::ID projectID, std::stop_token stop = {}) override;
    // The user's answer to the project's pending prompt, whichever request it was shown for.
    void resolve(const AgentProject::ID& projectID, bool approved) override;
    // Answers every pending prompt with no.
    void cancelPending();
    void forgetUser() override { cancelPending(); }

    // "<resources>/riviza-zover/bin/asc"; none without a resources folder.
    static std::optional<std::filesystem::path> ascExecutableURL();
    // Whether the tool already holds `keyID` under the profile; any failure counts as no.
    static Task<bool> isASCLoggedIn(std::filesystem::path ascPath, std::string keyID, std::stop_token stop = {});
    // Logs the profile out and in again with the key, handed over in a file only this user can
    // read that exists for this call alone.
    static Task<bool> loginASC(
        std::filesystem::path ascPath, DevelopmentSigningCredentials::ASCCredentials credentials, std::stop_token stop = {});

    bool hasPendingSetup(const AgentProject::ID& projectID) const { return m_continuations.contains(projectID); }
    std::size_t pendingSetupCount() const { return m_continuations.size(); }
    // The waiter of the project's pending prompt, which tells one request's prompt from another's.
    std::shared_ptr<const ASCSetupWaiter> pendingSetup(const AgentProject::ID& projectID) const;

private:
    // Sign-out and shutdown answer the prompts no before anything else ends.
    void stopWork() override { cancelPending(); }
    static Task<ASCAuthResult> flow(QPointer<AppStoreConnectSetup> setup, ServiceSession session, AgentProject::ID projectID, std::stop_token stop);
    static Task<bool> requestUserSetup(QPointer<AppStoreConnectSetup> setup, AgentProject::ID projectID, std::string requestID, std::stop_token stop);
    void withdrawPrompt(const AgentProject::ID& projectID, const std::string& requestID);

    ServiceSession m_session;
    BroadcastTranscript m_broadcastTranscript;
    // The pending prompt's waiter per project, at most one.
    std::unordered_map<AgentProject::ID, std::shared_ptr<ASCSetupWaiter>> m_continuations;
    // The request identifier of the prompt each project's transcript shows. Only its own flow
    // withdraws a prompt, so one replaced by a newer request cannot hide the newer one.
    std::unordered_map<AgentProject::ID, std::string> m_prompts;
};

} // namespace vorlix
