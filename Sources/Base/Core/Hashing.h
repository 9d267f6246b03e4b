#pragma once

#include <cstddef>

namespace vorlix {

// Folds one more hash into a running seed (the Boost mix), so that hashes of composite values
// depend on every part and on their order.
inline std::size_t hashCombine(std::size_t seed, std::size_t value) noexcept
{
    return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

} // namespace vorlix
