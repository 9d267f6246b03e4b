#pragma once

#include "Base/JSON/JSONCodec.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vorlix {

// A JSON object whose members are not known in advance (a tool call's input), each member
// kept with its JSON kind. Its coder is written by hand: every JSON value maps onto one kind,
// whole numbers that fit 64 bits become `int` and every other number `double`.
struct JSONObject {
    struct Value;

    std::map<std::string, Value> properties;

    // The member's value (null included), or none when there is no such member.
    std::optional<Value> operator[](const std::string& name) const;

    bool operator==(const JSONObject&) const;
};

struct JSONObject::Value {
    using Array = std::vector<Value>;
    // The kinds in order: string, int, double, bool, object, array, null. An int never equals
    // a double, and NaN equals nothing.
    std::variant<std::string, std::int64_t, double, bool, JSONObject, Array, std::nullptr_t> value;

    bool operator==(const Value&) const = default;
};

template<>
struct JSONCodec<JSONObject::Value> {
    static constexpr std::string_view typeName = "Value";
    static JSON encode(const JSONObject::Value& value, const Encoding& e);
    static JSONObject::Value decode(const Decoding& d);
};

template<>
struct JSONCodec<JSONObject> {
    static constexpr std::string_view typeName = "JSONObject";
    static JSON encode(const JSONObject& object, const Encoding& e);
    static JSONObject decode(const Decoding& d);
};

} // namespace vorlix
