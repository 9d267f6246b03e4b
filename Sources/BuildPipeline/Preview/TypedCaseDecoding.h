#pragma once

#include "Base/JSON/JSONCodec.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

namespace vorlix {

namespace preview_detail {

template<class Variant, std::size_t Index = 0, class DecodeCase>
Variant decodeCaseAt(std::size_t index, DecodeCase& decodeCase)
{
    if constexpr (Index == std::variant_size_v<Variant>) {
        throw std::logic_error("case index out of range");
    } else {
        if (index != Index)
            return decodeCaseAt<Variant, Index + 1>(index, decodeCase);
        return Variant { decodeCase.template operator()<std::variant_alternative_t<Index, Variant>>() };
    }
}

} // namespace preview_detail

// Reads a union whose "type" member names its case exactly, `names` listing them in the order
// of the variant's alternatives; any other name fails as corrupted data. `decodeCase` is called
// as decodeCase.template operator()<Case>() for the case named, and reads that case's keys alone.
template<class Variant, std::size_t N, class DecodeCase>
Variant decodeTypedCase(
    const Decoding& d, const std::array<std::string_view, N>& names, std::string_view discriminatorName, DecodeCase&& decodeCase)
{
    static_assert(N == std::variant_size_v<Variant>);
    const std::string type = d.decode<std::string>("type");
    const auto found = std::ranges::find(names, type);
    if (found == names.end())
        d.nested("type").throwDataCorrupted("Cannot initialize " + std::string(discriminatorName) + " from invalid String value " + type);
    return preview_detail::decodeCaseAt<Variant>(static_cast<std::size_t>(found - names.begin()), decodeCase);
}

} // namespace vorlix
