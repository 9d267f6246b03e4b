/*
 * Provides the instantiation behind the header's extern declaration for image sources.
 */
#include "AI/Model/AIContentBlocks.h"

namespace vorlix {

VORLIX_JSON_UNION_INSTANTIATE(AIImageBlock::Source::Value);

} // namespace vorlix
