#pragma once

#include "Base/JSON/JSONCodec.h"

#include <cstdint>
#include <optional>
#include <string>

namespace vorlix::detail {

// Reads an enum coded as its integer raw value: a number that is no case is corrupted data.
template<class E, class FromRaw>
E decodeIntegerRawValue(const Decoding& d, std::string_view typeName, FromRaw&& fromRaw)
{
    const auto raw = d.decode<std::int64_t>();
    const std::optional<E> value = fromRaw(raw);
    if (!value)
        d.throwDataCorrupted("Cannot initialize " + std::string(typeName) + " from invalid Int value " + std::to_string(raw));
    return *value;
}

} // namespace vorlix::detail
