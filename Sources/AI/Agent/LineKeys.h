#pragma once

#include "Base/JSON/JSONCodec.h"

#include <string_view>

namespace vorlix::ClaudeLineKeys {

// Claude Code spells most keys of its lines in snake_case, but some records (stored transcripts,
// the project server's protocol) carry the camelCase form of the same key. Readers accept both;
// the snake_case spelling wins when a line holds the two.
inline std::string_view pick(const Decoding& d, std::string_view snake, std::string_view camel)
{
    if (d.json().is_object() && d.json().contains(snake))
        return snake;
    return camel;
}

template<class T>
T required(const Decoding& d, std::string_view snake, std::string_view camel)
{
    return d.decode<T>(pick(d, snake, camel));
}

template<class T>
std::optional<T> optional(const Decoding& d, std::string_view snake, std::string_view camel)
{
    return d.decodeIfPresent<T>(pick(d, snake, camel));
}

} // namespace vorlix::ClaudeLineKeys
