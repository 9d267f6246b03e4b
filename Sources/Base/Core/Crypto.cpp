#include "Base/Core/Crypto.h"

#include <algorithm>
#include <climits>

#include <openssl/err.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

namespace vorlix {

Data sha256(const Data& data)
{
    Data digest(SHA256_DIGEST_LENGTH);
    SHA256(data.data(), data.size(), digest.data());
    return digest;
}

Data sha256(std::string_view bytes)
{
    Data digest(SHA256_DIGEST_LENGTH);
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest.data());
    return digest;
}

std::string sha256Hex(const Data& data)
{
    return hexEncode(sha256(data));
}

std::string sha256Hex(std::string_view bytes)
{
    return hexEncode(sha256(bytes));
}

Data secureRandomBytes(std::size_t count)
{
    Data bytes(count);
    std::size_t filled = 0;
    while (filled < count) {
        const int chunk = static_cast<int>(std::min<std::size_t>(count - filled, INT_MAX));
        if (RAND_bytes(bytes.data() + filled, chunk) != 1) {
            char reason[256] = {};
            ERR_error_string_n(ERR_get_error(), reason, sizeof reason);
            throw SecureRandomError(reason);
        }
        filled += static_cast<std::size_t>(chunk);
    }
    return bytes;
}

} // namespace vorlix
