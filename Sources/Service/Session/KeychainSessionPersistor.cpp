/*
 * Keeps one signed-in session in memory and mirrors it to a keychain item as JSON. save() and
 * clear() change the memory copy before the keychain, and load() turns to the keychain only while
 * memory is empty. Keychain and decoding errors end here as log lines, so callers see just a
 * session or none.
 */
#include "Service/Session/KeychainSessionPersistor.h"

#include "Base/JSON/DecodingError.h"
#include "Service/Session/KeychainHelper.h"

namespace vorlix {

KeychainSessionPersistor::KeychainSessionPersistor() : m_logger("app.vorlix.vorlix", "Keychain")
{ }

void KeychainSessionPersistor::save(const VorlixClientEnvironment& environment, const std::string& sessionToken)
{
    // Set before encoding, so sessionData() and load() give the new session even when a step below
    // fails.
    m_sessionData = PersistedSessionData { environment, sessionToken };
    std::string json;
    try {
        json = JSONEncoder().encode(*m_sessionData);
    } catch (const std::exception& error) {
        m_logger.error("Failed to encode persisted session: {}", error.what());
        return;
    }
    try {
        KeychainHelper::save(dataFromString(json), account, service);
    } catch (const KeychainHelper::KeychainError& error) {
        m_logger.error("Failed to save persisted session: {}", error.displayDescription());
    }
}

std::optional<PersistedSessionData> KeychainSessionPersistor::load()
{
    if (m_sessionData)
        return m_sessionData;
    std::optional<Data> stored;
    try {
        stored = KeychainHelper::read(account, service);
    } catch (const KeychainHelper::KeychainError& error) {
        m_logger.error("Failed to load persisted session: {}", error.displayDescription());
        return std::nullopt;
    }
    // No stored item is an ordinary outcome, so nothing is logged.
    if (!stored)
        return std::nullopt;
    try {
        m_sessionData = JSONDecoder().decode<PersistedSessionData>(*stored);
    } catch (const DecodingError& error) {
        m_logger.error("Failed to decode persisted session: {}", error.displayDescription());
        // Memory stays empty after a failed decode, so the next load() reads the keychain again.
        m_sessionData.reset();
    }
    return m_sessionData;
}

void KeychainSessionPersistor::clear()
{
    m_sessionData.reset();
    try {
        KeychainHelper::deleteItem(account, service);
    } catch (const KeychainHelper::KeychainError& error) {
        m_logger.error("Failed to clear persisted session: {}", error.displayDescription());
    }
}

} // namespace vorlix
