/*
 * Resolves colour texts to colours and formats colours back as hexadecimal text. named() settles
 * the accent, then tries the system names, then fromHex(), and ends in blue, so it always returns
 * a colour. hexString() puts opacity first, the order in which fromHex() reads eight digits. The
 * colour functions take the scheme as an argument; currentColorScheme() reads it from the palette
 * for callers who want the current look.
 */
#include "Graphics/Icons/IconColor.h"

#include <QGuiApplication>
#include <QPalette>
#include <QString>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include <fmt/format.h>

namespace vorlix {

namespace {

struct SystemColor {
    std::string_view name;
    QRgb light;
    QRgb dark;
};

// Fixed sRGB values of the platform's system colours in either look.
constexpr std::array<SystemColor, 15> systemColors { {
    { "red", qRgb(255, 59, 48), qRgb(255, 69, 58) },
    { "orange", qRgb(255, 149, 0), qRgb(255, 159, 10) },
    { "yellow", qRgb(255, 204, 0), qRgb(255, 214, 10) },
    { "green", qRgb(52, 199, 89), qRgb(48, 209, 88) },
    { "mint", qRgb(0, 199, 190), qRgb(99, 230, 226) },
    { "teal", qRgb(48, 176, 199), qRgb(64, 200, 224) },
    { "cyan", qRgb(50, 173, 230), qRgb(100, 210, 255) },
    { "blue", qRgb(0, 122, 255), qRgb(10, 132, 255) },
    { "indigo", qRgb(88, 86, 214), qRgb(94, 92, 230) },
    { "purple", qRgb(175, 82, 222), qRgb(191, 90, 242) },
    { "pink", qRgb(255, 45, 85), qRgb(255, 55, 95) },
    { "brown", qRgb(162, 132, 94), qRgb(172, 142, 104) },
    { "white", qRgb(255, 255, 255), qRgb(255, 255, 255) },
    { "gray", qRgb(142, 142, 147), qRgb(142, 142, 147) },
    { "black", qRgb(0, 0, 0), qRgb(0, 0, 0) },
} };

QColor blue(ColorScheme scheme)
{
    // Dereferenced without a check, so the table must keep its "blue" entry.
    return *IconColor::systemColor("blue", scheme);
}

// What the platform's hexadecimal scanner reads from the start of the text: an optional "0x",
// then digits as far as they go, saturating on overflow; 0 when there are none.
int hexDigit(QChar character)
{
    const char16_t c = character.unicode();
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

std::uint64_t scanHex(const QString& text)
{
    qsizetype at = 0;
    // The prefix is skipped only when a digit follows it; otherwise reading stops at the x and the
    // result is 0.
    if (text.size() > 2 && text[0] == u'0' && (text[1] == u'x' || text[1] == u'X') && hexDigit(text[2]) >= 0)
        at = 2;
    std::uint64_t value = 0;
    bool overflowed = false;
    for (; at < text.size(); ++at) {
        const int digit = hexDigit(text[at]);
        if (digit < 0)
            break;
        // A value above this has bits in its top four places, which the next shift would push out.
        // Sixteen digits fit; a seventeenth after a non-zero first digit sets the flag.
        if (value > (UINT64_MAX >> 4))
            overflowed = true;
        value = (value << 4) | static_cast<std::uint64_t>(digit);
    }
    return overflowed ? UINT64_MAX : value;
}

int byteOf(float component)
{
    // Rounds to the nearest step and clamps what lies outside 0 to 1: 0.5 is 127.5 and gives 128,
    // 1.2 gives 255.
    return static_cast<int>(std::clamp(std::lround(component * 255.0f), 0L, 255L));
}

} // namespace

ColorScheme currentColorScheme()
{
    // Without a GUI application object there is no palette to judge by.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return ColorScheme::light;
    // Dark as the views' theme judges it: by the lightness of the palette's window colour.
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128 ? ColorScheme::dark : ColorScheme::light;
}

std::optional<QColor> IconColor::systemColor(std::string_view name, ColorScheme scheme)
{
    for (const auto& color : systemColors)
        if (color.name == name)
            return QColor::fromRgb(scheme == ColorScheme::dark ? color.dark : color.light);
    return std::nullopt;
}

QColor IconColor::named(const std::optional<std::string>& name, const std::optional<std::string>& accent, ColorScheme scheme)
{
    if (!name)
        return blue(scheme);
    const std::string* text = &*name;
    if (*name == "accentColor") {
        // An accent that names itself leads to no colour, so it is blue as well.
        if (!accent || *accent == "accentColor")
            return blue(scheme);
        text = &*accent;
    }
    // System names must come before hexadecimal: "red" has three characters, so fromHex() would
    // accept it, read no digits and return black.
    if (auto system = systemColor(*text, scheme))
        return *system;
    return fromHex(*text).value_or(blue(scheme));
}

std::optional<QColor> IconColor::fromHex(std::string_view text)
{
    QString trimmed = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    qsizetype start = 0, end = trimmed.size();
    while (start < end && !trimmed[start].isLetterOrNumber())
        ++start;
    while (end > start && !trimmed[end - 1].isLetterOrNumber())
        --end;
    trimmed = trimmed.mid(start, end - start);
    const std::uint64_t value = scanHex(trimmed);
    // Counts code points, so a character that takes two UTF-16 units counts once. Characters that
    // are no digits count too: "12z" has three, reads as 0x12 and gives 0, 17, 34.
    const auto characters = trimmed.toUcs4().size();
    int alpha = 255, red, green, blue;
    switch (characters) {
    case 8:
        alpha = static_cast<int>((value >> 24) & 0xff);
        red = static_cast<int>((value >> 16) & 0xff);
        green = static_cast<int>((value >> 8) & 0xff);
        blue = static_cast<int>(value & 0xff);
        break;
    case 6:
        red = static_cast<int>((value >> 16) & 0xff);
        green = static_cast<int>((value >> 8) & 0xff);
        blue = static_cast<int>(value & 0xff);
        break;
    case 3:
        // Multiplying by 17 repeats the digit, 0xf to 0xff: "#F80" gives 255, 136, 0.
        red = static_cast<int>((value >> 8) & 0xf) * 17;
        green = static_cast<int>((value >> 4) & 0xf) * 17;
        blue = static_cast<int>(value & 0xf) * 17;
        break;
    default:
        return std::nullopt;
    }
    return QColor(red, green, blue, alpha);
}

std::optional<std::string> IconColor::hexString(const std::vector<float>& components)
{
    if (components.size() < 3)
        return std::nullopt;
    const int red = byteOf(components[0]), green = byteOf(components[1]), blue = byteOf(components[2]);
    // Tested before rounding, so an opacity of 0.999 still writes eight digits, with FF in front.
    // {1, 0.5, 0, 0.5} gives "#80FF8000".
    if (components.size() > 3 && components[3] < 1.0f)
        return fmt::format("#{:02X}{:02X}{:02X}{:02X}", byteOf(components[3]), red, green, blue);
    return fmt::format("#{:02X}{:02X}{:02X}", red, green, blue);
}

std::optional<std::string> IconColor::hexString(const QColor& color)
{
    // An invalid colour still has component values and would otherwise be written like a real one.
    if (!color.isValid())
        return std::nullopt;
    const QColor rgb = color.toRgb();
    return hexString(std::vector<float> { rgb.redF(), rgb.greenF(), rgb.blueF(), rgb.alphaF() });
}

QColor VorlixBackgroundShapeStyle::resolve(ColorScheme scheme)
{
    return scheme == ColorScheme::dark ? QColor(Qt::black) : QColor::fromRgbF(0.98f, 0.969f, 0.949f, 1.0f);
}

} // namespace vorlix
