#include "Base/JSON/JSONWriter.h"

#include "Base/JSON/EncodingError.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <vector>

namespace vorlix {

namespace {

// Length of the well-formed UTF-8 sequence at the start of `text`, or 0 when it is not one.
std::size_t utf8SequenceLength(std::string_view text)
{
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const std::uint8_t lead = byte(0);
    std::size_t length = 0;
    std::uint32_t minimum = 0;
    std::uint32_t codePoint = 0;
    if (lead < 0x80)
        return 1;
    if ((lead & 0xE0) == 0xC0) {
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
        codePoint = (codePoint << 6) | (byte(i) & 0x3F);
    }
    if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        return 0;
    return length;
}

class Writer {
public:
    explicit Writer(JSONOutputFormatting formatting)
        : m_pretty(contains(formatting, JSONOutputFormatting::prettyPrinted))
        , m_sorted(contains(formatting, JSONOutputFormatting::sortedKeys))
        , m_escapeSlashes(!contains(formatting, JSONOutputFormatting::withoutEscapingSlashes))
    { }

    std::string take() { return std::move(m_out); }

    void write(const JSON& value, int depth)
    {
        switch (value.type()) {
        case JSON::value_t::null:
        case JSON::value_t::discarded: m_out += "null"; return;
        case JSON::value_t::boolean: m_out += value.get<bool>() ? "true" : "false"; return;
        case JSON::value_t::number_integer: m_out += std::to_string(value.get<std::int64_t>()); return;
        case JSON::value_t::number_unsigned: m_out += std::to_string(value.get<std::uint64_t>()); return;
        case JSON::value_t::number_float: writeDouble(value.get<double>()); return;
        case JSON::value_t::string: writeString(value.get_ref<const std::string&>()); return;
        case JSON::value_t::binary: throw EncodingError("Binary values have no JSON text form.");
        case JSON::value_t::array: writeArray(value, depth); return;
        case JSON::value_t::object: writeObject(value, depth); return;
        }
    }

private:
    void newline(int depth)
    {
        if (!m_pretty)
            return;
        m_out += '\n';
        m_out.append(static_cast<std::size_t>(depth) * 2, ' ');
    }

    void writeArray(const JSON& array, int depth)
    {
        if (array.empty()) {
            m_out += "[]";
            return;
        }
        m_out += '[';
        bool first = true;
        for (const JSON& element : array) {
            if (!first)
                m_out += ',';
            first = false;
            newline(depth + 1);
            write(element, depth + 1);
        }
        newline(depth);
        m_out += ']';
    }

    void writeObject(const JSON& object, int depth)
    {
        if (object.empty()) {
            m_out += "{}";
            return;
        }
        std::vector<JSON::const_iterator> members;
        members.reserve(object.size());
        for (auto it = object.begin(); it != object.end(); ++it)
            members.push_back(it);
        if (m_sorted) {
            std::stable_sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.key() < b.key(); });
        }
        m_out += '{';
        bool first = true;
        for (const auto& member : members) {
            if (!first)
                m_out += ',';
            first = false;
            newline(depth + 1);
            writeString(member.key());
            m_out += m_pretty ? " : " : ":";
            write(member.value(), depth + 1);
        }
        newline(depth);
        m_out += '}';
    }

    void writeDouble(double number)
    {
        if (!std::isfinite(number))
            throw EncodingError("Unable to encode " + std::to_string(number) + " directly in JSON.");
        std::string text = JSON(number).dump();
        if (text.size() > 2 && text.ends_with(".0"))
            text.resize(text.size() - 2);
        m_out += text;
    }

    void writeString(std::string_view text)
    {
        static constexpr char hex[] = "0123456789abcdef";
        m_out += '"';
        std::size_t i = 0;
        while (i < text.size()) {
            const auto c = static_cast<unsigned char>(text[i]);
            if (c >= 0x80) {
                const std::size_t length = utf8SequenceLength(text.substr(i));
                if (length == 0) {
                    m_out += "\xEF\xBF\xBD";
                    ++i;
                } else {
                    m_out.append(text.substr(i, length));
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

    bool m_pretty;
    bool m_sorted;
    bool m_escapeSlashes;
    std::string m_out;
};

} // namespace

std::string writeJSON(const JSON& value, JSONOutputFormatting formatting)
{
    Writer writer(formatting);
    writer.write(value, 0);
    return writer.take();
}

} // namespace vorlix
