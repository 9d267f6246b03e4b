#pragma once

#include <QColor>

#include <array>
#include <optional>
#include <string_view>

namespace vorlix {

// The editor's colours: six named colours from the library's resources, each with a light and
// a dark value, and the table from highlight capture names to them. One per process, built on
// first use and shared by every editor.
class SourceEditorTheme {
public:
    enum class Colour { plain, keyword, comment, name, string, number };
    static constexpr std::size_t colourCount = 6;

    static const SourceEditorTheme& shared();
    // Registers the library's resources (the colours, the grammars' queries); a static
    // library's resources register only once something of it asks.
    static void loadResources();

    // The colour of a capture, looked up by its whole name; none for a capture the table lacks.
    static std::optional<Colour> colour(std::string_view captureName);
    // The colour a capture is drawn in: its whole name's, else that of the nearest shorter
    // name ("keyword.type" is drawn as "keyword"); none when no part of it is in the table.
    static std::optional<Colour> drawnColour(std::string_view captureName);

    QColor color(Colour colour, bool isDark) const;
    // False when the resource could not be read; every colour is then the palette's text.
    bool isLoaded() const { return m_isLoaded; }

private:
    SourceEditorTheme();

    std::array<QColor, colourCount> m_light;
    std::array<QColor, colourCount> m_dark;
    bool m_isLoaded = false;
};

} // namespace vorlix
