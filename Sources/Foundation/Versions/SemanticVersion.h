#pragma once

#include "Base/Core/Error.h"
#include "Base/Core/Hashing.h"
#include "Base/JSON/JSONRecord.h"

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vorlix {

// A version number as three integers: an app's marketing version, minimum OS versions, the
// active Xcode's version. "1.0" and "1.0.0" are the same version.
struct SemanticVersion {
    std::int64_t major = 0;
    std::int64_t minor = 0;
    std::int64_t patch = 0;

    class ParseError;
    struct FormatStyle;
    struct ParseStrategy;

    // Up to three "."-separated decimal integers, each with an optional sign; missing
    // components are 0. Anything else (blanks, letters, empty components, a fourth component,
    // a number that does not fit) gives nothing.
    static std::optional<SemanticVersion> parse(std::string_view text);
    // As parse(), failing with ParseError.
    static SemanticVersion parseChecked(std::string_view text);
    // For version texts written in the program; a text that is not a version stops the program.
    static SemanticVersion fromLiteral(std::string_view text);

    enum class Style { standard, minimal, full };
    // full: always major.minor.patch; standard: the patch only when it is not 0; minimal: like
    // standard, and the major alone when minor and patch are both 0.
    std::string formatted(Style style = Style::standard) const;
    template<class FormatStyleType>
    auto formatted(const FormatStyleType& style) const
    {
        return style.format(*this);
    }
    std::string description() const { return formatted(Style::standard); }

    // Raising a component that already holds the largest value leaves it there.
    SemanticVersion nextMajor() const;
    SemanticVersion nextMinor() const;
    SemanticVersion nextPatch() const;

    auto operator<=>(const SemanticVersion&) const = default;
    bool operator==(const SemanticVersion&) const = default;

    static constexpr auto codingFields()
    {
        return std::tuple {
            jsonField("major", &SemanticVersion::major),
            jsonField("minor", &SemanticVersion::minor),
            jsonField("patch", &SemanticVersion::patch),
        };
    }
};

class SemanticVersion::ParseError : public Error {
public:
    enum class Case { invalidFormat };

    static ParseError invalidFormat(std::string text) { return ParseError(std::move(text)); }

    Case errorCase() const { return Case::invalidFormat; }
    // The text that did not parse; never shown to the user.
    const std::string& text() const { return m_text; }
    std::string description() const override;

private:
    explicit ParseError(std::string text) : m_text(std::move(text)) { }
    std::string m_text;
};

// Reads a user's edit of a version back, failing with ParseError.
struct SemanticVersion::ParseStrategy {
    SemanticVersion parse(std::string_view text) const { return SemanticVersion::parseChecked(text); }
    bool operator==(const ParseStrategy&) const = default;
};

// Shows a version in a text field and reads the edit back; independent of the locale.
struct SemanticVersion::FormatStyle {
    SemanticVersion::Style style = SemanticVersion::Style::standard;

    std::string format(const SemanticVersion& version) const { return version.formatted(style); }
    template<class Locale>
    FormatStyle locale(const Locale&) const
    {
        return *this;
    }
    ParseStrategy parseStrategy() const { return {}; }

    bool operator==(const FormatStyle&) const = default;
};

// {"standard": {}}, {"minimal": {}} or {"full": {}}.
template<>
struct JSONCodec<SemanticVersion::Style> {
    static constexpr std::string_view typeName = "Style";
    static JSON encode(SemanticVersion::Style style, const Encoding&);
    static SemanticVersion::Style decode(const Decoding& d);
};

// {"style": {"full": {}}}
template<>
struct JSONCodec<SemanticVersion::FormatStyle> {
    static constexpr std::string_view typeName = "FormatStyle";
    static JSON encode(const SemanticVersion::FormatStyle& style, const Encoding& e);
    static SemanticVersion::FormatStyle decode(const Decoding& d);
};

// An empty object; any value reads.
template<>
struct JSONCodec<SemanticVersion::ParseStrategy> {
    static JSON encode(const SemanticVersion::ParseStrategy&, const Encoding&) { return JSON::object(); }
    static SemanticVersion::ParseStrategy decode(const Decoding&) { return {}; }
};

} // namespace vorlix

template<>
struct std::hash<vorlix::SemanticVersion> {
    std::size_t operator()(const vorlix::SemanticVersion& v) const noexcept
    {
        std::size_t seed = std::hash<std::int64_t>()(v.major);
        for (auto part : { v.minor, v.patch })
            seed = vorlix::hashCombine(seed, std::hash<std::int64_t>()(part));
        return seed;
    }
};

template<>
struct std::hash<vorlix::SemanticVersion::FormatStyle> {
    std::size_t operator()(const vorlix::SemanticVersion::FormatStyle& style) const noexcept
    {
        return std::hash<vorlix::SemanticVersion::Style>()(style.style);
    }
};

// Every parse strategy is the same.
template<>
struct std::hash<vorlix::SemanticVersion::ParseStrategy> {
    std::size_t operator()(const vorlix::SemanticVersion::ParseStrategy&) const noexcept { return 0; }
};
