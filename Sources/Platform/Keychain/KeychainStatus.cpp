/*
 * Turns a keychain status into one line of text that carries both its number and a fixed sentence.
 */
#include "Platform/Keychain/KeychainStatus.h"

#include <fmt/format.h>

namespace vorlix {

std::string keychainStatusMessage(KeychainStatus status)
{
    // Remains the text for a number outside the enumerators, which the fixed underlying type
    // allows; the switch has no default to catch one.
    const char* text = "Unknown keychain status.";
    switch (status) {
    case KeychainStatus::Success: text = "No error."; break;
    case KeychainStatus::IO: text = "The Secret Service failed or did not answer."; break;
    case KeychainStatus::NotAvailable: text = "No keychain is available: the Secret Service is not running."; break;
    case KeychainStatus::ItemNotFound: text = "The specified item could not be found in the keychain."; break;
    case KeychainStatus::InteractionNotAllowed: text = "User interaction is not allowed: the keychain is locked."; break;
    }
    return fmt::format("Keychain status {}: {}", static_cast<std::int32_t>(status), text);
}

} // namespace vorlix
