#pragma once

#include <QColor>
#include <QString>

#include <functional>
#include <optional>

namespace vorlix {

// What the icon colour of a row depends on where it is drawn.
struct FileRowEnvironment {
    bool isDark = false;
    // The row is selected in a list that has the key focus.
    bool isProminent = false;
    bool isWindowActive = true;
};

// One row of a file outline as its owner describes it: a symbol tinted for the environment and
// a title, of which one range may be marked (bold, in the primary colour) against a dimmed rest.
struct FileRowLabel {
    QString symbolName;
    std::function<QColor(const FileRowEnvironment&)> iconColour;
    QString title;
    bool isDimmed = false;
    // Start and length in the title's UTF-16 units.
    std::optional<std::pair<int, int>> emphasis;
};

// A row's part in a drop highlight: the solid block of the targeted folder or the light tint
// of the rows inside it, with the rounded ends of the block.
struct FileRowHighlight {
    bool isTarget = false;
    bool roundsTop = false;
    bool roundsBottom = false;
};

} // namespace vorlix
