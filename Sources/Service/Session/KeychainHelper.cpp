#include "Service/Session/KeychainHelper.h"

#include "Platform/Keychain/Keychain.h"

namespace vorlix {

std::string KeychainHelper::KeychainError::description() const
{
    switch (m_case) {
    case Case::saveFailed: return "Keychain save failed (" + std::to_string(m_status) + ")";
    case Case::readFailed: return "Keychain read failed (" + std::to_string(m_status) + ")";
    case Case::deleteFailed: return "Keychain deletion failed (" + std::to_string(m_status) + ")";
    case Case::encodingFailed: return "Encoding failed";
    case Case::decodingFailed: return "Decoding failed";
    }
    return "Keychain error";
}

bool KeychainHelper::itemExists(std::string_view account, std::string_view service)
{
    return Keychain::exists(service, account) == KeychainStatus::Success;
}

std::optional<Data> KeychainHelper::read(std::string_view account, std::string_view service)
{
    Keychain::ReadResult result = Keychain::read(service, account);
    if (result.status == KeychainStatus::ItemNotFound)
        return std::nullopt;
    if (result.status != KeychainStatus::Success)
        throw KeychainError::readFailed(static_cast<std::int32_t>(result.status));
    if (!result.data)
        throw KeychainError::readFailed(0);
    return std::move(result.data);
}

void KeychainHelper::save(const Data& data, std::string_view account, std::string_view service)
{
    Keychain::remove(service, account);
    const KeychainStatus status = Keychain::store(service, account, data);
    if (status != KeychainStatus::Success)
        throw KeychainError::saveFailed(static_cast<std::int32_t>(status));
}

void KeychainHelper::deleteItem(std::string_view account, std::string_view service)
{
    const KeychainStatus status = Keychain::remove(service, account);
    if (status != KeychainStatus::Success && status != KeychainStatus::ItemNotFound)
        throw KeychainError::deleteFailed(static_cast<std::int32_t>(status));
}

} // namespace vorlix
