/*
 * Appends JSON text directly to one string, m_out, as the caller announces containers, keys and
 * values. Scalars, keys and opening brackets first pass through beforeValue, which places commas
 * and line breaks from two pieces of shared state: the stack of open containers, and a flag saying
 * that a key was just written. Callers must pair begin with end and write a key before each value
 * inside an object. A whole tree given to value() is walked through these same calls, so both
 * routes share one layout. take() hands over the text and readies the writer for another document.
 */
#include "Base/JSON/JSONStreamWriter.h"

#include "Base/JSON/EncodingError.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

namespace vorlix {

namespace {

// Length of the well-formed UTF-8 sequence at the start of `text`, or 0 when it is not one.
std::size_t utf8SequenceLength(std::string_view text)
{
    // The casts keep bytes from 0x80 up from turning negative where char is signed. The first byte
    // is read before any length check, so the text must not be empty.
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const std::uint8_t lead = byte(0);
    std::size_t length = 0;
    std::uint32_t minimum = 0;
    std::uint32_t codePoint = 0;
    if (lead < 0x80)
        return 1;
    if ((lead & 0xE0) == 0xC0) {
        // minimum is the smallest code point that needs this many bytes; the final check uses it
        // to refuse overlong forms.
        length = 2;
        minimum = 0x80;
        codePoint = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        minimum = 0x800;
        codePoint = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        minimum = 0x10000;
        codePoint = lead & 0x07;
    } else {
        return 0;
    }
    if (text.size() < length)
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80)
            return 0;
        // Each continuation byte adds six bits: E2 82 AC goes 0x02, 0x82, 0x20AC.
        codePoint = (codePoint << 6) | (byte(i) & 0x3F);
    }
    // C0 80 would decode to 0, below its minimum of 0x80, and ED A0 80 to the surrogate 0xD800;
    // both count as malformed.
    if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        return 0;
    return length;
}

// Bytes that a string carries through unchanged (when slashes are escaped, "/" is not one):
// most text is long runs of these, appended at once.
constexpr std::array<bool, 256> plainBytes = [] {
    std::array<bool, 256> plain {};
    // The slash is left out whatever the formatting, so writeString's switch decides how to write
    // it.
    for (int c = 0x20; c < 0x80; ++c)
        plain[static_cast<std::size_t>(c)] = c != '"' && c != '\\' && c != '/';
    return plain;
}();

template<class Integer>
void appendInteger(std::string& out, Integer value)
{
    // The longest 64-bit values take 20 characters, sign included, so the conversion can't run out
    // of room.
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

} // namespace

JSONStreamWriter::JSONStreamWriter(JSONOutputFormatting formatting)
    : m_pretty(contains(formatting, JSONOutputFormatting::prettyPrinted))
    , m_sorted(contains(formatting, JSONOutputFormatting::sortedKeys))
    , m_escapeSlashes(!contains(formatting, JSONOutputFormatting::withoutEscapingSlashes))
{
}

std::string JSONStreamWriter::take()
{
    m_levels.clear();
    m_afterKey = false;
    return std::exchange(m_out, {});
}

void JSONStreamWriter::newline(std::size_t depth)
{
    if (!m_pretty)
        return;
    m_out += '\n';
    m_out.append(depth * 2, ' ');
}

void JSONStreamWriter::beforeValue()
{
    // A value after its key stays on the key's line; key() has already written the comma and
    // indentation.
    if (m_afterKey) {
        m_afterKey = false;
        return;
    }
    if (m_levels.empty())
        return;
    Level& level = m_levels.back();
    if (!level.isEmpty)
        m_out += ',';
    level.isEmpty = false;
    // The number of open containers is the indentation depth: in {"a":[1]} the 1 has two around it
    // and gets four spaces.
    newline(m_levels.size());
}

void JSONStreamWriter::beginObject()
{
    beforeValue();
    m_out += '{';
    // Pushed only after beforeValue, so the comma is settled in the parent's level, not the new
    // one.
    m_levels.push_back({});
}

void JSONStreamWriter::endObject()
{
    // Needs an open container. An empty one closes on the same line; otherwise the bracket is
    // indented at the depth left after the pop.
    const bool empty = m_levels.back().isEmpty;
    m_levels.pop_back();
    if (!empty)
        newline(m_levels.size());
    m_out += '}';
}

// An array opens and closes as an object does, with other brackets.
void JSONStreamWriter::beginArray()
{
    beginObject();
    // Relies on beginObject appending its bracket last.
    m_out.back() = '[';
}

void JSONStreamWriter::endArray()
{
    endObject();
    m_out.back() = ']';
}

void JSONStreamWriter::key(std::string_view name)
{
    beforeValue();
    writeString(name);
    m_out += m_pretty ? " : " : ":";
    // Set after beforeValue, which would otherwise clear it at once.
    m_afterKey = true;
}

void JSONStreamWriter::null()
{
    beforeValue();
    m_out += "null";
}

void JSONStreamWriter::boolean(bool value)
{
    beforeValue();
    m_out += value ? "true" : "false";
}

void JSONStreamWriter::integer(std::int64_t value)
{
    beforeValue();
    appendInteger(m_out, value);
}

void JSONStreamWriter::unsignedInteger(std::uint64_t value)
{
    beforeValue();
    appendInteger(m_out, value);
}

void JSONStreamWriter::number(double value)
{
    // Checked before beforeValue, so a refused number adds neither a comma nor a line break.
    if (!std::isfinite(value))
        throw EncodingError("Unable to encode " + std::to_string(value) + " directly in JSON.");
    beforeValue();
    // nlohmann's shortest round-trip form, which always has a fraction or exponent; an
    // integral value drops the ".0" it adds.
    char buffer[64];
    char* end = nlohmann::detail::to_chars(buffer, buffer + sizeof buffer, value);
    // 3.0 becomes 3 and -0.0 becomes -0, while 1.5 stays as it is.
    if (end - buffer > 2 && end[-2] == '.' && end[-1] == '0')
        end -= 2;
    m_out.append(buffer, end);
}

void JSONStreamWriter::string(std::string_view text)
{
    beforeValue();
    writeString(text);
}

// Recurses once per nesting level, so the tree's depth bounds the stack use. If a nested value
// throws, the text written before it stays in m_out.
void JSONStreamWriter::value(const JSON& value)
{
    switch (value.type()) {
    case JSON::value_t::null:
    case JSON::value_t::discarded: null(); return;
    case JSON::value_t::boolean: boolean(value.get<bool>()); return;
    case JSON::value_t::number_integer: integer(value.get<std::int64_t>()); return;
    case JSON::value_t::number_unsigned: unsignedInteger(value.get<std::uint64_t>()); return;
    case JSON::value_t::number_float: number(value.get<double>()); return;
    case JSON::value_t::string: string(value.get_ref<const std::string&>()); return;
    case JSON::value_t::binary: throw EncodingError("Binary values have no JSON text form.");
    case JSON::value_t::array:
        beginArray();
        for (const JSON& element : value)
            this->value(element);
        endArray();
        return;
    case JSON::value_t::object: {
        beginObject();
        const auto& object = *value.get_ptr<const JSON::object_t*>();
        if (m_sorted && object.size() > 1) {
            // Sorts pointers, so members are neither copied nor moved. The order is by bytes: "B"
            // comes before "a".
            std::vector<const JSON::object_t::value_type*> members;
            members.reserve(object.size());
            for (const auto& member : object)
                members.push_back(&member);
            std::stable_sort(members.begin(), members.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
            for (const auto* member : members) {
                key(member->first);
                this->value(member->second);
            }
        } else {
            for (const auto& [name, member] : object) {
                key(name);
                this->value(member);
            }
        }
        endObject();
        return;
    }
    }
}

void JSONStreamWriter::writeString(std::string_view text)
{
    static constexpr char hex[] = "0123456789abcdef";
    m_out += '"';
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t run = i;
        while (run < text.size() && plainBytes[static_cast<unsigned char>(text[run])])
            ++run;
        if (run != i) {
            m_out.append(text.data() + i, run - i);
            i = run;
            // Without this, a text ending in a plain run would be read past its end below.
            if (i == text.size())
                break;
        }
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            const std::size_t length = utf8SequenceLength(text.substr(i));
            if (length == 0) {
                m_out += "\xEF\xBF\xBD";
                // Skips just one byte, so the next is judged afresh: E2 82 41 gives two
                // replacement characters, then A.
                ++i;
            } else {
                m_out.append(text.data() + i, length);
                i += length;
            }
            continue;
        }
        ++i;
        switch (c) {
        case '"': m_out += "\\\""; continue;
        case '\\': m_out += "\\\\"; continue;
        case '/': m_out += m_escapeSlashes ? "\\/" : "/"; continue;
        case '\b': m_out += "\\b"; continue;
        case '\f': m_out += "\\f"; continue;
        case '\n': m_out += "\\n"; continue;
        case '\r': m_out += "\\r"; continue;
        case '\t': m_out += "\\t"; continue;
        default: break;
        }
        if (c < 0x20) {
            m_out += "\\u00";
            m_out += hex[c >> 4];
            m_out += hex[c & 0xF];
        } else {
            m_out += static_cast<char>(c);
        }
    }
    m_out += '"';
}

} // namespace vorlix
