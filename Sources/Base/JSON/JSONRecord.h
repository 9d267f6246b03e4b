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

#include <algorithm>
#include <array>
#include <tuple>
#include <utility>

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

    // The same member written as text: what encodeInto puts into the object, in the same place.
    void writeInto(const Record& record, const Encoding& e, JSONStreamWriter& out) const
    {
        const Member& value = record.*member;
        if constexpr (Traits::isOptional) {
            if (!value) {
                if (rule == JSONField::WritesNull) {
                    out.key(key);
                    out.null();
                }
                return;
            }
            out.key(key);
            detail::writeWith<Codec>(*value, e, out);
        } else {
            out.key(key);
            detail::writeWith<Codec>(value, e, out);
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

namespace detail {

// The positions of T's fields ordered by key bytes (stable, as the tree writer sorts members).
template<JSONRecordType T>
const auto& fieldsInKeyOrder()
{
    static const auto order = [] {
        const auto fields = T::codingFields();
        constexpr std::size_t count = std::tuple_size_v<std::remove_const_t<decltype(fields)>>;
        std::array<std::string_view, count> keys {};
        std::apply([&](const auto&... field) {
            std::size_t i = 0;
            ((keys[i++] = field.key), ...);
        }, fields);
        std::array<std::size_t, count> positions {};
        for (std::size_t i = 0; i < count; ++i)
            positions[i] = i;
        std::stable_sort(positions.begin(), positions.end(), [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
        return positions;
    }();
    return order;
}

template<JSONRecordType T, class Fields, std::size_t... I>
void writeFieldsByKey(const T& record, const Fields& fields, const Encoding& e, JSONStreamWriter& out, std::index_sequence<I...>)
{
    using Writer = void (*)(const T&, const Fields&, const Encoding&, JSONStreamWriter&);
    static constexpr Writer writers[] = { [](const T& r, const Fields& f, const Encoding& en, JSONStreamWriter& o) {
        std::get<I>(f).writeInto(r, en, o);
    }... };
    for (const std::size_t position : fieldsInKeyOrder<T>())
        writers[position](record, fields, e, out);
}

} // namespace detail

// encodeFields written as text: the record's object in declared order, or by key when `out`
// sorts keys.
template<JSONRecordType T>
void writeFields(const T& record, const Encoding& e, JSONStreamWriter& out)
{
    const auto fields = T::codingFields();
    using Fields = std::remove_const_t<decltype(fields)>;
    out.beginObject();
    if constexpr (std::tuple_size_v<Fields> > 1) {
        if (out.sortsKeys()) {
            detail::writeFieldsByKey(record, fields, e, out, std::make_index_sequence<std::tuple_size_v<Fields>> {});
            out.endObject();
            return;
        }
    }
    std::apply([&](const auto&... field) { (field.writeInto(record, e, out), ...); }, fields);
    out.endObject();
}

template<JSONRecordType T>
void decodeFields(T& record, const Decoding& d)
{
    d.expectObject();
    std::apply([&](const auto&... field) { (field.decodeInto(record, d), ...); }, T::codingFields());
}

// For records that travel one way only: specialise JSONCodec<T> from one of these, so that
// the other direction does not exist. The members are defined out of the class, not inline,
// so that a record declared extern below is not even instantiated in the files that use it.
template<JSONRecordType T>
struct JSONEncodeOnlyRecord {
    static JSON encode(const T& record, const Encoding& e);
    static void write(const T& record, const Encoding& e, JSONStreamWriter& out);
};

template<JSONRecordType T>
struct JSONDecodeOnlyRecord {
    static T decode(const Decoding& d);
};

template<JSONRecordType T>
JSON JSONEncodeOnlyRecord<T>::encode(const T& record, const Encoding& e)
{
    return encodeFields(record, e);
}

template<JSONRecordType T>
void JSONEncodeOnlyRecord<T>::write(const T& record, const Encoding& e, JSONStreamWriter& out)
{
    writeFields(record, e, out);
}

template<JSONRecordType T>
T JSONDecodeOnlyRecord<T>::decode(const Decoding& d)
{
    if (d.isNull())
        d.throwTypeMismatch(codingTypeName<T>());
    T record {};
    decodeFields(record, d);
    return record;
}

template<JSONRecordType T>
struct JSONCodec<T> : JSONEncodeOnlyRecord<T>, JSONDecodeOnlyRecord<T> { };

// A record's coding compiled once, in the record's own .cpp, instead of in every file that
// encodes or decodes it (which, for a record with many nested fields, costs each of them
// seconds and hundreds of kilobytes). In the header, after the record and its JSONCodec, inside
// namespace vorlix:
//     VORLIX_JSON_RECORD_EXTERN(Project);
// and in the .cpp, inside namespace vorlix:
//     VORLIX_JSON_RECORD_INSTANTIATE(Project);
// A record that travels one way names its direction (VORLIX_JSON_DECODE_RECORD_EXTERN and
// VORLIX_JSON_DECODE_RECORD_INSTANTIATE, or the ENCODE pair). Files that use such a record call
// its coding out of line, in an optimising build too; inside it, the fields are inlined as before.
#define VORLIX_JSON_ENCODE_RECORD_EXTERN(T) extern template struct vorlix::JSONEncodeOnlyRecord<T>
#define VORLIX_JSON_DECODE_RECORD_EXTERN(T) extern template struct vorlix::JSONDecodeOnlyRecord<T>
#define VORLIX_JSON_RECORD_EXTERN(T)                                                                                       \
    VORLIX_JSON_ENCODE_RECORD_EXTERN(T);                                                                                   \
    VORLIX_JSON_DECODE_RECORD_EXTERN(T)
#define VORLIX_JSON_ENCODE_RECORD_INSTANTIATE(T) template struct vorlix::JSONEncodeOnlyRecord<T>
#define VORLIX_JSON_DECODE_RECORD_INSTANTIATE(T) template struct vorlix::JSONDecodeOnlyRecord<T>
#define VORLIX_JSON_RECORD_INSTANTIATE(T)                                                                                  \
    VORLIX_JSON_ENCODE_RECORD_INSTANTIATE(T);                                                                              \
    VORLIX_JSON_DECODE_RECORD_INSTANTIATE(T)

} // namespace vorlix
