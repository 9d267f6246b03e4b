#pragma once

// Enums without payload are written as their raw text, matched exactly. The table sits next
// to the enum, as a function found by argument-dependent lookup (a friend for a nested enum):
//
//     enum class Role { user, assistant };
//     constexpr auto rawTexts(Role)
//     {
//         return std::to_array<RawText<Role>>({ { Role::user, "user" }, { Role::assistant, "assistant" } });
//     }

#include "Base/JSON/JSONCodec.h"

#include <array>
#include <stdexcept>

namespace vorlix {

template<class E>
struct RawText {
    E value;
    std::string_view text;
};

template<class E>
concept RawTextEnum = std::is_enum_v<E> && requires(E e)
{
    rawTexts(e);
};

template<RawTextEnum E>
constexpr std::string_view rawValue(E value)
{
    for (const RawText<E>& entry : rawTexts(E {}))
        if (entry.value == value)
            return entry.text;
    throw std::logic_error("enum value without raw text");
}

template<RawTextEnum E>
constexpr std::optional<E> fromRawValue(std::string_view text)
{
    for (const RawText<E>& entry : rawTexts(E {}))
        if (entry.text == text)
            return entry.value;
    return std::nullopt;
}

template<RawTextEnum E>
struct JSONCodec<E> {
    static JSON encode(E value, const Encoding&) { return std::string(rawValue(value)); }
    static void write(E value, const Encoding&, JSONStreamWriter& out) { out.string(rawValue(value)); }
    static E decode(const Decoding& d)
    {
        const std::string text = d.decode<std::string>();
        const auto value = fromRawValue<E>(text);
        if (!value)
            d.throwDataCorrupted("Cannot initialize " + codingTypeName<E>() + " from invalid String value " + text);
        return *value;
    }
};

} // namespace vorlix
