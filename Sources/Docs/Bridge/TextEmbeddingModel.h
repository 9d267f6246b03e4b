#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace vorlix {

// The embedding model behind the stand-in embedding service, shared with the index builder
// so that queries and documents land in the same space: hashed character trigrams of the
// lower-cased text, L2-normalised. Deterministic; a text without letters gives zeros.
inline constexpr std::size_t kTextEmbeddingDimensions = 512;
std::vector<float> textEmbedding(std::string_view text);

} // namespace vorlix
