#pragma once

#include "Foundation/Platforms/SupportedPlatforms.h"

#include <QWidget>

class QHBoxLayout;
class QPainter;

namespace vorlix {

// Which device families a project supports: one symbol per family in the order iPhone, iPad,
// Mac, Apple Watch, each named for assistive technology, and the family's name after its
// symbol when it is the only one. Main thread.
class PlatformBadge : public QWidget {
    Q_OBJECT
public:
    explicit PlatformBadge(SupportedPlatforms platforms, QWidget* parent = nullptr);

    void setPlatforms(SupportedPlatforms platforms);

    // What the badge shows, in order: a symbol's name, or "text:" and the label shown.
    QStringList shownParts() const;

    // The same badge drawn by a view that paints its own rows (a grid's tile, a table's cell),
    // in the colours of `palette`: `paintedSize` of it, vertically centred in `area` and
    // placed in it by `alignment` (leading, centred or trailing).
    static QSize paintedSize(SupportedPlatforms platforms);
    static void paint(QPainter& painter, const QRect& area, SupportedPlatforms platforms, const QPalette& palette,
        Qt::Alignment alignment = Qt::AlignLeading);

protected:
    void changeEvent(QEvent* event) override;

private:
    void rebuild();

    SupportedPlatforms m_platforms;
    QHBoxLayout* m_row;
    QStringList m_parts;
};

} // namespace vorlix
