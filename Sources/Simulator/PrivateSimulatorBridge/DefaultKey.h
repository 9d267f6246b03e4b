#pragma once

#include "Base/JSON/JSONRawText.h"

#include <array>

namespace vorlix {

// The key enumeration of wrappers that read no named values; never read.
enum class DefaultKey { key };

constexpr auto rawTexts(DefaultKey)
{
    return std::to_array<RawText<DefaultKey>>({ { DefaultKey::key, "key" } });
}

} // namespace vorlix
