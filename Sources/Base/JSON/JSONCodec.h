#pragma once

// The coding layer every record goes through. A type is codable when JSONCodec<T> has
//     static JSON encode(const T&, const Encoding&);
//     static T decode(const Decoding&);
// and, optionally, the same encoding written straight to text:
//     static void write(const T&, const Encoding&, JSONStreamWriter&);
// which JSONEncoder::encode uses where a codec has it (its output must be what writing the
// tree from encode gives); a codec without it has its tree written.
// Built in: bool, integers, floating point, std::string, SharedText, Date, Data, UUID, QUrl, JSON,
// std::optional, std::vector, std::map<std::string, T>, and maps keyed by anything else as an
// array alternating key and value. Records list their fields once
// (JSONRecord.h), enums their raw texts (JSONRawText.h), unions their cases (JSONUnion.h);
// anything else specialises JSONCodec by hand.

#include "Base/Core/Data.h"
#include "Base/Core/Date.h"
#include "Base/Core/UUID.h"
#include "Base/JSON/CodingPath.h"
#include "Base/JSON/DecodingError.h"
#include "Base/JSON/EncodingError.h"
#include "Base/JSON/JSONStreamWriter.h"
#include "Base/JSON/JSONWriter.h"

#include <QUrl>

#include <concepts>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace vorlix {

class Encoding;
class Decoding;
class SharedText;

template<class T>
struct JSONCodec;

// How points in time are written.
struct DateEncodingStrategy {
    std::function<JSON(Date, const Encoding&)> encode;
    // The same as text, when the strategy has a direct form (custom ones have not).
    std::function<void(Date, const Encoding&, JSONStreamWriter&)> write {};

    // A number of seconds since 2001-01-01 00:00:00 UTC (the platform's default).
    static DateEncodingStrategy secondsSinceReferenceDate();
    // "2024-05-01T12:00:00Z", or with ".123" when asked for.
    static DateEncodingStrategy iso8601(Date::FractionalSeconds fraction = Date::FractionalSeconds::Without);
    static DateEncodingStrategy custom(std::function<JSON(Date, const Encoding&)> encode);
};

// How points in time are read.
struct DateDecodingStrategy {
    std::function<Date(const Decoding&)> decode;

    // A JSON number of seconds since 2001-01-01 00:00:00 UTC (the platform's default).
    static DateDecodingStrategy secondsSinceReferenceDate();
    // ISO 8601 text with the given fraction rule and "Z", "+HH:MM" or "+HHMM"; other text fails
    // with "Expected date string to be ISO8601-formatted.".
    static DateDecodingStrategy iso8601(Date::FractionalSeconds fraction = Date::FractionalSeconds::Without);
    // ISO 8601 text read with fractional seconds first and without them second; other text
    // fails with "Date parsing failed: " and the text.
    static DateDecodingStrategy iso8601WithOrWithoutFraction();
    static DateDecodingStrategy custom(std::function<Date(const Decoding&)> decode);
};

// Turns values into JSON with the platform encoder's options. Made anew or shared freely.
class JSONEncoder {
public:
    JSONOutputFormatting outputFormatting = JSONOutputFormatting::none;
    DateEncodingStrategy dateEncodingStrategy = DateEncodingStrategy::secondsSinceReferenceDate();

    // UTF-8 JSON text laid out by outputFormatting, written without building a tree.
    template<class T>
    std::string encode(const T& value) const;
    // The value written into `out`, laid out by out's formatting, so that a document can be
    // assembled from several values.
    template<class T>
    void encode(const T& value, JSONStreamWriter& out) const;
    // The value tree, members in declared order.
    template<class T>
    JSON encodeToJSON(const T& value) const;
};

// Reads values from JSON. Throws DecodingError.
class JSONDecoder {
public:
    // Nesting deeper than this is refused rather than risking the stack.
    static constexpr int maximumDepth = 512;

    DateDecodingStrategy dateDecodingStrategy = DateDecodingStrategy::secondsSinceReferenceDate();

    template<class T>
    T decode(std::string_view text) const;
    template<class T>
    T decode(const Data& bytes) const;
    template<class T>
    T decodeFromJSON(const JSON& value) const;

    // Text that is not JSON (or nests too deeply) fails with dataCorrupted
    // "The given data was not valid JSON.".
    static JSON parse(std::string_view text);
};

// The encoder's side of one value.
class Encoding {
public:
    explicit Encoding(const JSONEncoder& encoder) : m_encoder(&encoder) { }

    const JSONEncoder& encoder() const { return *m_encoder; }

    template<class T>
    JSON encode(const T& value) const
    {
        return JSONCodec<T>::encode(value, *this);
    }

private:
    const JSONEncoder* m_encoder;
};

// The decoder positioned on one value of the document, knowing how it got there.
// The document must outlive every Decoding made from it.
class Decoding {
public:
    Decoding(const JSON& value, const JSONDecoder& decoder) : m_value(&value), m_decoder(&decoder) { }

    const JSON& json() const { return *m_value; }
    const JSONDecoder& decoder() const { return *m_decoder; }
    CodingPath codingPath() const;
    bool isNull() const { return m_value->is_null(); }

    // This value as T.
    template<class T, class Codec = JSONCodec<T>>
    T decode() const
    {
        return Codec::decode(*this);
    }

    // Keyed access on an object. Each first checks that this value is an object.
    // Required: a missing key fails with keyNotFound; null fails inside T's coder (valueNotFound
    // for every built-in type except JSON and std::optional).
    template<class T, class Codec = JSONCodec<T>>
    T decode(std::string_view key) const
    {
        return Codec::decode(nested(key));
    }
    // Missing or null reads as absent; any other value must be a T.
    template<class T, class Codec = JSONCodec<T>>
    std::optional<T> decodeIfPresent(std::string_view key) const
    {
        const std::optional<Decoding> child = nestedIfPresent(key);
        if (!child)
            return std::nullopt;
        return Codec::decode(*child);
    }
    // Present and not null.
    bool contains(std::string_view key) const { return nestedIfPresent(key).has_value(); }
    Decoding nested(std::string_view key) const;
    // Nothing for a missing key or null.
    std::optional<Decoding> nestedIfPresent(std::string_view key) const;

    // Positional access on an array.
    Decoding element(std::size_t index) const;

    // Every member of an object in document order, as (key, Decoding).
    template<class Function>
    void forEachMember(Function&& function) const
    {
        expectObject();
        const std::shared_ptr<const Step> parent = sharedStep();
        for (const auto& [key, value] : *m_value->get_ptr<const JSON::object_t*>())
            function(key, Decoding(value, *m_decoder, parent, Step::member(key)));
    }

    // Shape checks with the platform's texts; `type` names what was expected.
    void expectObject(std::string_view type = "Dictionary<String, Any>") const;
    void expectArray(std::string_view type = "Array<Any>") const;
    void expectString() const;

    // null fails with valueNotFound, any other value with typeMismatch.
    [[noreturn]] void throwTypeMismatch(std::string_view type) const;
    [[noreturn]] void throwDataCorrupted(std::string debugDescription) const;
    [[noreturn]] void throwKeyNotFound(std::string_view key) const;

private:
    // One link of the way here from the top, kept for the coding path of errors.
    struct Step {
        std::shared_ptr<const Step> parent;
        std::string_view key; // points into the document's own key
        std::size_t index = 0;
        bool isIndex = false;

        static Step member(std::string_view name) { return Step { {}, name }; }
        static Step at(std::size_t position) { return Step { {}, {}, position, true }; }
    };

    Decoding(const JSON& value, const JSONDecoder& decoder, std::shared_ptr<const Step> parent, Step step)
        : m_value(&value)
        , m_decoder(&decoder)
        , m_step(std::move(step))
        , m_isTop(false)
    {
        m_step.parent = std::move(parent);
    }

    // This value's step, shared by its children. Made on first use: most values are leaves, and
    // an allocation for each would cost a record decode as much as the parse.
    std::shared_ptr<const Step> sharedStep() const
    {
        if (!m_sharedStep && !m_isTop)
            m_sharedStep = std::make_shared<const Step>(m_step);
        return m_sharedStep;
    }

    // The member named key, or null. Records read their fields mostly in the order they are
    // written, so the search starts after the last member found.
    const std::pair<const std::string, JSON>* findMember(std::string_view key) const;

    const JSON* m_value;
    const JSONDecoder* m_decoder;
    Step m_step;
    bool m_isTop = true;
    mutable std::shared_ptr<const Step> m_sharedStep;
    mutable std::size_t m_searchFrom = 0;
};

// "a string", "an array"…: how decoding errors name a JSON value's kind.
std::string_view jsonKindDescription(const JSON& value);

namespace detail {
std::string demangledTypeName(const char* mangled);
}

// The name decoding errors give a type: JSONCodec<T>::typeName when it has one, otherwise the
// type's own name without namespace or enclosing types.
template<class T>
std::string codingTypeName()
{
    if constexpr (requires { JSONCodec<T>::typeName; })
        return std::string(JSONCodec<T>::typeName);
    else
        return detail::demangledTypeName(typeid(T).name());
}

namespace detail {

// A value written through Codec: straight to text when it can, otherwise as its tree.
template<class Codec, class T>
void writeWith(const T& value, const Encoding& e, JSONStreamWriter& out)
{
    if constexpr (requires { Codec::write(value, e, out); })
        Codec::write(value, e, out);
    else
        out.value(Codec::encode(value, e));
}

} // namespace detail

// ---- Built-in codecs -------------------------------------------------------------------------

template<>
struct JSONCodec<bool> {
    static constexpr std::string_view typeName = "Bool";
    static JSON encode(bool value, const Encoding&);
    static void write(bool value, const Encoding&, JSONStreamWriter& out) { out.boolean(value); }
    static bool decode(const Decoding& d);
};

namespace detail {
[[noreturn]] void throwNumberDoesNotFit(const Decoding& d, std::string_view type);

// The numeric codecs' work for every width, compiled once: a JSON number made from nlohmann's
// own number types, and one read and checked against [minimum, maximum] (an integer) or any
// number (a double), failing in the codec's type name.
JSON jsonInteger(std::int64_t value);
JSON jsonUnsignedInteger(std::uint64_t value);
JSON jsonNumber(double value);
std::int64_t decodeInteger(const Decoding& d, std::int64_t minimum, std::int64_t maximum, std::string_view type);
std::uint64_t decodeUnsignedInteger(const Decoding& d, std::uint64_t maximum, std::string_view type);
double decodeNumber(const Decoding& d, std::string_view type);

template<class T>
constexpr std::string_view integerTypeName()
{
    if constexpr (std::is_signed_v<T>) {
        switch (sizeof(T)) {
        case 1: return "Int8";
        case 2: return "Int16";
        case 4: return "Int32";
        default: return "Int";
        }
    } else {
        switch (sizeof(T)) {
        case 1: return "UInt8";
        case 2: return "UInt16";
        case 4: return "UInt32";
        default: return "UInt";
        }
    }
}
} // namespace detail

// Integer fields take integer tokens only: 1.0, 1e2 and "1" are another type of value (a
// typeMismatch at the field's path); an integer outside T cannot be held (dataCorrupted).
template<class T>
requires(std::integral<T> && !std::same_as<T, bool>) struct JSONCodec<T> {
    static constexpr std::string_view typeName = detail::integerTypeName<T>();
    static JSON encode(T value, const Encoding&)
    {
        if constexpr (std::is_signed_v<T>)
            return detail::jsonInteger(value);
        else
            return detail::jsonUnsignedInteger(value);
    }
    static void write(T value, const Encoding&, JSONStreamWriter& out)
    {
        if constexpr (std::is_signed_v<T>)
            out.integer(value);
        else
            out.unsignedInteger(value);
    }
    static T decode(const Decoding& d)
    {
        if constexpr (std::is_signed_v<T>)
            return static_cast<T>(detail::decodeInteger(d, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), typeName));
        else
            return static_cast<T>(detail::decodeUnsignedInteger(d, std::numeric_limits<T>::max(), typeName));
    }
};

template<class T>
requires std::floating_point<T>
struct JSONCodec<T> {
    static constexpr std::string_view typeName = sizeof(T) == sizeof(float) ? "Float" : "Double";
    static JSON encode(T value, const Encoding&) { return detail::jsonNumber(static_cast<double>(value)); }
    static void write(T value, const Encoding&, JSONStreamWriter& out) { out.number(static_cast<double>(value)); }
    static T decode(const Decoding& d)
    {
        const double value = detail::decodeNumber(d, typeName);
        // A double beyond a narrower type's range has no value there (the conversion is undefined).
        if constexpr (std::numeric_limits<T>::max() < std::numeric_limits<double>::max()) {
            if (value > std::numeric_limits<T>::max() || value < std::numeric_limits<T>::lowest())
                detail::throwNumberDoesNotFit(d, typeName);
        }
        return static_cast<T>(value);
    }
};

template<>
struct JSONCodec<std::string> {
    static constexpr std::string_view typeName = "String";
    static JSON encode(const std::string& value, const Encoding&);
    static void write(const std::string& value, const Encoding&, JSONStreamWriter& out) { out.string(value); }
    static std::string decode(const Decoding& d);
};

// As std::string: shared storage is no part of the JSON form. Declared here for every coder,
// defined out of line so that this header need not include the type.
template<>
struct JSONCodec<SharedText> {
    static constexpr std::string_view typeName = "String";
    static JSON encode(const SharedText& value, const Encoding&);
    static void write(const SharedText& value, const Encoding&, JSONStreamWriter& out);
    static SharedText decode(const Decoding& d);
};

// Through the coder's date strategy.
template<>
struct JSONCodec<Date> {
    static constexpr std::string_view typeName = "Date";
    static JSON encode(Date value, const Encoding& e);
    static void write(Date value, const Encoding& e, JSONStreamWriter& out);
    static Date decode(const Decoding& d);
};

// Strict padded standard Base64 text.
template<>
struct JSONCodec<Data> {
    static constexpr std::string_view typeName = "Data";
    static JSON encode(const Data& value, const Encoding&);
    static void write(const Data& value, const Encoding&, JSONStreamWriter& out);
    static Data decode(const Decoding& d);
};

// The upper-case 8-4-4-4-12 text; either case is read.
template<>
struct JSONCodec<UUID> {
    static constexpr std::string_view typeName = "UUID";
    static JSON encode(const UUID& value, const Encoding&);
    static void write(const UUID& value, const Encoding&, JSONStreamWriter& out);
    static UUID decode(const Decoding& d);
};

// The URL's encoded text; text that is not a valid URL fails with "Invalid URL string.".
template<>
struct JSONCodec<QUrl> {
    static constexpr std::string_view typeName = "URL";
    static JSON encode(const QUrl& value, const Encoding&);
    static void write(const QUrl& value, const Encoding&, JSONStreamWriter& out);
    static QUrl decode(const Decoding& d);
};

// Free JSON: taken as it is, null included.
template<>
struct JSONCodec<JSON> {
    static constexpr std::string_view typeName = "JSON";
    static JSON encode(const JSON& value, const Encoding&) { return value; }
    static void write(const JSON& value, const Encoding&, JSONStreamWriter& out) { out.value(value); }
    static JSON decode(const Decoding& d) { return d.json(); }
};

// As a value on its own (an element, say), absent is null. As a record field, absent is left out.
template<class T>
struct JSONCodec<std::optional<T>> {
    static JSON encode(const std::optional<T>& value, const Encoding& e) { return value ? JSONCodec<T>::encode(*value, e) : JSON(nullptr); }
    static void write(const std::optional<T>& value, const Encoding& e, JSONStreamWriter& out)
    {
        if (value)
            detail::writeWith<JSONCodec<T>>(*value, e, out);
        else
            out.null();
    }
    static std::optional<T> decode(const Decoding& d)
    {
        if (d.isNull())
            return std::nullopt;
        return JSONCodec<T>::decode(d);
    }
};

template<class T>
struct JSONCodec<std::vector<T>> {
    static JSON encode(const std::vector<T>& values, const Encoding& e)
    {
        JSON array = JSON::array();
        for (const T& value : values)
            array.push_back(JSONCodec<T>::encode(value, e));
        return array;
    }
    static void write(const std::vector<T>& values, const Encoding& e, JSONStreamWriter& out)
    {
        out.beginArray();
        for (const T& value : values)
            detail::writeWith<JSONCodec<T>>(value, e, out);
        out.endArray();
    }
    static std::vector<T> decode(const Decoding& d)
    {
        d.expectArray();
        std::vector<T> values;
        values.reserve(d.json().size());
        for (std::size_t i = 0; i < d.json().size(); ++i)
            values.push_back(JSONCodec<T>::decode(d.element(i)));
        return values;
    }
};

template<class T>
struct JSONCodec<std::map<std::string, T>> {
    static JSON encode(const std::map<std::string, T>& values, const Encoding& e)
    {
        JSON object = JSON::object();
        // The keys are unique already: appending skips the ordered object's scan of every
        // member on each insert, which would make a large map quadratic.
        auto& members = *object.get_ptr<JSON::object_t*>();
        members.reserve(values.size());
        for (const auto& [key, value] : values)
            members.emplace_back(key, JSONCodec<T>::encode(value, e));
        return object;
    }
    // The map's order is the order of the keys' bytes already, sorted or not.
    static void write(const std::map<std::string, T>& values, const Encoding& e, JSONStreamWriter& out)
    {
        out.beginObject();
        for (const auto& [key, value] : values) {
            out.key(key);
            detail::writeWith<JSONCodec<T>>(value, e, out);
        }
        out.endObject();
    }
    static std::map<std::string, T> decode(const Decoding& d)
    {
        std::map<std::string, T> values;
        d.forEachMember(
            [&](const std::string& key, const Decoding& member) { values.insert_or_assign(key, JSONCodec<T>::decode(member)); });
        return values;
    }
};

namespace detail {

// A map whose key is neither text nor a number has no object form: it is a flat array that
// alternates key and value. An odd length is refused; a key given twice keeps its later value.
template<class Map>
struct JSONKeyValueArrayCodec {
    using Key = typename Map::key_type;
    using Value = typename Map::mapped_type;

    static JSON encode(const Map& values, const Encoding& e)
    {
        JSON array = JSON::array();
        auto& elements = *array.get_ptr<JSON::array_t*>();
        elements.reserve(values.size() * 2);
        for (const auto& [key, value] : values) {
            elements.push_back(JSONCodec<Key>::encode(key, e));
            elements.push_back(JSONCodec<Value>::encode(value, e));
        }
        return array;
    }
    static void write(const Map& values, const Encoding& e, JSONStreamWriter& out)
    {
        out.beginArray();
        for (const auto& [key, value] : values) {
            writeWith<JSONCodec<Key>>(key, e, out);
            writeWith<JSONCodec<Value>>(value, e, out);
        }
        out.endArray();
    }
    static Map decode(const Decoding& d)
    {
        d.expectArray();
        const std::size_t count = d.json().size();
        if (count % 2 != 0)
            d.throwDataCorrupted("Expected collection of key-value pairs; encountered odd-length array instead.");
        Map values;
        for (std::size_t i = 0; i < count; i += 2) {
            Key key = JSONCodec<Key>::decode(d.element(i));
            values.insert_or_assign(std::move(key), JSONCodec<Value>::decode(d.element(i + 1)));
        }
        return values;
    }
};

template<class K>
concept KeyWithoutObjectForm = !std::same_as<K, std::string> && !std::integral<K>;

} // namespace detail

template<detail::KeyWithoutObjectForm K, class T, class Compare, class Allocator>
struct JSONCodec<std::map<K, T, Compare, Allocator>> : detail::JSONKeyValueArrayCodec<std::map<K, T, Compare, Allocator>> { };

template<detail::KeyWithoutObjectForm K, class T, class Hash, class Equal, class Allocator>
struct JSONCodec<std::unordered_map<K, T, Hash, Equal, Allocator>>
    : detail::JSONKeyValueArrayCodec<std::unordered_map<K, T, Hash, Equal, Allocator>> { };

// ---- Coders ----------------------------------------------------------------------------------

template<class T>
JSON JSONEncoder::encodeToJSON(const T& value) const
{
    return JSONCodec<T>::encode(value, Encoding(*this));
}

template<class T>
void JSONEncoder::encode(const T& value, JSONStreamWriter& out) const
{
    detail::writeWith<JSONCodec<T>>(value, Encoding(*this), out);
}

template<class T>
std::string JSONEncoder::encode(const T& value) const
{
    JSONStreamWriter out(outputFormatting);
    encode(value, out);
    return out.take();
}

template<class T>
T JSONDecoder::decodeFromJSON(const JSON& value) const
{
    return JSONCodec<T>::decode(Decoding(value, *this));
}

template<class T>
T JSONDecoder::decode(std::string_view text) const
{
    const JSON value = parse(text);
    return decodeFromJSON<T>(value);
}

template<class T>
T JSONDecoder::decode(const Data& bytes) const
{
    return decode<T>(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

} // namespace vorlix
