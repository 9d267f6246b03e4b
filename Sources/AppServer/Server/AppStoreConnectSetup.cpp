#include "AppServer/Server/AppStoreConnectSetup.h"

#include "AI/Agent/AgentResources.h"
#include "AppServer/Connection/AppServerConnections.h"
#include "ProjectProtocol/Storage/ProjectStorage.h"
#include "Base/Async/Event.h"
#include "Base/Async/LoggingFailure.h"
#include "Base/Async/Sleep.h"
#include "Base/Core/UUID.h"
#include "Base/Files/AppPaths.h"
#include "Base/Files/AtomicFile.h"
#include "Base/JSON/JSONCoding.h"
#include "Base/Process/Process.h"
#include "Service/Endpoints/DeployEndpoints.h"

#include <unistd.h>

#include <chrono>

namespace vorlix {

namespace {

using ASCAuthResult = AppStoreConnectSetup::ASCAuthResult;

const Logger& ascLogger()
{
    static const Logger logger("VorlixAppServer", "ASCAuth");
    return logger;
}

constexpr std::size_t ascOutputLimit = 100000;
constexpr auto ascPollInterval = std::chrono::seconds(2);

ASCAuthResult notConfigured()
{
    return ASCAuthResult { GetASCAuthTool::notConfigured {} };
}

bool isConfigured(const ASCAuthResult& result)
{
    return !std::holds_alternative<GetASCAuthTool::notConfigured>(result.status);
}

// What "asc auth status --output json" prints, as far as we read it.
struct ASCStatusCredential {
    std::string name;
    std::string keyId;
    static constexpr auto codingFields()
    {
        return std::tuple { jsonField("name", &ASCStatusCredential::name), jsonField("keyId", &ASCStatusCredential::keyId) };
    }
};

struct ASCStatusResponse {
    std::vector<ASCStatusCredential> credentials;
    static constexpr auto codingFields() { return std::tuple { jsonField("credentials", &ASCStatusResponse::credentials) }; }
};

// The key file lives for one login attempt: it goes with this, however the attempt ends.
struct KeyFile {
    std::filesystem::path path;
    ~KeyFile()
    {
        if (path.empty())
            return;
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
};

std::string orEmpty(const std::string& text)
{
    return text.empty() ? std::string("(empty)") : text;
}

Task<ASCAuthResult> attemptASCAuthSetup(
    ServiceSession session, AgentProject::ID projectID, std::optional<std::filesystem::path> ascURL, std::stop_token stop)
{
    auto signing = co_await ignoringFailure(fetchDistributionSigning(session.client(), ProjectReference(projectID), stop));
    if (!signing)
        co_return notConfigured();
    const std::optional<DevelopmentSigningCredentials::ASCCredentials> credentials = std::move(signing->ascCredentials);
    if (!credentials)
        co_return notConfigured();
    if (!ascURL || ::access(ascURL->c_str(), X_OK) != 0) {
        ascLogger().error("asc binary not found or not executable");
        co_return notConfigured();
    }
    if (!co_await AppStoreConnectSetup::isASCLoggedIn(*ascURL, credentials->keyID, stop)) {
        if (!co_await AppStoreConnectSetup::loginASC(*ascURL, *credentials, stop))
            co_return notConfigured();
    }

    auto project = co_await ignoringFailure(fetchDeployProject(session.client(), ProjectReference(projectID), stop));
    if (!project)
        co_return ASCAuthResult { GetASCAuthTool::configured {} };
    const std::optional<DeployApp> app = std::move(project->deployApp);
    if (!app || !app->ascID)
        co_return ASCAuthResult { GetASCAuthTool::configured {} };
    ascLogger().info("ASC auth setup complete with app {}", *app->ascID);
    co_return ASCAuthResult { GetASCAuthTool::configuredWithApp { GetASCAuthTool::ASCAppInfo { app->bundleID, *app->ascID } } };
}

// Polls while the set-up lives: after sign-out nobody waits for the answer.
Task<ASCAuthResult> waitForASCCredentials(QPointer<AppStoreConnectSetup> server, ServiceSession session, AgentProject::ID projectID,
    std::optional<std::filesystem::path> ascURL, std::stop_token stop)
{
    for (int attempt = 0; attempt < AppStoreConnectSetup::ascCredentialPolls; ++attempt) {
        co_await sleep(ascPollInterval, stop);
        if (!server)
            co_return notConfigured();
        auto result = co_await attemptASCAuthSetup(session, projectID, ascURL, stop);
        if (isConfigured(result))
            co_return result;
    }
    ascLogger().error("Timed out waiting for ASC credentials after user setup");
    co_return notConfigured();
}

} // namespace

struct ASCSetupWaiter {
    Event answered;
    bool approved = false;

    // Only the first answer counts.
    void answer(bool value)
    {
        if (answered.isSet())
            return;
        approved = value;
        answered.set();
    }
};

AppStoreConnectSetup::AppStoreConnectSetup(ServiceSession session, BroadcastTranscript broadcastTranscript, QObject* parent)
    : QObject(parent)
    , m_session(std::move(session))
    , m_broadcastTranscript(std::move(broadcastTranscript))
{
}

AppStoreConnectSetup::~AppStoreConnectSetup() = default;

// Shows the prompt, replaces (answering no) any request still pending for the project, and
// waits for the user's answer. A stop withdraws this request's waiter if it is still pending.
Task<bool> AppStoreConnectSetup::requestUserSetup(QPointer<AppStoreConnectSetup> setup, AgentProject::ID projectID, std::string requestID, std::stop_token stop)
{
    setup->m_broadcastTranscript(TranscriptServerMessage::ASCSetupRequest { requestID }, projectID);
    setup->m_prompts[projectID] = requestID;
    auto waiter = std::make_shared<ASCSetupWaiter>();
    if (auto replaced = setup->m_continuations.extract(projectID))
        replaced.mapped()->answer(false);
    setup->m_continuations[projectID] = waiter;
    try {
        co_await waiter->answered.wait(stop);
    } catch (...) {
        if (setup) {
            auto pending = setup->m_continuations.find(projectID);
            if (pending != setup->m_continuations.end() && pending->second == waiter)
                setup->m_continuations.erase(pending);
        }
        throw;
    }
    const bool approved = waiter->approved;
    co_return approved;
}

// Takes the prompt away unless a newer request for the project has put up its own.
void AppStoreConnectSetup::withdrawPrompt(const AgentProject::ID& projectID, const std::string& requestID)
{
    auto shown = m_prompts.find(projectID);
    if (shown == m_prompts.end() || shown->second != requestID)
        return;
    m_prompts.erase(shown);
    m_broadcastTranscript(TranscriptServerMessage::ASCSetupRequest { std::nullopt }, projectID);
}

Task<ASCAuthResult> AppStoreConnectSetup::flow(QPointer<AppStoreConnectSetup> server, ServiceSession session, AgentProject::ID projectID, std::stop_token stop)
{
    const auto ascURL = AppStoreConnectSetup::ascExecutableURL();
    auto result = co_await attemptASCAuthSetup(session, projectID, ascURL, stop);
    if (isConfigured(result) || !server)
        co_return result;

    const std::string requestID = UUID::random().uuidString();
    try {
        const bool approved = co_await requestUserSetup(server, projectID, requestID, stop);
        if (approved)
            result = co_await waitForASCCredentials(server, session, projectID, ascURL, stop);
    } catch (...) {
        if (server)
            server->withdrawPrompt(projectID, requestID);
        throw;
    }
    if (server)
        server->withdrawPrompt(projectID, requestID);
    co_return result;
}

Task<ASCAuthResult> AppStoreConnectSetup::setUp(AgentProject::ID projectID, std::stop_token stop)
{
    return flow(QPointer<AppStoreConnectSetup>(this), m_session, std::move(projectID), std::move(stop));
}

void AppStoreConnectSetup::resolve(const AgentProject::ID& projectID, bool approved)
{
    if (auto pending = m_continuations.extract(projectID))
        pending.mapped()->answer(approved);
}

void AppStoreConnectSetup::cancelPending()
{
    auto pending = std::exchange(m_continuations, {});
    for (auto& [projectID, waiter] : pending)
        waiter->answer(false);
}

std::shared_ptr<const AppStoreConnectSetup::ASCSetupWaiter> AppStoreConnectSetup::pendingSetup(const AgentProject::ID& projectID) const
{
    const auto found = m_continuations.find(projectID);
    return found == m_continuations.end() ? nullptr : found->second;
}

std::optional<std::filesystem::path> AppStoreConnectSetup::ascExecutableURL()
{
    return ProjectStorage::ascExecutableURL();
}

Task<bool> AppStoreConnectSetup::isASCLoggedIn(std::filesystem::path ascPath, std::string keyID, std::stop_token stop)
{
    const Process::Configuration status {
        .arguments = { ascPath.string(), "auth", "status", "--output", "json" },
        .standardOutput = Process::Output::Collect,
        .standardError = Process::Output::Discard,
        .standardOutputLimit = ascOutputLimit,
    };
    auto ran = co_await ignoringFailure(Process::run(status, stop));
    if (!ran)
        co_return false;
    const Process::Result result = std::move(*ran);
    if (!result.status.isSuccess() || result.standardOutput.empty())
        co_return false;
    try {
        const auto response = JSONDecoder().decode<ASCStatusResponse>(result.standardOutput);
        for (const auto& credential : response.credentials) {
            if (credential.name == ascProfileName && credential.keyId == keyID)
                co_return true;
        }
    } catch (const std::exception&) {
    }
    co_return false;
}

Task<bool> AppStoreConnectSetup::loginASC(
    std::filesystem::path ascPath, DevelopmentSigningCredentials::ASCCredentials credentials, std::stop_token stop)
{
    KeyFile keyFile;
    try {
        // The per-user temporary folder is 0700, and the file is 0600 from the moment it exists.
        const auto path = AppPaths::temporary() / ("vorlix-asc-" + UUID::random().uuidString() + ".p8");
        keyFile.path = path;
        AtomicFile::write(path, credentials.keyData, FileAccess::OwnerOnly);
    } catch (const std::exception& error) {
        ascLogger().error("Failed to write temp key file: {}", error.what());
        co_return false;
    }

    const std::string profile(ascProfileName);
    const Process::Configuration logout {
        .arguments = { ascPath.string(), "auth", "logout", "--name", profile },
        .standardOutput = Process::Output::Discard,
        .standardError = Process::Output::Discard,
    };
    // The key itself never goes on a command line or into an environment: only its file's path.
    const Process::Configuration login {
        .arguments = { ascPath.string(), "auth", "login", "--name", profile, "--key-id", credentials.keyID, "--issuer-id",
            credentials.issuerID, "--private-key", keyFile.path.string(), "--skip-validation" },
        .standardOutput = Process::Output::Collect,
        .standardError = Process::Output::Collect,
        .standardOutputLimit = ascOutputLimit,
        .standardErrorLimit = ascOutputLimit,
    };
    co_await ignoringFailure(Process::run(logout, stop));

    const auto result = co_await loggingFailure(Process::run(login, stop), ascLogger(), "asc auth login threw: {}");
    if (result) {
        if (result->status.isSuccess())
            co_return true;
        ascLogger().error("asc auth login failed: stderr={}, stdout={}", orEmpty(result->standardError), orEmpty(result->standardOutput));
    }
    co_return false;
}

} // namespace vorlix
