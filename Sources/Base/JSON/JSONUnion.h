#pragma once

// Enums with payloads are std::variant of case types, with one table naming the cases in the
// variant's order:
//
//     using Shape = std::variant<Circle, Label>;
//     template<>
//     struct JSONUnion<Shape> {
//         static constexpr std::string_view discriminator = "type"; // or "" for the one-key form
//         static constexpr JSONUnionCase cases[] = { { "circle" }, { "label", JSONUnionCase::Unlabelled } };
//     };
//
// "type" form:   {"type": "circle", "radius": 2}     the case's own keys beside the discriminator
// one-key form:  {"circle": {"radius": 2}}           the case's keys inside the one key
//                {"label": {"_0": "text"}}           an unlabelled payload under "_0"
// A class wrapping such a variant (a `Value` alias and a `value` member, constructible from a
// Value) is coded as its variant, so it can carry nested types and operations of its own.
// In the one-key form only keys naming a case count; anything but exactly one fails with
// "Invalid number of keys found, expected one.". An optional `typeName` names the union in
// decoding errors; an optional `discriminatorTypeName` names the enumeration of "type" strings
// in the error for an unknown one (the union's own name otherwise).

#include "Base/JSON/JSONCodec.h"

#include <utility>
#include <variant>

namespace vorlix {

struct JSONUnionCase {
    enum Payload {
        // The case's value is a record whose keys are written out.
        Labelled,
        // The case's value is written whole under "_0".
        Unlabelled,
    };

    std::string_view name;
    Payload payload = Labelled;
};

template<class V>
struct JSONUnion;

inline constexpr std::string_view unlabelledPayloadKey = "_0";

namespace detail {

template<class V, std::size_t... I>
JSON encodeUnionCase(const V& value, const Encoding& e, std::index_sequence<I...>)
{
    JSON payload;
    ((value.index() == I ? (payload = JSONCodec<std::variant_alternative_t<I, V>>::encode(std::get<I>(value), e), 0) : 0), ...);
    return payload;
}

template<class V, std::size_t... I>
V decodeUnionCase(std::size_t index, const Decoding& d, std::index_sequence<I...>)
{
    std::optional<V> result;
    ((index == I ? (result.emplace(std::in_place_index<I>, JSONCodec<std::variant_alternative_t<I, V>>::decode(d)), 0) : 0), ...);
    return std::move(*result);
}

} // namespace detail

template<class V>
concept JSONUnionVariant = requires
{
    JSONUnion<V>::cases;
};

// The coding of every union, a class template of its own (not a partial specialisation of
// JSONCodec) so that a union's coding can be declared extern.
template<JSONUnionVariant V>
struct JSONUnionCodec {
    using Table = JSONUnion<V>;
    using Indices = std::make_index_sequence<std::variant_size_v<V>>;
    static_assert(std::size(Table::cases) == std::variant_size_v<V>, "one case name per alternative");

    static constexpr std::string_view typeName = [] {
        if constexpr (requires { Table::typeName; })
            return std::string_view(Table::typeName);
        else
            return std::string_view("enum");
    }();

    // Out of the class, not inline, so that a union declared extern below is not instantiated
    // in the files that use it.
    static JSON encode(const V& value, const Encoding& e);
    static V decode(const Decoding& d);

private:
    static std::optional<std::size_t> caseIndex(std::string_view name)
    {
        for (std::size_t i = 0; i < std::size(Table::cases); ++i)
            if (Table::cases[i].name == name)
                return i;
        return std::nullopt;
    }

    static V decodePayload(std::size_t index, const Decoding& payload)
    {
        if (Table::cases[index].payload == JSONUnionCase::Unlabelled)
            return detail::decodeUnionCase<V>(index, payload.nested(unlabelledPayloadKey), Indices {});
        return detail::decodeUnionCase<V>(index, payload, Indices {});
    }

    static constexpr std::string_view discriminatorTypeName = [] {
        if constexpr (requires { Table::discriminatorTypeName; })
            return std::string_view(Table::discriminatorTypeName);
        else
            return typeName;
    }();

    static V decodeDiscriminated(const Decoding& d)
    {
        const Decoding tag = d.nested(Table::discriminator);
        const std::string name = tag.decode<std::string>();
        const auto index = caseIndex(name);
        if (!index)
            tag.throwDataCorrupted("Cannot initialize " + std::string(discriminatorTypeName) + " from invalid String value " + name);
        return decodePayload(*index, d);
    }

    static V decodeOneKey(const Decoding& d)
    {
        d.expectObject();
        std::optional<std::size_t> found;
        std::size_t count = 0;
        std::string_view key;
        for (auto it = d.json().begin(); it != d.json().end(); ++it) {
            if (const auto index = caseIndex(it.key())) {
                ++count;
                found = index;
                key = Table::cases[*index].name;
            }
        }
        if (count != 1) {
            throw DecodingError::typeMismatch(std::string(typeName), { d.codingPath(), "Invalid number of keys found, expected one." });
        }
        return decodePayload(*found, d.nested(key));
    }
};

template<JSONUnionVariant V>
JSON JSONUnionCodec<V>::encode(const V& value, const Encoding& e)
{
    const JSONUnionCase& unionCase = Table::cases[value.index()];
    JSON payload = detail::encodeUnionCase(value, e, Indices {});
    if (unionCase.payload == JSONUnionCase::Unlabelled) {
        JSON wrapped = JSON::object();
        wrapped.emplace(std::string(unlabelledPayloadKey), std::move(payload));
        payload = std::move(wrapped);
    }
    if (!payload.is_object())
        throw EncodingError(
            "The case \"" + std::string(unionCase.name) + "\" of " + std::string(typeName) + " must encode as an object.");
    JSON object = JSON::object();
    if (Table::discriminator.empty()) {
        object.emplace(std::string(unionCase.name), std::move(payload));
    } else {
        object.emplace(std::string(Table::discriminator), std::string(unionCase.name));
        // The case writes into the same object after the discriminator, so a "type" of its
        // own replaces the case name in place, as a later write to a keyed container does.
        for (auto& [key, member] : payload.items())
            object[key] = std::move(member);
    }
    return object;
}

template<JSONUnionVariant V>
V JSONUnionCodec<V>::decode(const Decoding& d)
{
    if (d.isNull())
        d.throwTypeMismatch(typeName);
    return Table::discriminator.empty() ? decodeOneKey(d) : decodeDiscriminated(d);
}

template<JSONUnionVariant V>
struct JSONCodec<V> : JSONUnionCodec<V> { };

template<class T>
requires requires(const T& wrapper)
{
    typename T::Value;
    {
        wrapper.value
        } -> std::convertible_to<const typename T::Value&>;
    JSONUnion<typename T::Value>::cases;
}
struct JSONCodec<T> {
    static JSON encode(const T& wrapper, const Encoding& e) { return JSONCodec<typename T::Value>::encode(wrapper.value, e); }
    static T decode(const Decoding& d) { return T { JSONCodec<typename T::Value>::decode(d) }; }
};

// A union's coding compiled once, in the .cpp beside its table, instead of in every file that
// codes it: each case's record coding comes with it, which for a large union is most of what
// such a file compiles. After the JSONUnion table, inside namespace vorlix:
//     VORLIX_JSON_UNION_EXTERN(Shape);
// and in the .cpp, inside namespace vorlix:
//     VORLIX_JSON_UNION_INSTANTIATE(Shape);
// For a class wrapping the variant, name its Value.
#define VORLIX_JSON_UNION_EXTERN(V) extern template struct vorlix::JSONUnionCodec<V>
#define VORLIX_JSON_UNION_INSTANTIATE(V) template struct vorlix::JSONUnionCodec<V>

} // namespace vorlix
