#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vorlix {

struct VectorMatch {
    std::size_t row;
    float score;
};

// Brute-force nearest rows: `rows` holds `count` unit-length vectors of `dimensions` floats
// back to back; the score is the cosine with `query`, highest first, equal scores in row
// order. Rows whose `allowed` byte is 0 are passed over (all rows when allowed is null).
// A query of length zero scores every row 0.
std::vector<VectorMatch> nearestRows(const float* rows, std::size_t count, std::size_t dimensions, const float* query, std::size_t limit,
    const std::uint8_t* allowed = nullptr);

} // namespace vorlix
