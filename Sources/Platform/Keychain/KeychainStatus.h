#pragma once

#include <cstdint>
#include <string>

namespace vorlix {

// Results of keychain calls, numbered as the platform keychain numbers them, so that code
// above that reports "(status)" shows the familiar values. Any other value may appear.
enum class KeychainStatus : std::int32_t {
    Success = 0,
    IO = -36, // the Secret Service failed or did not answer
    NotAvailable = -25291, // no session bus, or no Secret Service on it
    ItemNotFound = -25300,
    InteractionNotAllowed = -25308, // the item or collection is locked, or would need a prompt
};

// "Keychain status -25300: The specified item could not be found in the keychain."
std::string keychainStatusMessage(KeychainStatus status);

} // namespace vorlix
