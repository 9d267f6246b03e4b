#pragma once

#include "Base/JSON/JSONCoding.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vorlix {

// A project's colour choice: one of sixteen named colours or a custom colour kept as text.
// Service records carry colours as their raw text; the settings work with this value.
class ProjectColor {
public:
    // The order is the order of the colour choices in the project settings.
    enum class NamedColor {
        accentColor,
        black,
        white,
        red,
        orange,
        yellow,
        green,
        mint,
        teal,
        cyan,
        blue,
        indigo,
        purple,
        pink,
        brown,
        gray,
    };
    friend constexpr auto rawTexts(NamedColor)
    {
        return std::to_array<RawText<NamedColor>>({
            { NamedColor::accentColor, "accentColor" },
            { NamedColor::black, "black" },
            { NamedColor::white, "white" },
            { NamedColor::red, "red" },
            { NamedColor::orange, "orange" },
            { NamedColor::yellow, "yellow" },
            { NamedColor::green, "green" },
            { NamedColor::mint, "mint" },
            { NamedColor::teal, "teal" },
            { NamedColor::cyan, "cyan" },
            { NamedColor::blue, "blue" },
            { NamedColor::indigo, "indigo" },
            { NamedColor::purple, "purple" },
            { NamedColor::pink, "pink" },
            { NamedColor::brown, "brown" },
            { NamedColor::gray, "gray" },
        });
    }

    struct Named {
        NamedColor color;
    };
    // Stored exactly as given, leading "#" included; nothing checks the digits.
    struct Hex {
        std::string text;
    };
    using Storage = std::variant<Named, Hex>;

    static ProjectColor named(NamedColor color) { return ProjectColor(Named { color }); }
    static ProjectColor hex(std::string text) { return ProjectColor(Hex { std::move(text) }); }

    // A colour name (exact, case-sensitive) gives that named colour; otherwise a text that
    // begins with "#" is a custom colour; anything else is no colour.
    static std::optional<ProjectColor> fromRawValue(std::string_view rawValue);

    // The sixteen named colours, in the settings' order.
    static const std::vector<ProjectColor>& allNamed();

    std::string rawValue() const;
    const Storage& storage() const { return m_storage; }

    // Colours are the same exactly when their texts are: a hex value holding "red" is red.
    bool operator==(const ProjectColor& other) const { return rawValue() == other.rawValue(); }

private:
    explicit ProjectColor(Storage storage) : m_storage(std::move(storage)) { }

    Storage m_storage;
};

// One JSON string, its raw text; a text that is no colour fails with "Data parsing failed".
template<>
struct JSONCodec<ProjectColor> {
    static JSON encode(const ProjectColor& color, const Encoding&) { return color.rawValue(); }
    static ProjectColor decode(const Decoding& d);
};

} // namespace vorlix

template<>
struct std::hash<vorlix::ProjectColor> {
    std::size_t operator()(const vorlix::ProjectColor& color) const noexcept { return std::hash<std::string>()(color.rawValue()); }
};
