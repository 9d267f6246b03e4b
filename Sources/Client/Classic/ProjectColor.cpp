/*
 * Converts project colours to and from their raw text, which is either one of sixteen names or a
 * text starting with "#". One table serves both directions and the lists of all named colours, so
 * a name cannot differ between reading and writing.
 */
#include "Client/Classic/ProjectColor.h"

#include <algorithm>

namespace vorlix {

namespace {

struct NamedColorText {
    ProjectColor::NamedColor color;
    std::string_view text;
};

// The order here is the order of allNamedColorCases and allNamed. The size 16 is repeated in those
// signatures and must change with the table.
constexpr std::array<NamedColorText, 16> namedColorTexts { {
    { ProjectColor::NamedColor::accentColor, "accentColor" },
    { ProjectColor::NamedColor::black, "black" },
    { ProjectColor::NamedColor::white, "white" },
    { ProjectColor::NamedColor::red, "red" },
    { ProjectColor::NamedColor::orange, "orange" },
    { ProjectColor::NamedColor::yellow, "yellow" },
    { ProjectColor::NamedColor::green, "green" },
    { ProjectColor::NamedColor::mint, "mint" },
    { ProjectColor::NamedColor::teal, "teal" },
    { ProjectColor::NamedColor::cyan, "cyan" },
    { ProjectColor::NamedColor::blue, "blue" },
    { ProjectColor::NamedColor::indigo, "indigo" },
    { ProjectColor::NamedColor::purple, "purple" },
    { ProjectColor::NamedColor::pink, "pink" },
    { ProjectColor::NamedColor::brown, "brown" },
    { ProjectColor::NamedColor::gray, "gray" },
} };

} // namespace

const std::array<ProjectColor::NamedColor, 16>& ProjectColor::allNamedColorCases()
{
    // Built on the first call and then shared; C++ makes this initialisation thread-safe, and the
    // returned reference stays valid.
    static const auto cases = [] {
        std::array<NamedColor, 16> result {};
        std::transform(namedColorTexts.begin(), namedColorTexts.end(), result.begin(),
            [](const NamedColorText& entry) { return entry.color; });
        return result;
    }();
    return cases;
}

std::string_view ProjectColor::rawValue(NamedColor color)
{
    for (const auto& entry : namedColorTexts) {
        if (entry.color == color)
            return entry.text;
    }
    // Reached only for a value that is not in the table.
    return {};
}

std::optional<ProjectColor::NamedColor> ProjectColor::namedColor(std::string_view rawValue)
{
    for (const auto& entry : namedColorTexts) {
        if (entry.text == rawValue)
            return entry.color;
    }
    return std::nullopt;
}

std::optional<ProjectColor> ProjectColor::fromRawValue(std::string_view rawValue)
{
    // Names are tried first: "red" gives the named colour, "#ff0000" goes to hex with its "#", and
    // an empty text or an unknown name gives none.
    if (auto color = namedColor(rawValue))
        return named(*color);
    if (rawValue.starts_with('#'))
        return hex(std::string(rawValue));
    return std::nullopt;
}

const std::vector<ProjectColor>& ProjectColor::allNamed()
{
    static const auto colors = [] {
        std::vector<ProjectColor> result;
        for (auto color : allNamedColorCases())
            result.push_back(named(color));
        return result;
    }();
    return colors;
}

std::string ProjectColor::rawValue() const
{
    if (const auto* named = std::get_if<Named>(&m_storage))
        return std::string(rawValue(named->color));
    return std::get<Hex>(m_storage).text;
}

} // namespace vorlix
