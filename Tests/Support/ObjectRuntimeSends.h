#pragma once

#include "Platform/ObjectRuntime/ObjectRuntime.h"

#include <algorithm>
#include <string_view>

namespace vorlix::test {

// How many messages the object runtime has sent with this selector so far.
inline long countSends(std::string_view selector)
{
    const auto sends = ObjectRuntime::sends();
    return std::ranges::count_if(sends, [&](const RtSend& send) { return send.selector == selector; });
}

} // namespace vorlix::test
