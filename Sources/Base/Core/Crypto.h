#pragma once

#include "Base/Core/Data.h"
#include "Base/Core/Error.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace vorlix {

// The system's random source could not deliver. Nothing falls back to a weaker source.
class SecureRandomError : public Error {
public:
    explicit SecureRandomError(std::string detail) : m_detail(std::move(detail)) { }
    std::string description() const override { return "Secure random source failed: " + m_detail; }

private:
    std::string m_detail;
};

Data sha256(const Data& data);
Data sha256(std::string_view bytes);
// Lower-case hexadecimal digest.
std::string sha256Hex(const Data& data);
std::string sha256Hex(std::string_view bytes);

// Cryptographically secure bytes; throws SecureRandomError when the source fails.
Data secureRandomBytes(std::size_t count);

} // namespace vorlix
