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
// and rasterising its text anew. What is drawn once only (a streamed answer changes with every
// update), what is drawn through a painter that scales or turns, and a picture of more than
// maxPixels are drawn directly. Main thread.
class KeptPicture {
public:
    // Eight megabytes: a cell of a few screens.
    static constexpr qint64 maxPixels = qint64(1) << 21;

    struct Key {
        // The part of the cell drawn in, in the cell's coordinates.
        QRect bounds;
        // Which layout of the cell is drawn: the cell counts its layouts.
        std::uint64_t layout = 0;
        qint64 palette = 0;
        TextRange selection;
        bool operator==(const Key&) const = default;
    };

    // Draws what `paint` draws within the key's bounds: directly the first time, from a picture
    // made for the key and the painter's pixel ratio when they are drawn again.
    void draw(QPainter& painter, const Key& key, const std::function<void(QPainter&)>& paint);
    // Lets the picture go (a hidden cell keeps none).
    void clear();
    bool isKept() const { return m_kept.has_value(); }

private:
    struct Drawn {
        Key key;
        qreal devicePixelRatio = 1;
        bool operator==(const Drawn&) const = default;
    };
    // What the picture shows, and what was last drawn directly.
    std::optional<Drawn> m_kept;
    std::optional<Drawn> m_drawn;
    QImage m_image;
};

} // namespace vorlix
