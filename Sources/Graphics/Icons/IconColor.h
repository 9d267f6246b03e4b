#pragma once

#include <QColor>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorlix {

// Which of the two looks a colour or a picture is drawn for.
enum class ColorScheme { light, dark };

// The scheme of the application's current palette; light without an application.
ColorScheme currentColorScheme();

// Colours chosen by users travel as text: one of the fifteen system colour names, "accentColor"
// for the project's accent, or hexadecimal text of 3, 6 or 8 digits (8 hold opacity first).
namespace IconColor {

// The system colour of one of the fifteen names ("red" … "black", exact and case-sensitive)
// in the scheme's look; none for any other text.
std::optional<QColor> systemColor(std::string_view name, ColorScheme scheme = ColorScheme::light);

// The colour a text stands for. "accentColor" takes the accent text instead, resolved without
// further substitution; anything that names and parses as nothing, or no text, is blue.
QColor named(const std::optional<std::string>& name, const std::optional<std::string>& accent, ColorScheme scheme = ColorScheme::light);

// Hexadecimal text, whatever is not a letter or digit trimmed from both ends: RGB, RRGGBB or
// AARRGGBB by its length in characters; digits are read as far as they go (a text of no
// digits reads as 0), and any other length is no colour.
std::optional<QColor> fromHex(std::string_view text);

// "#RRGGBB", or "#AARRGGBB" when the colour is not opaque, from the colour's own components
// (no conversion); none with fewer than three.
std::optional<std::string> hexString(const std::vector<float>& components);
// The same for a colour in its RGB components; an invalid colour has none.
std::optional<std::string> hexString(const QColor& color);

} // namespace IconColor

// The warm off-white, or black in the dark, behind app icons and the product's own panels.
struct VorlixBackgroundShapeStyle {
    static QColor resolve(ColorScheme scheme);
};

} // namespace vorlix
