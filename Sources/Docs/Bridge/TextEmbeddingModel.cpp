/*
 * Adds or subtracts one for each three-byte window of the padded text, in a slot chosen by its
 * hash, then scales the sums to unit length.
 */
#include "Docs/Bridge/TextEmbeddingModel.h"

#include <cmath>
#include <cstdint>
#include <string>

namespace vorlix {

std::vector<float> textEmbedding(std::string_view text)
{
    // The padding marks the text's edges: "Ab" becomes " ab ", giving windows " ab" and "ab ",
    // while an empty text gives none.
    std::string folded = " ";
    for (unsigned char c : text)
        folded += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : static_cast<char>(c);
    folded += ' ';

    std::vector<float> vector(kTextEmbeddingDimensions, 0.0f);
    for (std::size_t i = 0; i + 3 <= folded.size(); ++i) {
        std::uint64_t hash = 1469598103934665603ULL; // FNV-1a
        for (std::size_t j = i; j < i + 3; ++j) {
            hash ^= static_cast<unsigned char>(folded[j]);
            hash *= 1099511628211ULL;
        }
        // The top bit picks the sign, so colliding windows can cancel.
        vector[hash % kTextEmbeddingDimensions] += (hash >> 63) ? -1.0f : 1.0f;
    }
    double sum = 0;
    for (float v : vector)
        sum += static_cast<double>(v) * v;
    if (sum > 0) {
        const float scale = static_cast<float>(1.0 / std::sqrt(sum));
        for (float& v : vector)
            v *= scale;
    }
    return vector;
}

} // namespace vorlix
