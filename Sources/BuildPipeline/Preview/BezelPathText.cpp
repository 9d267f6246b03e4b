/*
 * Writes a painter path as command text and parses such text back. Both directions lean on the
 * same layout: one letter, then two numbers for M and L or six for C. The parser stops at the
 * first bad piece and returns nothing, never a partial path.
 */
#include "BuildPipeline/Preview/BezelPathText.h"

#include <fmt/format.h>

#include <charconv>
#include <vector>

namespace vorlix {

std::string bezelPathText(const QPainterPath& path)
{
    std::string text;
    const auto point = [&text](const QPainterPath::Element& element) { text += fmt::format(" {} {}", element.x, element.y); };
    for (int index = 0; index < path.elementCount(); ++index) {
        const QPainterPath::Element element = path.elementAt(index);
        // Qt stores a cubic as one CurveToElement followed by two data elements, so the letter C
        // comes with the first point and the other two only append their numbers.
        if (element.type == QPainterPath::CurveToDataElement) {
            point(element);
            continue;
        }
        if (!text.empty())
            text += ' ';
        text += element.type == QPainterPath::MoveToElement ? 'M' : element.type == QPainterPath::LineToElement ? 'L' : 'C';
        point(element);
    }
    return text;
}

std::optional<QPainterPath> bezelPathFromText(std::string_view text)
{
    QPainterPath path;
    std::size_t position = 0;
    const auto skipSpaces = [&] {
        while (position < text.size() && text[position] == ' ')
            ++position;
    };
    const auto number = [&]() -> std::optional<double> {
        skipSpaces();
        double value = 0;
        // from_chars skips no leading spaces, hence the call above; it ignores the locale, so a
        // decimal point reads the same everywhere.
        const auto [end, error] = std::from_chars(text.data() + position, text.data() + text.size(), value);
        if (error != std::errc {})
            return std::nullopt;
        position = static_cast<std::size_t>(end - text.data());
        return value;
    };
    const auto numbers = [&](int count) -> std::optional<std::vector<double>> {
        std::vector<double> values;
        for (int index = 0; index < count; ++index) {
            const auto value = number();
            if (!value)
                return std::nullopt;
            values.push_back(*value);
        }
        return values;
    };
    // Skipping spaces before every test lets trailing ones end the loop instead of being taken for
    // a command; empty text yields an empty path.
    for (skipSpaces(); position < text.size(); skipSpaces()) {
        const char command = text[position++];
        const int count = command == 'C' ? 6 : 2;
        if (command != 'M' && command != 'L' && command != 'C')
            return std::nullopt;
        const auto values = numbers(count);
        if (!values)
            return std::nullopt;
        const auto& v = *values;
        if (command == 'M')
            path.moveTo(v[0], v[1]);
        else if (command == 'L')
            path.lineTo(v[0], v[1]);
        else
            path.cubicTo(v[0], v[1], v[2], v[3], v[4], v[5]);
    }
    return path;
}

} // namespace vorlix
