#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vorlix {

// A square matrix that keeps only the entries on and below the diagonal, row after row in one
// list: row r holds r + 1 entries starting at r·(r+1)/2. The shortest-edit-script search can
// keep every pass's endpoints in one such triangle and walk its path back inside it; the
// search in CollectionChanges keeps a list per pass instead, which a recomputed value reuses.
template<typename Entry>
struct LowerTriangularMatrix {
    std::vector<Entry> storage;
    std::int64_t dimension = 0;

    static constexpr std::int64_t rowStart(std::int64_t row) { return row * (row + 1) / 2; }

    Entry& operator()(std::int64_t row, std::int64_t column) { return storage[std::size_t(rowStart(row) + column)]; }
    const Entry& operator()(std::int64_t row, std::int64_t column) const { return storage[std::size_t(rowStart(row) + column)]; }

    // Adds row `dimension` (the new last row) filled with copies of `value`.
    void appendRow(const Entry& value)
    {
        ++dimension;
        storage.insert(storage.end(), std::size_t(dimension), value);
    }

    // The storage as one flat list, positions 0 ..< storage.size().
    struct RowMajorOrder {
        const LowerTriangularMatrix& base;
        std::int64_t count() const { return std::int64_t(base.storage.size()); }
        const Entry& operator[](std::int64_t position) const { return base.storage[std::size_t(position)]; }
    };
    RowMajorOrder rowMajorOrder() const { return RowMajorOrder { *this }; }

    // "[[a], [b, c], …]", with `describe` giving each entry's text.
    template<typename Describe>
    std::string description(Describe describe) const
    {
        std::string text = "[";
        for (std::int64_t row = 0; row < dimension; ++row) {
            text += row ? ", [" : "[";
            for (std::int64_t column = 0; column <= row; ++column) {
                if (column)
                    text += ", ";
                text += describe((*this)(row, column));
            }
            text += "]";
        }
        return text + "]";
    }
};

} // namespace vorlix
