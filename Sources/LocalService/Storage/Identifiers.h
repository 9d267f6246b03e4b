#pragma once

#include <cstddef>
#include <string>

namespace vorlix {

// Lower-case hexadecimal text of `bytes` secure random bytes: the local service's tokens, codes
// and the identifiers it hands out.
std::string randomHex(std::size_t bytes);

} // namespace vorlix
