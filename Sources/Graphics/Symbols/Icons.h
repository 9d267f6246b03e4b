#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QRectF>
#include <QString>
#include <QStringList>

class QPainter;

namespace vorlix {

// Our own symbol set, drawn from SVG in the colour asked for. Names follow the symbols the
// design names ("magnifyingglass", "xmark.circle.fill", …); an unknown name draws nothing.
// The set is the whole catalogue: a name is a symbol exactly when hasSymbol says so.
QPixmap symbolPixmap(const QString& name, int size, const QColor& color, double devicePixelRatio = 1.0);
QIcon symbolIcon(const QString& name, const QColor& color);
bool hasSymbol(const QString& name);
// Draws the symbol filling `square`; false, with nothing drawn, for an unknown name.
bool paintSymbol(QPainter& painter, const QString& name, const QRectF& square, const QColor& color);
// The names views asked for since the program started that the set lacks, each logged once as
// an error when first asked for: where they are drawn, a blank square shows.
QStringList missingSymbols();

} // namespace vorlix
