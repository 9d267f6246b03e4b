/*
 * Reads property lists into JSON and turns XML ones into binary. Bytes that begin with the binary
 * magic are first converted to XML by libplist, so a single recursive reader over QXmlStreamReader
 * handles both forms. That reader is shared state: each helper leaves it on a known token, and the
 * loops over arrays and dictionaries depend on that. Failures leave as PropertyListError, and
 * those found while reading XML carry the line number.
 */
#include "Foundation/PropertyList/PropertyList.h"

#include <QXmlStreamReader>

#include <plist/plist.h>

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string_view>

namespace vorlix {

namespace {

// Property lists are written by us and kept shallow; this keeps a hostile file from
// exhausting the stack.
constexpr int maximumDepth = 128;

// Never returning is what lets readValue() end with a call to this and lets callers go on without
// checking a result.
[[noreturn]] void fail(const QXmlStreamReader& reader, const std::string& what)
{
    throw PropertyListError::malformed("Property list line " + std::to_string(reader.lineNumber()) + ": " + what);
}

// Reads the text of a leaf element; the reader is left on its end element.
std::string leafText(QXmlStreamReader& reader)
{
    // A child element inside a leaf is an error here, not text to be merged, so
    // <string>a<b/></string> is refused.
    const QString text = reader.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
    if (reader.hasError())
        fail(reader, reader.errorString().toStdString());
    return text.toStdString();
}

// Moves to the next start or end element, skipping whitespace and comments.
QXmlStreamReader::TokenType nextElement(QXmlStreamReader& reader)
{
    while (true) {
        const auto token = reader.readNext();
        switch (token) {
        case QXmlStreamReader::StartElement:
        case QXmlStreamReader::EndElement: return token;
        case QXmlStreamReader::Characters:
            if (!reader.isWhitespace())
                fail(reader, "unexpected text");
            break;
        // Invalid is how the reader reports broken XML, so syntax errors surface here with the
        // reader's own message.
        case QXmlStreamReader::Invalid: fail(reader, reader.errorString().toStdString());
        case QXmlStreamReader::EndDocument: fail(reader, "unexpected end of document");
        default: break;
        }
    }
}

// Expects the reader on the value's start element and leaves it on the matching end element, so
// the caller's next nextElement() sees a sibling or the parent's end.
JSON readValue(QXmlStreamReader& reader, int depth)
{
    // The root value has depth 0 and each array or dictionary adds one, so depth 128 is still read
    // and 129 fails before recursing further.
    if (depth > maximumDepth)
        fail(reader, "nested too deeply");
    const QStringView name = reader.name();
    if (name == u"string")
        return leafText(reader);
    if (name == u"true" || name == u"false") {
        const bool value = name == u"true";
        if (!leafText(reader).empty())
            fail(reader, "a Boolean holds no text");
        return value;
    }
    if (name == u"integer") {
        const std::string text = leafText(reader);
        std::int64_t value = 0;
        const char* first = text.data();
        // std::from_chars takes a minus sign but no plus, so a leading plus is stepped over: "+5"
        // reads as 5.
        if (!text.empty() && text[0] == '+')
            ++first;
        const auto [end, error] = std::from_chars(first, text.data() + text.size(), value);
        // The whole text must be consumed: "12a" stops at the "a" and "0x1F" at the "x", so both
        // fail, as do empty text and values outside 64 signed bits.
        if (error != std::errc() || end != text.data() + text.size() || first == end)
            fail(reader, "invalid integer \"" + text + "\"");
        return value;
    }
    if (name == u"real") {
        const std::string text = leafText(reader);
        bool ok = false;
        const double value = QString::fromStdString(text).toDouble(&ok);
        if (!ok)
            fail(reader, "invalid real \"" + text + "\"");
        return value;
    }
    if (name == u"date")
        return JSON { { "date", leafText(reader) } };
    if (name == u"data")
        return JSON { { "data", leafText(reader) } };
    if (name == u"array") {
        JSON array = JSON::array();
        // Each readValue() has consumed its own end element, so the first end element seen here is
        // the array's own.
        while (nextElement(reader) == QXmlStreamReader::StartElement)
            array.push_back(readValue(reader, depth + 1));
        return array;
    }
    if (name == u"dict") {
        JSON object = JSON::object();
        while (nextElement(reader) == QXmlStreamReader::StartElement) {
            if (reader.name() != u"key")
                fail(reader, "a dictionary entry must start with <key>");
            std::string key = leafText(reader);
            // An end element here closes the dictionary straight after a key.
            if (nextElement(reader) != QXmlStreamReader::StartElement)
                fail(reader, "the key \"" + key + "\" has no value");
            JSON value = readValue(reader, depth + 1);
            // The last of two equal keys wins, as when a dictionary is built from the file.
            object[key] = std::move(value);
        }
        return object;
    }
    fail(reader, "unknown element <" + name.toString().toStdString() + ">");
}

} // namespace

namespace {

enum class PropertyListForm { xml, binary };

// One form of a property list in the other, through libplist; none when the bytes are not a
// property list of the first form.
std::optional<Data> convertedPropertyList(const Data& bytes, PropertyListForm from)
{
    // libplist takes a 32-bit length, so a larger size would be cut short by the cast below.
    if (bytes.size() > std::numeric_limits<std::uint32_t>::max())
        return std::nullopt;
    const auto* text = reinterpret_cast<const char*>(bytes.data());
    const auto size = static_cast<std::uint32_t>(bytes.size());
    plist_t root = nullptr;
    if (from == PropertyListForm::binary)
        plist_from_bin(text, size, &root);
    else
        plist_from_xml(text, size, &root);
    // The parse result is judged by the root alone: it starts as null and stays so when nothing
    // could be parsed.
    if (!root)
        return std::nullopt;
    char* converted = nullptr;
    std::uint32_t length = 0;
    if (from == PropertyListForm::binary)
        plist_to_xml(root, &converted, &length);
    else
        plist_to_bin(root, &converted, &length);
    plist_free(root);
    // The bytes are copied out before libplist's buffer is freed. A null buffer counts as length
    // zero, which keeps the range valid.
    Data result(converted, converted + (converted ? length : 0));
    std::free(converted);
    return result;
}

// Built products and the platform's own files are mostly binary property lists; they are read
// as the XML that libplist gives back for them.
std::optional<Data> binaryAsXML(const Data& bytes)
{
    constexpr std::string_view magic = "bplist00";
    // The size is checked first so that the view never reaches past the end of short input.
    if (bytes.size() < magic.size() || std::string_view(reinterpret_cast<const char*>(bytes.data()), magic.size()) != magic)
        return std::nullopt;
    auto xml = convertedPropertyList(bytes, PropertyListForm::binary);
    // The magic matched, so this is a damaged binary list and not some other form; returning none
    // would send it on to the XML reader.
    if (!xml)
        throw PropertyListError::malformed("not a binary property list");
    return xml;
}

} // namespace

Data binaryPropertyListFromXML(const Data& xml)
{
    auto binary = convertedPropertyList(xml, PropertyListForm::xml);
    if (!binary)
        throw PropertyListError::malformed("not an XML property list");
    return std::move(*binary);
}

JSON propertyListToJSON(const Data& bytes)
{
    if (bytes.size() > std::numeric_limits<std::uint32_t>::max())
        throw PropertyListError::malformed("the property list is too large");
    // The recursion goes one level deep: the converted text is XML and lacks the magic, so the
    // second pass goes on to the reader below.
    if (const auto xml = binaryAsXML(bytes))
        return propertyListToJSON(*xml);
    QXmlStreamReader reader(QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())));
    if (nextElement(reader) != QXmlStreamReader::StartElement || reader.name() != u"plist")
        fail(reader, "not an XML property list");
    if (nextElement(reader) != QXmlStreamReader::StartElement)
        fail(reader, "the property list is empty");
    JSON root = readValue(reader, 0);
    // After the root value only the closing </plist> may follow; a second value shows up as a
    // start element.
    if (nextElement(reader) != QXmlStreamReader::EndElement)
        fail(reader, "more than one root value");
    // The reader finds errors only as it advances, so the rest is read to the end before the
    // result is accepted; comments and whitespace there are allowed.
    while (!reader.atEnd()) {
        const auto token = reader.readNext();
        if (token == QXmlStreamReader::StartElement || (token == QXmlStreamReader::Characters && !reader.isWhitespace()))
            fail(reader, "content after the property list");
    }
    if (reader.hasError())
        fail(reader, reader.errorString().toStdString());
    return root;
}

} // namespace vorlix
