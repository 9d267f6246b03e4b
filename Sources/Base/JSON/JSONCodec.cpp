/*
 * Walks a parsed JSON tree and converts between its values and the built-in types. A Decoding
 * points at one value of the tree; the codecs check that value's kind, read it, and report
 * failures through the throw methods, which add the path from the top. Child positions keep
 * pointers and key views into the tree, so the tree has to stay alive and unchanged while they are
 * used. In the other direction a codec gives either a tree or text written straight to a stream,
 * and the two must agree.
 */
#include "Base/JSON/JSONCodec.h"

#include "Base/JSON/JSONParser.h"
#include "Base/Text/SharedText.h"

#include <cxxabi.h>

#include <cstdlib>

namespace vorlix {

// ---- Decoding --------------------------------------------------------------------------------

CodingPath Decoding::codingPath() const
{
    if (m_isTop)
        return {};
    CodingPath path;
    // The steps hold only views of the keys, so each key is copied here; the path in a thrown
    // error can then outlive the document.
    const auto add
        = [&](const Step& step) { path.push_back(step.isIndex ? CodingKey::index(step.index) : CodingKey::key(std::string(step.key))); };
    // The links run from this value up to the top, so the path is collected backwards and reversed
    // at the end: for the id of items[2] it gathers id, 2, items and returns items, 2, id.
    add(m_step);
    for (const Step* step = m_step.parent.get(); step; step = step->parent.get())
        add(*step);
    return CodingPath(path.rbegin(), path.rend());
}

// Needs an object, as get_ptr gives null for any other kind; both callers run expectObject first.
// The search goes round the members once from m_searchFrom. With members id, name, role, finding
// id sets it to 1, so name is then found at the first comparison. A missing key costs a full round
// and leaves the position as it was. Const lookups change m_searchFrom, so one Decoding must not
// be used from two threads at once.
const std::pair<const std::string, JSON>* Decoding::findMember(std::string_view key) const
{
    // Objects hold each key once: parsing keeps the last of duplicates.
    const JSON::object_t& object = *m_value->get_ptr<const JSON::object_t*>();
    const auto* members = object.data(); // the map's operator[] takes keys, not positions
    const std::size_t count = object.size();
    // After the last member was found the position equals count, and the search starts again at 0.
    std::size_t i = m_searchFrom < count ? m_searchFrom : 0;
    for (std::size_t tried = 0; tried < count; ++tried) {
        if (members[i].first == key) {
            m_searchFrom = i + 1;
            return &members[i];
        }
        if (++i == count)
            i = 0;
    }
    return nullptr;
}

std::optional<Decoding> Decoding::nestedIfPresent(std::string_view key) const
{
    expectObject();
    const auto* member = findMember(key);
    if (!member || member->second.is_null())
        return std::nullopt;
    // The step views the document's own key rather than the argument, which may be a temporary
    // that is gone before an error needs the path.
    return Decoding(member->second, *m_decoder, sharedStep(), Step::member(member->first));
}

Decoding Decoding::nested(std::string_view key) const
{
    expectObject();
    const auto* member = findMember(key);
    // Unlike nestedIfPresent, a null member is passed on, and the codec decides: std::optional
    // reads it as absent, std::string fails with valueNotFound.
    if (!member)
        throwKeyNotFound(key);
    return Decoding(member->second, *m_decoder, sharedStep(), Step::member(member->first));
}

Decoding Decoding::element(std::size_t index) const
{
    expectArray();
    // The bound is checked here because nlohmann's const operator[] does not check it. The error's
    // path is that of the array, without the index.
    if (index >= m_value->size()) {
        throw DecodingError::valueNotFound("Any", { codingPath(), "Unkeyed container is at end." });
    }
    return Decoding((*m_value)[index], *m_decoder, sharedStep(), Step::at(index));
}

void Decoding::expectObject(std::string_view type) const
{
    if (!m_value->is_object())
        throwTypeMismatch(type);
}

void Decoding::expectArray(std::string_view type) const
{
    if (!m_value->is_array())
        throwTypeMismatch(type);
}

void Decoding::expectString() const
{
    if (!m_value->is_string())
        throwTypeMismatch("String");
}

void Decoding::throwTypeMismatch(std::string_view type) const
{
    // The path is put together only when an error is thrown; a successful decode pays just for the
    // links between steps.
    if (m_value->is_null()) {
        throw DecodingError::valueNotFound(
            std::string(type), { codingPath(), "Expected " + std::string(type) + " value but found null instead." });
    }
    throw DecodingError::typeMismatch(std::string(type),
        { codingPath(),
            "Expected to decode " + std::string(type) + " but found " + std::string(jsonKindDescription(*m_value)) + " instead." });
}

void Decoding::throwDataCorrupted(std::string debugDescription) const
{
    throw DecodingError::dataCorrupted({ codingPath(), std::move(debugDescription) });
}

void Decoding::throwKeyNotFound(std::string_view key) const
{
    throw DecodingError::keyNotFound(
        CodingKey::key(std::string(key)), { codingPath(), "No value associated with key \"" + std::string(key) + "\"." });
}

std::string_view jsonKindDescription(const JSON& value)
{
    switch (value.type()) {
    case JSON::value_t::null:
    case JSON::value_t::discarded: return "null";
    case JSON::value_t::boolean: return "bool";
    case JSON::value_t::number_integer:
    case JSON::value_t::number_unsigned:
    case JSON::value_t::number_float: return "number";
    case JSON::value_t::string: return "a string";
    case JSON::value_t::array: return "an array";
    case JSON::value_t::object: return "a dictionary";
    case JSON::value_t::binary: break;
    }
    return "binary data";
}

namespace detail {

std::string demangledTypeName(const char* mangled)
{
    int status = 0;
    // __cxa_demangle returns memory from malloc, which is why it is released with free, after the
    // text has been copied. If it fails, the mangled name is used instead.
    char* raw = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string name = (status == 0 && raw) ? raw : mangled;
    std::free(raw);
    // Keep the last component outside any template arguments: "vorlix::Message::Role" → "Role".
    int depth = 0;
    std::size_t start = 0;
    // Only a "::" outside angle brackets moves the start, so "a::Box<b::Item>" gives
    // "Box<b::Item>" and not "Item>".
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (c == '<')
            ++depth;
        else if (c == '>')
            --depth;
        else if (depth == 0 && c == ':' && i + 1 < name.size() && name[i + 1] == ':')
            start = i + 2;
    }
    return name.substr(start);
}

// Reading 300 as UInt8 fails with "Parsed JSON number <300> does not fit in UInt8.".
void throwNumberDoesNotFit(const Decoding& d, std::string_view type)
{
    d.throwDataCorrupted("Parsed JSON number <" + d.json().dump() + "> does not fit in " + std::string(type) + ".");
}

// The casts in these three functions fix which of nlohmann's number kinds the tree holds, whatever
// the value: 5 made here is signed, and 5.0 from jsonNumber stays floating point.
JSON jsonInteger(std::int64_t value)
{
    return JSON(static_cast<JSON::number_integer_t>(value));
}

JSON jsonUnsignedInteger(std::uint64_t value)
{
    return JSON(static_cast<JSON::number_unsigned_t>(value));
}

JSON jsonNumber(double value)
{
    return JSON(static_cast<JSON::number_float_t>(value));
}

// Integer fields take integer tokens only: 1.0, 1e2 and "1" are another type of value.
std::int64_t decodeInteger(const Decoding& d, std::int64_t minimum, std::int64_t maximum, std::string_view type)
{
    const JSON& j = d.json();
    // This test must come first, because is_number_integer is true for unsigned values too, and
    // 18446744073709551615 read as signed would come out as -1. Only the maximum matters here, as
    // the integer codecs pass a minimum of zero or less: for Int8, 200 fails against 127.
    if (j.is_number_unsigned()) {
        const auto n = *j.get_ptr<const JSON::number_unsigned_t*>();
        if (n > static_cast<std::uint64_t>(maximum))
            throwNumberDoesNotFit(d, type);
        return static_cast<std::int64_t>(n);
    }
    if (j.is_number_integer()) {
        const auto n = *j.get_ptr<const JSON::number_integer_t*>();
        if (n < minimum || n > maximum)
            throwNumberDoesNotFit(d, type);
        return n;
    }
    d.throwTypeMismatch(type);
}

std::uint64_t decodeUnsignedInteger(const Decoding& d, std::uint64_t maximum, std::string_view type)
{
    const JSON& j = d.json();
    if (j.is_number_unsigned()) {
        const auto n = *j.get_ptr<const JSON::number_unsigned_t*>();
        if (n > maximum)
            throwNumberDoesNotFit(d, type);
        return n;
    }
    if (j.is_number_integer()) {
        // A tree made in code can hold a positive number as signed; it must fit as well.
        const auto n = *j.get_ptr<const JSON::number_integer_t*>();
        // The sign is tested before the cast, which would turn -1 into 18446744073709551615 and
        // let it pass as a UInt.
        if (n < 0 || static_cast<std::uint64_t>(n) > maximum)
            throwNumberDoesNotFit(d, type);
        return static_cast<std::uint64_t>(n);
    }
    d.throwTypeMismatch(type);
}

// Integer tokens are accepted too, so 3 reads as 3.0. Integers beyond 2^53 may be rounded:
// 9007199254740993 becomes 9007199254740992. A narrower range is checked by the calling codec.
double decodeNumber(const Decoding& d, std::string_view type)
{
    if (!d.json().is_number())
        d.throwTypeMismatch(type);
    return d.json().get<double>();
}

} // namespace detail

// ---- Built-in values -------------------------------------------------------------------------

JSON JSONCodec<bool>::encode(bool value, const Encoding&)
{
    return JSON(value);
}

bool JSONCodec<bool>::decode(const Decoding& d)
{
    if (!d.json().is_boolean())
        d.throwTypeMismatch(typeName);
    // get_ptr returns null for another kind, so the dereference relies on the check above.
    return *d.json().get_ptr<const JSON::boolean_t*>();
}

JSON JSONCodec<std::string>::encode(const std::string& value, const Encoding&)
{
    return JSON(value);
}

std::string JSONCodec<std::string>::decode(const Decoding& d)
{
    d.expectString();
    return *d.json().get_ptr<const JSON::string_t*>();
}

// ---- Dates -----------------------------------------------------------------------------------

DateEncodingStrategy DateEncodingStrategy::secondsSinceReferenceDate()
{
    // The two functions are the tree form and the text form of one strategy; a change to one has
    // to be made in the other, or encode and encodeToJSON would disagree.
    return { [](Date date, const Encoding&) { return JSON(date.secondsSinceReferenceDate); },
        [](Date date, const Encoding&, JSONStreamWriter& out) { out.number(date.secondsSinceReferenceDate); } };
}

DateEncodingStrategy DateEncodingStrategy::iso8601(Date::FractionalSeconds fraction)
{
    return { [fraction](Date date, const Encoding&) { return JSON(date.iso8601(fraction)); },
        [fraction](Date date, const Encoding&, JSONStreamWriter& out) { out.string(date.iso8601(fraction)); } };
}

// The function must not encode the same Date through the Encoding it is given, as that leads back
// to this strategy without end. It may encode another type, such as a number or a string.
DateEncodingStrategy DateEncodingStrategy::custom(std::function<JSON(Date, const Encoding&)> encode)
{
    return { std::move(encode) };
}

DateDecodingStrategy DateDecodingStrategy::secondsSinceReferenceDate()
{
    return { [](const Decoding& d) { return Date { d.decode<double>() }; } };
}

DateDecodingStrategy DateDecodingStrategy::iso8601(Date::FractionalSeconds fraction)
{
    return { [fraction](const Decoding& d) {
        const auto date = Date::parseISO8601(d.decode<std::string>(), fraction);
        // Only text that does not parse gets here. A number in place of the text has already
        // failed in decode<std::string> as a typeMismatch for String.
        if (!date)
            d.throwDataCorrupted("Expected date string to be ISO8601-formatted.");
        return *date;
    } };
}

DateDecodingStrategy DateDecodingStrategy::iso8601WithOrWithoutFraction()
{
    return { [](const Decoding& d) {
        const std::string text = d.decode<std::string>();
        if (auto date = Date::parseISO8601(text, Date::FractionalSeconds::With))
            return *date;
        if (auto date = Date::parseISO8601(text, Date::FractionalSeconds::Without))
            return *date;
        d.throwDataCorrupted("Date parsing failed: " + text);
    } };
}

DateDecodingStrategy DateDecodingStrategy::custom(std::function<Date(const Decoding&)> decode)
{
    return { std::move(decode) };
}

JSON JSONCodec<Date>::encode(Date value, const Encoding& e)
{
    return e.encoder().dateEncodingStrategy.encode(value, e);
}

void JSONCodec<Date>::write(Date value, const Encoding& e, JSONStreamWriter& out)
{
    const DateEncodingStrategy& strategy = e.encoder().dateEncodingStrategy;
    // Calling an empty std::function throws std::bad_function_call, so a strategy without a text
    // form has its tree written instead.
    if (strategy.write)
        strategy.write(value, e, out);
    else
        out.value(strategy.encode(value, e));
}

Date JSONCodec<Date>::decode(const Decoding& d)
{
    // Null is refused before the strategy runs, so the error names Date; the built-in strategies
    // would otherwise report Double or String. A custom strategy therefore never receives null
    // through this codec.
    if (d.isNull())
        d.throwTypeMismatch(typeName);
    return d.decoder().dateDecodingStrategy.decode(d);
}

// ---- Bytes, identifiers, URLs ----------------------------------------------------------------

JSON JSONCodec<Data>::encode(const Data& value, const Encoding&)
{
    return base64Encode(value);
}

void JSONCodec<Data>::write(const Data& value, const Encoding&, JSONStreamWriter& out)
{
    out.string(base64Encode(value));
}

Data JSONCodec<Data>::decode(const Decoding& d)
{
    auto bytes = base64Decode(d.decode<std::string>());
    if (!bytes)
        d.throwDataCorrupted("Encountered Data is not valid Base64.");
    // Dereferencing the optional gives an lvalue, so without the move the bytes would be copied.
    return std::move(*bytes);
}

JSON JSONCodec<SharedText>::encode(const SharedText& value, const Encoding&)
{
    return std::string(value.view());
}

void JSONCodec<SharedText>::write(const SharedText& value, const Encoding&, JSONStreamWriter& out)
{
    out.string(value.view());
}

SharedText JSONCodec<SharedText>::decode(const Decoding& d)
{
    return SharedText(d.decode<std::string>());
}

JSON JSONCodec<UUID>::encode(const UUID& value, const Encoding&)
{
    return value.uuidString();
}

void JSONCodec<UUID>::write(const UUID& value, const Encoding&, JSONStreamWriter& out)
{
    out.string(value.uuidString());
}

UUID JSONCodec<UUID>::decode(const Decoding& d)
{
    const std::string text = d.decode<std::string>();
    const auto id = UUID::fromString(text);
    if (!id)
        d.throwDataCorrupted("Attempted to decode UUID from invalid UUID string.");
    return *id;
}

JSON JSONCodec<QUrl>::encode(const QUrl& value, const Encoding&)
{
    return value.toEncoded().toStdString();
}

void JSONCodec<QUrl>::write(const QUrl& value, const Encoding&, JSONStreamWriter& out)
{
    // The view passed on points into this array, so the array needs a name that keeps it alive
    // until the text is written.
    const QByteArray text = value.toEncoded();
    out.string(std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
}

QUrl JSONCodec<QUrl>::decode(const Decoding& d)
{
    const std::string text = d.decode<std::string>();
    // Strict mode refuses malformed text that Qt's default tolerant mode would try to repair. A
    // valid QUrl need not have a scheme, so a relative reference such as "a/b" is accepted.
    const QUrl url = QUrl::fromEncoded(QByteArray::fromStdString(text), QUrl::StrictMode);
    if (text.empty() || !url.isValid())
        d.throwDataCorrupted("Invalid URL string.");
    return url;
}

// ---- Parsing ---------------------------------------------------------------------------------

JSON JSONDecoder::parse(std::string_view text)
{
    // Both decode overloads, for text and for bytes, come through here and so get the depth limit.
    // decodeFromJSON takes a finished tree and does not apply it.
    return parseJSONText<JSON>(text, maximumDepth);
}

} // namespace vorlix
