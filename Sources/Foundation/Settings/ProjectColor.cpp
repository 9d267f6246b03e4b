/*
 * Converts between a colour's raw text and its value, so that a text accepted by decoding comes
 * back unchanged from rawValue().
 */
#include "Foundation/Settings/ProjectColor.h"

namespace vorlix {

std::optional<ProjectColor> ProjectColor::fromRawValue(std::string_view text)
{
    if (auto color = vorlix::fromRawValue<NamedColor>(text))
        return named(*color);
    if (text.starts_with('#'))
        return hex(std::string(text));
    return std::nullopt;
}

const std::vector<ProjectColor>& ProjectColor::allNamed()
{
    // Built once, on first use, in the order of the rawTexts table; the returned reference stays
    // valid while the program runs.
    static const auto colors = [] {
        std::vector<ProjectColor> result;
        for (const auto& entry : rawTexts(NamedColor {}))
            result.push_back(named(entry.value));
        return result;
    }();
    return colors;
}

std::string ProjectColor::rawValue() const
{
    if (const auto* named = std::get_if<Named>(&m_storage))
        return std::string(vorlix::rawValue(named->color));
    // Storage has two alternatives, so what is not Named here is Hex.
    return std::get<Hex>(m_storage).text;
}

ProjectColor JSONCodec<ProjectColor>::decode(const Decoding& d)
{
    auto color = ProjectColor::fromRawValue(d.decode<std::string>());
    if (!color)
        d.throwDataCorrupted("Data parsing failed");
    return *color;
}

} // namespace vorlix
