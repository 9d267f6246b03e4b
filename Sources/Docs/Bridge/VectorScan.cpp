/*
 * Scores each allowed row against the query and keeps the best ones in a heap no larger than the
 * limit. The query is scaled here, but the rows must already have unit length.
 */
#include "Docs/Bridge/VectorScan.h"

#include <algorithm>
#include <cmath>

namespace vorlix {

namespace {
// Higher score first; on a tie the earlier row.
bool ranksBefore(const VectorMatch& a, const VectorMatch& b)
{
    return a.score > b.score || (a.score == b.score && a.row < b.row);
}
} // namespace

std::vector<VectorMatch> nearestRows(
    const float* rows, std::size_t count, std::size_t dimensions, const float* query, std::size_t limit, const std::uint8_t* allowed)
{
    std::vector<VectorMatch> best;
    if (limit == 0 || count == 0)
        return best;
    double squared = 0;
    for (std::size_t d = 0; d < dimensions; ++d)
        squared += static_cast<double>(query[d]) * query[d];
    // For the query (3, 4) this is 0.2, so the row (1, 0) scores 3 * 0.2 = 0.6.
    const float scale = squared > 0 ? static_cast<float>(1.0 / std::sqrt(squared)) : 0.0f;

    best.reserve(std::min(limit, count) + 1);
    // `best` is a heap whose front is the weakest kept match, so most rows cost one compare.
    for (std::size_t row = 0; row < count; ++row) {
        if (allowed && !allowed[row])
            continue;
        const float* vector = rows + row * dimensions;
        float dot = 0;
        for (std::size_t d = 0; d < dimensions; ++d)
            dot += vector[d] * query[d];
        const VectorMatch match { row, dot * scale };
        if (best.size() < limit) {
            best.push_back(match);
            std::push_heap(best.begin(), best.end(), ranksBefore);
        } else if (ranksBefore(match, best.front())) {
            // Moves the weakest match to the back to be overwritten. With limit 2 and scores 0.5,
            // 0.9, 0.7, the third replaces 0.5.
            std::pop_heap(best.begin(), best.end(), ranksBefore);
            best.back() = match;
            std::push_heap(best.begin(), best.end(), ranksBefore);
        }
    }
    // Sorting by ranksBefore puts the best match first.
    std::sort_heap(best.begin(), best.end(), ranksBefore);
    return best;
}

} // namespace vorlix
