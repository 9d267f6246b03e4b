/*
 * Translates a settings dictionary to JSON text and back. On the way out, encode picks a form by
 * the value's kind and recurses into arrays and dictionaries. On the way in, the text is parsed
 * under a depth limit, and decode rebuilds the values, trying decodeTagged on an object before
 * reading it as a plain dictionary. Entries that cannot be read are dropped one by one, so the
 * others survive. No state is kept between calls.
 */
#include "Base/Settings/UserDefaultsCoding.h"

#include "Base/JSON/JSONCodec.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace vorlix {

namespace {

using Json = nlohmann::json;

// These keys are part of the file format. After a change here, values in existing files would no
// longer be recognised and would read back as dictionaries.
constexpr const char* dataTag = "$data";
constexpr const char* dateTag = "$date";
constexpr const char* urlTag = "$url";
constexpr const char* doubleTag = "$double";
constexpr const char* dictionaryTag = "$dictionary";

// Declared ahead because encode and encodeDictionary call each other.
Json encode(const UserDefaults::Value& value);

Json encodeDictionary(const UserDefaults::Dictionary& dictionary)
{
    Json object = Json::object();
    for (const auto& [key, value] : dictionary)
        object[key] = encode(value);
    return object;
}

// JSON has no NaN or infinity, and the library would write them as null, which decode skips, so
// the value would be lost. A finite double stays a number: 2.0 is written as "2.0" and so does not
// come back as an integer.
Json encodeDouble(double value)
{
    if (std::isnan(value))
        return Json { { doubleTag, "nan" } };
    if (std::isinf(value))
        return Json { { doubleTag, value > 0 ? "inf" : "-inf" } };
    return value;
}

Json encode(const UserDefaults::Value& value)
{
    using Kind = UserDefaults::Value::Kind;
    switch (value.kind()) {
    case Kind::Bool: return *value.ifBool();
    case Kind::Integer: return *value.ifInteger();
    case Kind::Double: return encodeDouble(*value.ifDouble());
    case Kind::String: return *value.ifString();
    case Kind::Data: return Json { { dataTag, base64Encode(*value.ifData()) } };
    // The seconds may be non-finite too, which nests the tags: {"$date": {"$double": "inf"}}.
    // decodeDouble accepts both forms.
    case Kind::Date: return Json { { dateTag, encodeDouble(value.ifDate()->secondsSinceReferenceDate) } };
    case Kind::URL: return Json { { urlTag, value.ifURL()->toString(QUrl::FullyEncoded).toStdString() } };
    case Kind::Array: {
        Json array = Json::array();
        for (const auto& element : *value.ifArray())
            array.push_back(encode(element));
        return array;
    }
    // The wrapper protects a dictionary whose own key looks like a tag: {"$dictionary": {"$data":
    // "x"}} reads back as a dictionary, because decodeDictionary does not look for a tag on the
    // object it is given.
    case Kind::Dictionary: return Json { { dictionaryTag, encodeDictionary(*value.ifDictionary()) } };
    }
    return nullptr;
}

std::optional<UserDefaults::Value> decode(const Json& json);

UserDefaults::Dictionary decodeDictionary(const Json& object)
{
    UserDefaults::Dictionary dictionary;
    for (const auto& [key, element] : object.items()) {
        if (auto value = decode(element))
            dictionary.emplace(key, std::move(*value));
    }
    return dictionary;
}

std::optional<double> decodeDouble(const Json& json)
{
    if (json.is_number())
        return json.get<double>();
    // The order matters: indexing a const object with a missing key is undefined, so contains()
    // has to come first.
    if (!json.is_object() || json.size() != 1 || !json.contains(doubleTag) || !json[doubleTag].is_string())
        return std::nullopt;
    const auto text = json[doubleTag].get<std::string>();
    if (text == "nan")
        return std::numeric_limits<double>::quiet_NaN();
    if (text == "inf")
        return std::numeric_limits<double>::infinity();
    if (text == "-inf")
        return -std::numeric_limits<double>::infinity();
    return std::nullopt;
}

// Absent means either no tag or a payload that does not fit it. decode then takes the object as a
// plain dictionary, so {"$data": 5} becomes a dictionary with the integer 5 under "$data".
std::optional<UserDefaults::Value> decodeTagged(const Json& object)
{
    if (object.size() != 1)
        return std::nullopt;
    const std::string& tag = object.begin().key();
    const Json& payload = object.begin().value();
    if (tag == dataTag && payload.is_string()) {
        if (auto bytes = base64Decode(payload.get<std::string>()))
            return UserDefaults::Value(std::move(*bytes));
    } else if (tag == dateTag) {
        if (auto seconds = decodeDouble(payload))
            return UserDefaults::Value(Date { *seconds });
    } else if (tag == urlTag && payload.is_string()) {
        return UserDefaults::Value(QUrl(QString::fromStdString(payload.get<std::string>()), QUrl::StrictMode));
    } else if (tag == doubleTag) {
        // The whole object is passed, not the payload, since decodeDouble checks the tag itself.
        if (auto number = decodeDouble(object))
            return UserDefaults::Value(*number);
    } else if (tag == dictionaryTag && payload.is_object()) {
        return UserDefaults::Value(decodeDictionary(payload));
    }
    return std::nullopt;
}

std::optional<UserDefaults::Value> decode(const Json& json)
{
    switch (json.type()) {
    case Json::value_t::boolean: return UserDefaults::Value(json.get<bool>());
    case Json::value_t::number_integer: return UserDefaults::Value(json.get<std::int64_t>());
    // The parser reports non-negative integers as unsigned, so a plain 5 arrives here. A number
    // above the signed range, such as 9223372036854775808, becomes a double.
    case Json::value_t::number_unsigned: {
        const auto number = json.get<std::uint64_t>();
        if (number <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return UserDefaults::Value(static_cast<std::int64_t>(number));
        return UserDefaults::Value(static_cast<double>(number));
    }
    case Json::value_t::number_float: return UserDefaults::Value(json.get<double>());
    case Json::value_t::string: return UserDefaults::Value(json.get<std::string>());
    case Json::value_t::array: {
        UserDefaults::Array array;
        // A skipped element leaves no gap: [1, null, 2] reads as [1, 2].
        for (const auto& element : json) {
            if (auto value = decode(element))
                array.push_back(std::move(*value));
        }
        return UserDefaults::Value(std::move(array));
    }
    case Json::value_t::object:
        if (auto tagged = decodeTagged(json))
            return tagged;
        return UserDefaults::Value(decodeDictionary(json));
    default: return std::nullopt;
    }
}

} // namespace

std::string UserDefaultsCoding::encodeFile(const UserDefaults::Dictionary& values)
{
    // Text is UTF-8 throughout; should a malformed sequence slip in, it is replaced rather than
    // costing the whole suite its save.
    return encodeDictionary(values).dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::optional<UserDefaults::Dictionary> UserDefaultsCoding::decodeFile(std::string_view text)
{
    // The file is read at every start, and decoding recurses: a file nested deeper than any
    // setting would be must be refused before it can exhaust the stack, or no start survives.
    struct TooDeep { };
    // Throwing ends the parse at once; returning false would only discard the element and read on.
    const auto limitDepth = [](int depth, Json::parse_event_t event, Json&) {
        if (depth > JSONDecoder::maximumDepth && (event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start))
            throw TooDeep {};
        return true;
    };
    Json json;
    try {
        json = Json::parse(text, limitDepth, false);
    } catch (const TooDeep&) {
        return std::nullopt;
    }
    // With exceptions turned off in parse, a syntax error shows up as a discarded value.
    if (json.is_discarded() || !json.is_object())
        return std::nullopt;
    return decodeDictionary(json);
}

} // namespace vorlix
