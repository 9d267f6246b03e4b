#pragma once

#include "Base/Core/Data.h"
#include "Base/Core/Error.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vorlix {

// Generic-password items of the user's keychain, one per (account, service).
class KeychainHelper {
public:
    class KeychainError : public Error {
    public:
        enum class Case { saveFailed, readFailed, deleteFailed, encodingFailed, decodingFailed };

        static KeychainError saveFailed(std::int32_t status) { return KeychainError(Case::saveFailed, status); }
        static KeychainError readFailed(std::int32_t status) { return KeychainError(Case::readFailed, status); }
        static KeychainError deleteFailed(std::int32_t status) { return KeychainError(Case::deleteFailed, status); }
        static KeychainError encodingFailed() { return KeychainError(Case::encodingFailed, 0); }
        static KeychainError decodingFailed() { return KeychainError(Case::decodingFailed, 0); }

        Case errorCase() const { return m_case; }
        // The keychain status, for the three *Failed cases that carry one.
        std::int32_t status() const { return m_status; }

        // "Keychain save failed (-25293)", …
        std::string description() const override;

    private:
        KeychainError(Case errorCase, std::int32_t status) : m_case(errorCase), m_status(status) { }

        Case m_case;
        std::int32_t m_status;
    };

    // True exactly when the item is there; its secret is not fetched. Never fails.
    static bool itemExists(std::string_view account, std::string_view service);
    // The item's bytes, or nothing when there is no item. Throws readFailed.
    static std::optional<Data> read(std::string_view account, std::string_view service);
    // Replaces the item (the old one is removed first, so a failed write leaves none).
    // Throws saveFailed.
    static void save(const Data& data, std::string_view account, std::string_view service);
    // Removing an item that is not there is fine. Throws deleteFailed.
    static void deleteItem(std::string_view account, std::string_view service);
};

} // namespace vorlix
