/*
 * Turns version text into three integers and back, and saves the display style as JSON. parse()
 * does the reading; parseChecked() and fromLiteral() both call it and differ in what a bad text
 * leads to, an exception or the end of the program. The raising methods return new values and
 * leave the object they are called on unchanged.
 */
#include "Foundation/Versions/SemanticVersion.h"

#include "Base/Text/DecimalInteger.h"

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <vector>

namespace vorlix {

namespace {

std::int64_t raised(std::int64_t value)
{
    // Adding 1 to the largest value would be signed overflow, which is undefined behaviour.
    return value == std::numeric_limits<std::int64_t>::max() ? value : value + 1;
}

// Indexed by the numeric value of Style and cast back from the index in decode(), so the order
// must match the enum; the words are also the JSON keys.
constexpr std::string_view styleNames[] = { "standard", "minimal", "full" };

} // namespace

std::optional<SemanticVersion> SemanticVersion::parse(std::string_view text)
{
    std::vector<std::string_view> components;
    for (;;) {
        auto dot = text.find('.');
        components.push_back(text.substr(0, dot));
        // Checked right after each push, so a fourth component ends the loop and the index into
        // values below stays under 3.
        if (components.size() > 3)
            return std::nullopt;
        if (dot == std::string_view::npos)
            break;
        text.remove_prefix(dot + 1);
    }
    std::int64_t values[3] = { 0, 0, 0 };
    for (std::size_t i = 0; i < components.size(); ++i) {
        auto value = parseDecimalInteger(components[i]);
        if (!value)
            return std::nullopt;
        values[i] = *value;
    }
    return SemanticVersion { values[0], values[1], values[2] };
}

SemanticVersion SemanticVersion::parseChecked(std::string_view text)
{
    if (auto version = parse(text))
        return *version;
    throw ParseError::invalidFormat(std::string(text));
}

SemanticVersion SemanticVersion::fromLiteral(std::string_view text)
{
    if (auto version = parse(text))
        return *version;
    // The view need not end in a null byte, so its length is passed with the pointer.
    std::fprintf(stderr, "Invalid semantic version string literal: %.*s\n", static_cast<int>(text.size()), text.data());
    std::abort();
}

std::string SemanticVersion::formatted(Style style) const
{
    const std::string full = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    // A patch that is not 0 shows in every style: 1.0.2 stays "1.0.2", while 1.0.0 becomes
    // "1.0.0", "1.0" or "1" for full, standard or minimal.
    if (style == Style::full || patch != 0)
        return full;
    if (style == Style::minimal && minor == 0)
        return std::to_string(major);
    return std::to_string(major) + "." + std::to_string(minor);
}

SemanticVersion SemanticVersion::nextMajor() const
{
    return { raised(major), 0, 0 };
}

SemanticVersion SemanticVersion::nextMinor() const
{
    return { major, raised(minor), 0 };
}

SemanticVersion SemanticVersion::nextPatch() const
{
    return { major, minor, raised(patch) };
}

std::string SemanticVersion::ParseError::description() const
{
    return "Versions can only contain numbers, optionally with periods between them (\u201c1.0\u201d, \u201c1.2.3\u201d, etc.)";
}

JSON JSONCodec<SemanticVersion::Style>::encode(SemanticVersion::Style style, const Encoding&)
{
    JSON object = JSON::object();
    object[std::string(styleNames[static_cast<int>(style)])] = JSON::object();
    return object;
}

SemanticVersion::Style JSONCodec<SemanticVersion::Style>::decode(const Decoding& d)
{
    d.expectObject();
    int found = -1;
    int count = 0;
    for (int i = 0; i < 3; ++i) {
        if (d.json().contains(styleNames[i])) {
            found = i;
            ++count;
        }
    }
    // No known key leaves found at -1, so this must come before styleNames[found]. Other keys are
    // not counted: {"full": {}, "x": 1} has a count of 1.
    if (count != 1)
        throw DecodingError::typeMismatch(std::string(typeName), { d.codingPath(), "Invalid number of keys found, expected one." });
    // The case carries nothing, but its value must still be an object.
    d.nested(styleNames[found]).expectObject();
    return static_cast<SemanticVersion::Style>(found);
}

JSON JSONCodec<SemanticVersion::FormatStyle>::encode(const SemanticVersion::FormatStyle& style, const Encoding& e)
{
    JSON object = JSON::object();
    object["style"] = e.encode(style.style);
    return object;
}

SemanticVersion::FormatStyle JSONCodec<SemanticVersion::FormatStyle>::decode(const Decoding& d)
{
    return SemanticVersion::FormatStyle { d.decode<SemanticVersion::Style>("style") };
}

} // namespace vorlix
