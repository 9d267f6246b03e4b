#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>

namespace vorlix {

// The one look every view reads: colour roles, spacing and type sizes. Light or dark follows
// the system palette; no view writes a colour or a size of its own.
class Theme {
public:
    // Success and Failure: the green of a check mark and the red of an error line or a cross.
    // Blue: the system's blue, for a symbol drawn as the platform draws it whatever the accent.
    enum class Role { Text, SecondaryText, Quaternary, Background, ControlBackground, Accent, AccentText, Warning, ThinMaterial, Success, Failure, Blue };
    // Caption: the smallest, below a footnote.
    enum class TypeSize { Body, Callout, Footnote, Caption, Title };

    // Spacing in points.
    static constexpr int hairline = 1;
    static constexpr int tight = 4;
    static constexpr int compact = 6;
    static constexpr int standard = 10;
    static constexpr int wide = 20;
    static constexpr int cornerRadius = 6;

    // The theme of the application's current palette.
    static Theme current();
    // The dark palette, over `base` for the roles it leaves: for the views that stay dark
    // whatever the system's scheme.
    static QPalette darkPalette(QPalette base = QPalette());
    explicit Theme(const QPalette& palette);

    bool isDark() const { return m_dark; }
    QColor color(Role role) const;
    QFont font(TypeSize size) const;

private:
    QPalette m_palette;
    bool m_dark;
};

} // namespace vorlix
