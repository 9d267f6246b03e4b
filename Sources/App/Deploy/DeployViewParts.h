#pragma once

#include "UIShared/Theme/Theme.h"

#include <QString>

class QLabel;
class QPushButton;
class QWidget;

namespace vorlix::DeployViewParts {

// A symbol of our set at `size` points in a theme colour.
QLabel* symbol(const QString& name, int size, Theme::Role color, QWidget* parent);
// Text in a theme colour (rich text only when `rich`; plain otherwise, for texts from outside).
QLabel* text(const QString& content, Theme::Role color, QWidget* parent, bool rich = false);
// A headline: bold body text.
QLabel* headline(const QString& content, QWidget* parent);
// A borderless button that reads as a link, in the accent colour, with a symbol after it
// when given.
QPushButton* linkButton(const QString& title, const QString& trailingSymbol, QWidget* parent);

} // namespace vorlix::DeployViewParts
