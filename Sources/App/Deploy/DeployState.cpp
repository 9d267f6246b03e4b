#include "App/Deploy/DeployState.h"

#include "Base/Async/Sleep.h"
#include "Base/Text/Text.h"
#include "Service/Session/Session.h"
#include "Foundation/Utilities/DisplayDescription.h"
#include "Net/HTTP/TransportError.h"

namespace vorlix {

namespace {

constexpr std::string_view keyFilePrefix = "AuthKey_";
constexpr std::size_t keyIDLength = 10;

// A stop, or the network layer's own "cancelled".
bool isCancelled(const std::exception_ptr& failure)
{
    if (isCancellation(failure))
        return true;
    const auto* code = dynamic_cast<const URLLoadingErrorCode*>(exceptionIn(failure));
    return code && code->urlErrorCode() == -999;
}

template<typename T>
bool store(T& slot, T value)
{
    if (slot == value)
        return false;
    slot = std::move(value);
    return true;
}

} // namespace

DeployState::DeployState(CreateAPIKey createAPIKey) : m_createAPIKey(std::move(createAPIKey))
{
    if (!m_createAPIKey) {
        m_createAPIKey = [](std::vector<WebCookie> cookies, std::string nickname, std::stop_token stop) {
            return IrisAPIClient::createAPIKey(std::move(cookies), std::move(nickname), std::move(stop));
        };
    }
}

DeployState::~DeployState()
{
    if (m_loadAppStoreAccountTask)
        m_loadAppStoreAccountTask->cancel();
    if (m_automatedSetupTask)
        m_automatedSetupTask->cancel();
}

void DeployState::changed()
{
    m_changes.set(m_changes.value() + 1);
}

void DeployState::setIssuerID(std::string issuerID)
{
    if (store(m_issuerID, std::move(issuerID)))
        changed();
}

void DeployState::setP8FileData(std::optional<Data> data)
{
    if (store(m_p8FileData, std::move(data)))
        changed();
}

void DeployState::setP8FileName(std::optional<std::string> name)
{
    if (store(m_p8FileName, std::move(name)))
        changed();
}

void DeployState::setAppStoreAccount(std::optional<AppStoreAccount> account)
{
    m_appStoreAccount = std::move(account);
    changed();
}

void DeployState::setLoadingAppStoreAccount(bool loading)
{
    if (store(m_isLoadingAppStoreAccount, loading))
        changed();
}

void DeployState::setAppStoreAccountError(std::optional<std::string> error)
{
    if (store(m_appStoreAccountError, std::move(error)))
        changed();
}

void DeployState::setDeployAppChangeCounter(std::int64_t value)
{
    if (store(m_deployAppChangeCounter, value))
        changed();
}

void DeployState::setAscAuthWindowID(std::int64_t value)
{
    if (store(m_ascAuthWindowID, value))
        changed();
}

void DeployState::setAutomatedSetupPhase(std::optional<AutomatedSetupPhase> phase)
{
    m_automatedSetupPhase = std::move(phase);
    changed();
}

std::optional<std::string> DeployState::keyID() const
{
    if (!m_p8FileName || !m_p8FileName->starts_with(keyFilePrefix))
        return std::nullopt;
    // Ten characters as a person counts them, whatever they are.
    const std::string rest = m_p8FileName->substr(keyFilePrefix.size());
    if (graphemeCount(rest) < keyIDLength)
        return std::nullopt;
    return prefixGraphemes(rest, keyIDLength);
}

Task<> DeployState::loadAppStoreAccount(VorlixClient::Session* session, std::stop_token stop)
{
    std::shared_ptr<TaskHandle> task = m_loadAppStoreAccountTask;
    if (!task) {
        setLoadingAppStoreAccount(true);
        setAppStoreAccountError(std::nullopt);
        task = std::make_shared<TaskHandle>(
            this, [this, session](std::stop_token workStop) { return loadBody(this, session, std::move(workStop)); });
        m_loadAppStoreAccountTask = task;
    }
    try {
        co_await task->result(stop);
    } catch (...) {
        // The outcome is in the record; a stop of this wait alone is the caller's.
        if (stop.stop_requested())
            throw;
    }
}

Task<> DeployState::loadBody(DeployState* self, VorlixClient::Session* session, std::stop_token stop)
{
    std::optional<AppStoreAccount> account;
    std::exception_ptr failure;
    try {
        account = co_await session->appStoreAccount(stop);
    } catch (...) {
        failure = std::current_exception();
    }
    // Reset cancels this task and has already put the record back: nothing is written.
    if (stop.stop_requested())
        co_return;
    if (failure) {
        self->setAppStoreAccountError(displayDescription(failure));
    } else {
        self->setAppStoreAccount(std::move(account));
    }
    self->setLoadingAppStoreAccount(false);
    self->m_loadAppStoreAccountTask.reset();
}

void DeployState::startAutomatedSetup(std::vector<WebCookie> cookies, VorlixClient::Session* session)
{
    setAutomatedSetupPhase(AutomatedSetupPhase::settingUp());
    setLoadingAppStoreAccount(false);
    setAppStoreAccountError(std::nullopt);
    if (m_automatedSetupTask)
        m_automatedSetupTask->cancel();
    // The cookies live in the task alone and go when it ends.
    auto held = std::make_shared<std::vector<WebCookie>>(std::move(cookies));
    m_automatedSetupTask = std::make_shared<TaskHandle>(
        this, [this, held, session](std::stop_token stop) { return setupBody(this, held, session, std::move(stop)); });
}

Task<> DeployState::setupBody(
    DeployState* self, std::shared_ptr<std::vector<WebCookie>> cookies, VorlixClient::Session* session, std::stop_token stop)
{
    try {
        auto key = co_await self->m_createAPIKey(std::exchange(*cookies, {}), apiKeyNickname, stop);
        checkCancellation(stop);
        auto account
            = co_await session->connectAppStoreAccount(std::move(key.keyID), std::move(key.issuerID), std::move(key.privateKey), stop);
        checkCancellation(stop);
        self->setAppStoreAccount(std::move(account));
        self->setAutomatedSetupPhase(std::nullopt);
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        if (isCancelled(failure) || stop.stop_requested())
            co_return;
        self->setAutomatedSetupPhase(AutomatedSetupPhase::error(displayDescription(failure)));
    }
}

void DeployState::cancelAutomatedSetup()
{
    if (auto task = std::exchange(m_automatedSetupTask, nullptr)) {
        task->cancel();
        changed();
    }
    setAutomatedSetupPhase(std::nullopt);
}

void DeployState::reset()
{
    if (auto task = std::exchange(m_loadAppStoreAccountTask, nullptr)) {
        task->cancel();
        changed();
    }
    cancelAutomatedSetup();
    setAppStoreAccount(std::nullopt);
    setLoadingAppStoreAccount(true);
    setAppStoreAccountError(std::nullopt);
}

} // namespace vorlix
