#pragma once

#include "Base/JSON/JSONRawText.h"

#include <array>
#include <optional>
#include <string_view>

namespace vorlix {

// Which product an event comes from; every event carries it as the property "product".
enum class AnalyticsProduct { vorlix, remote };

constexpr auto rawTexts(AnalyticsProduct)
{
    return std::to_array<RawText<AnalyticsProduct>>({ { AnalyticsProduct::vorlix, "Vorlix" }, { AnalyticsProduct::remote, "Remote" } });
}

} // namespace vorlix
