/*
 * Turns a palette into the colours and fonts that views ask for by role. A Theme copies its
 * palette and settles once whether it counts as dark; color() then reads the palette for most
 * roles and picks between fixed light and dark shades for the rest. A palette change made later
 * does not reach an existing Theme, so a new one has to be built after it.
 */
#include "UIShared/Theme/Theme.h"

#include "Graphics/Icons/IconColor.h"

#include <QApplication>

namespace vorlix {

Theme Theme::current()
{
    return Theme(QApplication::palette());
}

QPalette Theme::darkPalette(QPalette palette)
{
    const QColor window(40, 40, 43), base(28, 28, 30), text(235, 235, 240), placeholder(150, 150, 155);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, window);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, QColor(58, 58, 62));
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::Highlight, QColor(10, 132, 255));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::PlaceholderText, placeholder);
    // Comes after the plain setColor calls, which write the colour into every group, Disabled
    // included; set earlier, this grey would be overwritten.
    for (const auto role : { QPalette::WindowText, QPalette::Text, QPalette::ButtonText })
        palette.setColor(QPalette::Disabled, role, placeholder);
    return palette;
}

// Darkness is judged from the window colour's lightness on a scale of 0 to 255: the window (40,
// 40, 43) of darkPalette() gives 41, so that palette counts as dark.
Theme::Theme(const QPalette& palette) : m_palette(palette), m_dark(palette.color(QPalette::Window).lightness() < 128) { }

QColor Theme::color(Role role) const
{
    const QColor text = m_palette.color(QPalette::WindowText);
    auto faded = [&](double opacity) {
        QColor c = text;
        c.setAlphaF(static_cast<float>(opacity));
        return c;
    };
    switch (role) {
    case Role::Text:
        return text;
    case Role::SecondaryText:
        return faded(0.55);
    case Role::Quaternary:
        return faded(0.18);
    case Role::Background:
        return m_palette.color(QPalette::Window);
    case Role::ControlBackground:
        return m_palette.color(QPalette::Base);
    case Role::Accent:
        return m_palette.color(QPalette::Highlight);
    case Role::AccentText:
        return m_palette.color(QPalette::HighlightedText);
    case Role::Warning:
        return m_dark ? QColor(255, 214, 10) : QColor(204, 153, 0);
    case Role::ThinMaterial: {
        QColor c = m_palette.color(QPalette::Window);
        c.setAlphaF(0.7f);
        return c;
    }
    case Role::Success:
        return m_dark ? QColor(48, 209, 88) : QColor(40, 167, 69);
    case Role::Failure:
        return m_dark ? QColor(255, 69, 58) : QColor(215, 0, 21);
    case Role::Blue:
        return *IconColor::systemColor("blue", m_dark ? ColorScheme::dark : ColorScheme::light);
    }
    return text;
}

QFont Theme::font(TypeSize size) const
{
    QFont font = QApplication::font();
    // pointSizeF() is -1 for a font sized in pixels, so 10 stands in as the base. From a body of
    // 10, Callout is 9.5, Footnote 8.5, Caption 7.8 and Title 14.
    const double body = font.pointSizeF() > 0 ? font.pointSizeF() : 10.0;
    switch (size) {
    case TypeSize::Body:
        break;
    case TypeSize::Callout:
        font.setPointSizeF(body * 0.95);
        break;
    case TypeSize::Footnote:
        font.setPointSizeF(body * 0.85);
        break;
    case TypeSize::Caption:
        font.setPointSizeF(body * 0.78);
        break;
    case TypeSize::Title:
        font.setPointSizeF(body * 1.4);
        font.setBold(true);
        break;
    }
    return font;
}

} // namespace vorlix
