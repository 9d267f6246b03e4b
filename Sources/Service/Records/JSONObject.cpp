/*
 * Converts in both directions between JSON of unknown shape and a tree of typed values. The value
 * codec and the object codec call each other, so nesting is followed by recursion as deep as the
 * data goes. Decoding chooses the kind from the JSON type, encoding from the alternative the
 * variant holds.
 */
#include "Service/Records/JSONObject.h"

#include <limits>

namespace vorlix {

std::optional<JSONObject::Value> JSONObject::operator[](const std::string& name) const
{
    // Uses find because the map's own operator[] would insert a missing name. The result is a
    // copy, so changing it leaves the object as it was.
    const auto it = properties.find(name);
    if (it == properties.end())
        return std::nullopt;
    return it->second;
}

// Defined out of line because comparing the maps needs the complete Value type, which the header
// defines only after JSONObject.
bool JSONObject::operator==(const JSONObject& other) const
{
    return properties == other.properties;
}

JSON JSONCodec<JSONObject::Value>::encode(const JSONObject::Value& value, const Encoding& e)
{
    return std::visit(
        [&](const auto& v) -> JSON {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, JSONObject>)
                return JSONCodec<JSONObject>::encode(v, e);
            else if constexpr (std::is_same_v<T, JSONObject::Value::Array>) {
                JSON array = JSON::array();
                for (const auto& element : v)
                    array.push_back(encode(element, e));
                return array;
            } else {
                // The five remaining kinds convert directly, with nullptr becoming JSON null.
                return JSON(v);
            }
        },
        value.value);
}

JSONObject::Value JSONCodec<JSONObject::Value>::decode(const Decoding& d)
{
    const JSON& j = d.json();
    switch (j.type()) {
    case JSON::value_t::null: return { nullptr };
    case JSON::value_t::string: return { j.get<std::string>() };
    case JSON::value_t::number_integer: return { j.get<std::int64_t>() };
    case JSON::value_t::number_unsigned: {
        const auto n = j.get<std::uint64_t>();
        // The parser reports non-negative whole numbers as unsigned, so even 5 comes through here
        // and becomes an int. 9223372036854775807 is the last that fits; 9223372036854775808
        // becomes a double, and larger numbers may lose their low digits.
        if (n <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return { static_cast<std::int64_t>(n) };
        return { static_cast<double>(n) };
    }
    case JSON::value_t::number_float: return { j.get<double>() };
    case JSON::value_t::boolean: return { j.get<bool>() };
    case JSON::value_t::object: return { JSONCodec<JSONObject>::decode(d) };
    case JSON::value_t::array: {
        JSONObject::Value::Array elements;
        elements.reserve(j.size());
        for (std::size_t i = 0; i < j.size(); ++i)
            elements.push_back(decode(d.element(i)));
        return { std::move(elements) };
    }
    case JSON::value_t::binary:
    case JSON::value_t::discarded: break;
    }
    // Reached only for binary and discarded values, which valid JSON text does not produce.
    d.throwDataCorrupted("Cannot decode JSONObject.Value");
}

JSON JSONCodec<JSONObject>::encode(const JSONObject& object, const Encoding& e)
{
    JSON result = JSON::object();
    for (const auto& [name, value] : object.properties)
        result.emplace(name, JSONCodec<JSONObject::Value>::encode(value, e));
    return result;
}

JSONObject JSONCodec<JSONObject>::decode(const Decoding& d)
{
    JSONObject object;
    d.forEachMember([&](const std::string& name, const Decoding& member) {
        object.properties.insert_or_assign(name, JSONCodec<JSONObject::Value>::decode(member));
    });
    return object;
}

} // namespace vorlix
