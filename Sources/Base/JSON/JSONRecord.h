#pragma once

// Records declare their JSON form once, as a table of fields, and get both directions:
//
//     struct Project {
//         std::string id;
//         std::optional<std::string> name;
//         std::vector<std::string> tags;
//
//         static constexpr auto codingFields()
//         {
//             return std::tuple {
//                 jsonField("id", &Project::id),                           // required
//                 jsonField("name", &Project::name),                       // optional: std::optional
//                 jsonField("tags", &Project::tags, JSONField::Defaulted), // missing → default
//             };
//         }
//     };
//
// Encoding writes the keys in table order. Decoding starts from a default-constructed record,
// so a defaulted field keeps the member's initialiser; unknown keys are ignored.

#include "Base/JSON/JSONCodec.h"

#include <tuple>

namespace vorlix {

struct JSONField {
    enum Rule {
        // A plain member is required (missing or null fails); a std::optional member is
        // optional (missing or null reads as absent; absent is left out when writing).
        Standard,
        // Missing or null keeps the member's default; always written.
        Defaulted,
        // A std::optional member whose absence is written as null instead of left out.
        WritesNull,
    };
};

namespace detail {
template<class T>
struct OptionalTraits {
    static constexpr bool isOptional = false;
    using Value = T;
};
template<class T>
struct OptionalTraits<std::optional<T>> {
    static constexpr bool isOptional = true;
    using Value = T;
};
} // namespace detail

// One row of a record's table. Codec reads and writes the member's value (the value inside
// the optional for a std::optional member).
template<class Record, class Member, class Codec>
struct JSONFieldOf {
    using Traits = detail::OptionalTraits<Member>;

    std::string_view key;
    Member Record::*member;
    JSONField::Rule rule = JSONField::Standard;

    void encodeInto(const Record& record, JSON& object, const Encoding& e) const
    {
        const Member& value = record.*member;
        if constexpr (Traits::isOptional) {
            if (!value) {
                if (rule == JSONField::WritesNull)
                    object.emplace(std::string(key), nullptr);
                return;
            }
            object.emplace(std::string(key), Codec::encode(*value, e));
        } else {
            object.emplace(std::string(key), Codec::encode(value, e));
        }
    }

    void decodeInto(Record& record, const Decoding& d) const
    {
        Member& value = record.*member;
        if constexpr (Traits::isOptional) {
            if (rule == JSONField::Defaulted) {
                if (auto decoded = d.decodeIfPresent<typename Traits::Value, Codec>(key))
                    value = std::move(decoded);
            } else {
                value = d.decodeIfPresent<typename Traits::Value, Codec>(key);
            }
        } else if (rule == JSONField::Defaulted) {
            if (auto decoded = d.decodeIfPresent<Member, Codec>(key))
                value = std::move(*decoded);
        } else {
            value = d.decode<Member, Codec>(key);
        }
    }
};

template<class Record, class Member>
constexpr auto jsonField(std::string_view key, Member Record::*member, JSONField::Rule rule = JSONField::Standard)
{
    return JSONFieldOf<Record, Member, JSONCodec<typename detail::OptionalTraits<Member>::Value>> { key, member, rule };
}

// A field read and written by another coder than its type's own (a lenient reading, a fixed
// date form); Codec has the same static encode/decode as a JSONCodec.
template<class Codec, class Record, class Member>
constexpr auto jsonCustomField(std::string_view key, Member Record::*member, JSONField::Rule rule = JSONField::Standard)
{
    return JSONFieldOf<Record, Member, Codec> { key, member, rule };
}

template<class T>
concept JSONRecordType = requires
{
    T::codingFields();
};

// The two halves of a record's coding, for hand-written coders that add to them.
template<JSONRecordType T>
JSON encodeFields(const T& record, const Encoding& e)
{
    JSON object = JSON::object();
    std::apply([&](const auto&... field) { (field.encodeInto(record, object, e), ...); }, T::codingFields());
    return object;
}

template<JSONRecordType T>
void decodeFields(T& record, const Decoding& d)
{
    d.expectObject();
    std::apply([&](const auto&... field) { (field.decodeInto(record, d), ...); }, T::codingFields());
}

// For records that travel one way only: specialise JSONCodec<T> from one of these, so that
// the other direction does not exist.
template<JSONRecordType T>
struct JSONEncodeOnlyRecord {
    static JSON encode(const T& record, const Encoding& e) { return encodeFields(record, e); }
};

template<JSONRecordType T>
struct JSONDecodeOnlyRecord {
    static T decode(const Decoding& d)
    {
        if (d.isNull())
            d.throwTypeMismatch(codingTypeName<T>());
        T record {};
        decodeFields(record, d);
        return record;
    }
};

template<JSONRecordType T>
struct JSONCodec<T> : JSONEncodeOnlyRecord<T>, JSONDecodeOnlyRecord<T> { };

} // namespace vorlix
