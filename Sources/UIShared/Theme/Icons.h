#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

namespace vorlix {

// Our own symbol set, drawn from SVG in the colour asked for. Names follow the symbols the
// design names ("magnifyingglass", "xmark.circle.fill", …); an unknown name draws nothing.
QPixmap symbolPixmap(const QString& name, int size, const QColor& color, double devicePixelRatio = 1.0);
QIcon symbolIcon(const QString& name, const QColor& color);
bool hasSymbol(const QString& name);

} // namespace vorlix
