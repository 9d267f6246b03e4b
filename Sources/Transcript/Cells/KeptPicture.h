#pragma once

#include "Transcript/Cells/TextBlock.h"

#include <QImage>
#include <QRect>

#include <cstdint>
#include <functional>
#include <optional>

class QPainter;

namespace vorlix {

// A picture of what a cell draws, kept while everything that shapes it stays the same: a cell
// that moved or was uncovered is drawn again by copying its pixels, not by filling its shapes
// and rasterising its text anew. Drawing through a painter that scales or turns draws directly.
// Main thread.
class KeptPicture {
public:
    struct Key {
        // The part of the cell drawn in, in the cell's coordinates.
        QRect bounds;
        // Which layout of the cell is drawn: the cell counts its layouts.
        std::uint64_t layout = 0;
        qint64 palette = 0;
        TextRange selection;
        bool operator==(const Key&) const = default;
    };

    // Draws what `paint` draws within the key's bounds, from the kept picture when the key and
    // the painter's pixel ratio are those it was made for.
    void draw(QPainter& painter, const Key& key, const std::function<void(QPainter&)>& paint);
    // Lets the picture go (a hidden cell keeps none).
    void clear();
    bool isKept() const { return m_key.has_value(); }

private:
    std::optional<Key> m_key;
    qreal m_devicePixelRatio = 1;
    QImage m_image;
};

} // namespace vorlix
