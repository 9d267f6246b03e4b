// The edit-script search as it was when each pass's endpoints grew one shared triangle, kept
// only so tests can check that the search that replaced it finds the same scripts.
#pragma once

#include "Foundation/Diff/LowerTriangularMatrix.h"

#include <cstdint>
#include <iterator>
#include <vector>

namespace vorlix::reference {

// A position in the edit grid: x source elements and y target elements have been dealt with.
// Moving along x removes, moving along y inserts, and moving along both matches.
struct Point {
    std::int64_t x;
    std::int64_t y;
    bool operator==(const Point&) const = default;
};

// The corners of the path from `startIndex` on.
struct Path {
    std::vector<Point> storage;
    // Entries before this index are leftovers of the search's endpoints and not part of the path.
    std::int64_t startIndex = 0;
};

enum class Step { none, insertion, removal };

// Row r holds the diagonals −r, −r + 2, …, r, so k must have the parity of the row. For row 3 and
// k = −1 the offset is (3 − 1) / 2 = 1, the second entry of that row.
inline std::size_t endpointIndex(std::int64_t row, std::int64_t k)
{
    return std::size_t(LowerTriangularMatrix<Point>::rowStart(row) + (row + k) / 2);
}

// Tells whether pass `row` reaches diagonal k by an insertion from k + 1 rather than a removal
// from k − 1. At the edges just one neighbour exists; elsewhere the one with the larger x wins,
// and a tie goes to the removal. Search and backtracking must both ask here, or the path walked
// back would not be the one found.
inline bool comesFromAbove(const std::vector<Point>& endpoints, std::int64_t row, std::int64_t k)
{
    return k == -row || (k != row && endpoints[endpointIndex(row - 1, k - 1)].x < endpoints[endpointIndex(row - 1, k + 1)].x);
}

// Writes the path into the matrix's own storage from the back: the step for pass r reads the
// row r − 1 entries it needs before writing, and never writes below the start of row r − 1.
inline Path backtrack(std::vector<Point> s, std::int64_t d, std::int64_t k, Point start, Point end)
{
    if (d == 1)
        s.push_back(end); // rows 0 and 1 hold three entries; the path may need four
    std::int64_t g = std::int64_t(s.size()) - 1;
    s[std::size_t(g)] = end;
    // The walk goes from end to start, so this is the step that follows the current one in the
    // finished path.
    Step last = Step::none;
    for (std::int64_t r = d; r >= 1; --r) {
        const Point cur = s[std::size_t(g)];
        if (comesFromAbove(s, r, k)) {
            const Point prev = s[endpointIndex(r - 1, k + 1)];
            // A different x means matches followed the insertion, so two corners are needed: where
            // the insertion ended and where it began. With the same x the insertion led straight
            // to `cur`, and if another insertion follows, `cur` is overwritten so both become one
            // run.
            if (prev.x != cur.x) {
                s[std::size_t(g - 1)] = Point { prev.x, std::int64_t(prev.y + 1) };
                s[std::size_t(g - 2)] = prev;
                g -= 2;
            } else if (last == Step::insertion) {
                s[std::size_t(g)] = prev;
            } else {
                s[std::size_t(g - 1)] = prev;
                g -= 1;
            }
            last = Step::insertion;
            k += 1;
        } else {
            const Point prev = s[endpointIndex(r - 1, k - 1)];
            // The mirror case: a different y means that matches followed the removal.
            if (prev.y != cur.y) {
                s[std::size_t(g - 1)] = Point { std::int64_t(prev.x + 1), prev.y };
                s[std::size_t(g - 2)] = prev;
                g -= 2;
            } else if (last == Step::removal) {
                s[std::size_t(g)] = prev;
            } else {
                s[std::size_t(g - 1)] = prev;
                g -= 1;
            }
            last = Step::removal;
            k -= 1;
        }
    }
    // Row 0 holds the end of the common prefix. If there was a prefix, the walk stops there and
    // the corner at the start is still to be added.
    if (s[std::size_t(g)] != start) {
        s[std::size_t(g - 1)] = start;
        g -= 1;
    }
    return Path { std::move(s), g };
}

template<typename Source, typename Target, typename AreEquivalent>
Path formChanges(const Source& source, const Target& target, AreEquivalent areEquivalent, std::int64_t editDistanceLimit)
{
    std::vector<Point> m_pathStorage;
    std::int64_t m_pathStartIndex = 0;
    // Moves the storage out, so it can be used for one return only.
    auto result = [&] { return Path { std::move(m_pathStorage), m_pathStartIndex }; };
    const Point start { 0, 0 };
    const Point end { std::int64_t(std::size(source)), std::int64_t(std::size(target)) };
    auto followMatches = [&](Point p) {
        while (p.x != end.x && p.y != end.y && areEquivalent(source[p.x], target[p.y])) {
            ++p.x;
            ++p.y;
        }
        return p;
    };

    const Point prefixEnd = followMatches(start);
    m_pathStartIndex = 0;
    // Two empty lists give a path without corners, hence without elements.
    if (start == end) {
        m_pathStorage.clear();
        return result();
    }
    // The prefix used up at least one list, so the rest is a single insertion or removal. For "a"
    // and "aa" the corners are (0,0), (1,1), (1,2); for equal lists just the start and the end.
    if (prefixEnd.x == end.x || prefixEnd.y == end.y) {
        m_pathStorage.clear();
        m_pathStorage.push_back(start);
        if (prefixEnd != start && prefixEnd != end)
            m_pathStorage.push_back(prefixEnd);
        m_pathStorage.push_back(end);
        return result();
    }

    LowerTriangularMatrix<Point> endpoints;
    endpoints.storage = std::move(m_pathStorage);
    endpoints.storage.clear();
    m_pathStorage = {};
    endpoints.appendRow(prefixEnd);
    for (std::int64_t d = 1;; ++d) {
        if (d > editDistanceLimit) {
            // Give up on the shortest script: match the common suffix, replace the middle.
            Point suffixStart = end;
            // The suffix stops at the prefix so the two never overlap. "pabc" to "pxbc" with limit
            // 1 has the prefix end at (1,1) and the suffix start at (2,2), giving (0,0), (1,1),
            // (2,1), (2,2), (4,4).
            while (suffixStart.x > prefixEnd.x && suffixStart.y > prefixEnd.y
                && areEquivalent(source[suffixStart.x - 1], target[suffixStart.y - 1])) {
                --suffixStart.x;
                --suffixStart.y;
            }
            m_pathStorage = std::move(endpoints.storage);
            m_pathStorage.clear();
            m_pathStorage.push_back(start);
            if (prefixEnd != start)
                m_pathStorage.push_back(prefixEnd);
            if (suffixStart.x > prefixEnd.x)
                m_pathStorage.push_back(Point { suffixStart.x, prefixEnd.y });
            if (suffixStart.y > prefixEnd.y)
                m_pathStorage.push_back(suffixStart);
            if (suffixStart != end)
                m_pathStorage.push_back(end);
            return result();
        }
        // The value is a mere filler: each entry of row d is written by this pass, which reads row
        // d − 1 alone.
        endpoints.appendRow(end);
        auto& stored = endpoints.storage;
        for (std::int64_t k = -d; k <= d; k += 2) {
            Point p;
            if (comesFromAbove(stored, d, k)) {
                p = stored[endpointIndex(d - 1, k + 1)];
                // At the border the point is carried over unchanged, so it may lie off its
                // diagonal: for "a" and "b", pass 2 keeps (0,1) on k = −2.
                if (p.y != end.y)
                    ++p.y;
            } else {
                p = stored[endpointIndex(d - 1, k - 1)];
                if (p.x != end.x)
                    ++p.x;
            }
            p = followMatches(p);
            stored[endpointIndex(d, k)] = p;
            // The first diagonal to arrive wins, so the ascending order of k helps decide which of
            // several shortest scripts comes out.
            if (p == end) {
                return backtrack(std::move(stored), d, k, start, end);
            }
        }
    }
}

} // namespace vorlix::reference
