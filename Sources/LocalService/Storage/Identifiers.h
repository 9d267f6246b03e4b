#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vorlix {

// Lower-case hexadecimal text of `bytes` secure random bytes: the local service's tokens, codes
// and the identifiers it hands out.
std::string randomHex(std::size_t bytes);

// Whether a secret someone sent is the one we hold, in a time that says nothing of how much of
// it was right.
bool sameSecret(std::string_view sent, std::string_view held);

} // namespace vorlix
