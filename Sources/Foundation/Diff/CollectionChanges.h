#pragma once

#include "Foundation/Diff/LowerTriangularMatrix.h"

#include <cstdint>
#include <iterator>
#include <string>
#include <variant>
#include <vector>

namespace vorlix {

// The shortest edit script from a source list to a target list (Myers' greedy forward search),
// as an ordered list of removed, inserted and matched runs. Removed and matched source ranges
// tile the source in order; inserted and matched target ranges tile the target. Successive
// removals form one element, as do successive insertions, and a common prefix is one leading
// matched element.
//
// Works on any two random-access lists whose positions are the integer index types.
//
// The search needs (D+1)(D+2)/2 points for an edit distance D, so two unrelated long lists
// would need gigabytes. Past `editDistanceLimit` the search gives up and returns a valid but
// not minimal script instead: the common prefix and suffix matched, everything between them
// removed and then inserted. The default limit keeps the search under about 9 MB.
template<typename SourceIndex = std::int64_t, typename TargetIndex = std::int64_t>
class CollectionChanges {
public:
    template<typename Index>
    struct Range {
        Index lowerBound;
        Index upperBound;
        bool operator==(const Range&) const = default;
    };
    struct Removed {
        Range<SourceIndex> source;
        bool operator==(const Removed&) const = default;
    };
    struct Inserted {
        Range<TargetIndex> target;
        bool operator==(const Inserted&) const = default;
    };
    struct Matched {
        Range<SourceIndex> source;
        Range<TargetIndex> target;
        bool operator==(const Matched&) const = default;
    };
    using Element = std::variant<Removed, Inserted, Matched>;

    struct Point {
        SourceIndex x;
        TargetIndex y;
        bool operator==(const Point&) const = default;
    };

    static constexpr std::int64_t defaultEditDistanceLimit = 1000;

    CollectionChanges() = default;

    template<typename Source, typename Target, typename AreEquivalent>
    CollectionChanges(const Source& source, const Target& target, AreEquivalent areEquivalent,
        std::int64_t editDistanceLimit = defaultEditDistanceLimit)
    {
        formChanges(source, target, areEquivalent, editDistanceLimit);
    }

    // Recomputes in place, reusing this value's storage for the search.
    template<typename Source, typename Target, typename AreEquivalent>
    void formChanges(const Source& source, const Target& target, AreEquivalent areEquivalent,
        std::int64_t editDistanceLimit = defaultEditDistanceLimit);

    std::int64_t count() const
    {
        auto points = std::int64_t(m_pathStorage.size()) - m_pathStartIndex - 1;
        return points > 0 ? points : 0;
    }

    // Precondition: 0 <= i < count().
    Element operator[](std::int64_t i) const
    {
        const Point& p = m_pathStorage[std::size_t(m_pathStartIndex + i)];
        const Point& q = m_pathStorage[std::size_t(m_pathStartIndex + i + 1)];
        if (p.x != q.x && p.y != q.y)
            return Matched { { p.x, q.x }, { p.y, q.y } };
        if (p.x == q.x)
            return Inserted { { p.y, q.y } };
        return Removed { { p.x, q.x } };
    }

    class const_iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = Element;
        using difference_type = std::int64_t;
        using pointer = void;
        using reference = Element;
        const_iterator(const CollectionChanges* owner, std::int64_t position) : m_owner(owner), m_position(position) {}
        Element operator*() const { return (*m_owner)[m_position]; }
        const_iterator& operator++()
        {
            ++m_position;
            return *this;
        }
        bool operator==(const const_iterator&) const = default;

    private:
        const CollectionChanges* m_owner;
        std::int64_t m_position;
    };
    const_iterator begin() const { return { this, 0 }; }
    const_iterator end() const { return { this, count() }; }

    // "[matched(0..<2, 0..<2), removed(2..<3)]", for logs.
    std::string description() const
    {
        auto range = [](auto r) { return std::to_string(r.lowerBound) + "..<" + std::to_string(r.upperBound); };
        std::string text = "[";
        for (std::int64_t i = 0; i < count(); ++i) {
            if (i)
                text += ", ";
            std::visit([&](const auto& e) {
                using E = std::decay_t<decltype(e)>;
                if constexpr (std::is_same_v<E, Removed>)
                    text += "removed(" + range(e.source) + ")";
                else if constexpr (std::is_same_v<E, Inserted>)
                    text += "inserted(" + range(e.target) + ")";
                else
                    text += "matched(" + range(e.source) + ", " + range(e.target) + ")";
            }, (*this)[i]);
        }
        return text + "]";
    }

    bool operator==(const CollectionChanges& other) const
    {
        if (count() != other.count())
            return false;
        for (std::int64_t i = 0; i < count(); ++i) {
            if ((*this)[i] != other[i])
                return false;
        }
        return true;
    }

private:
    enum class Step { none, insertion, removal };

    // Position in the matrix storage of the endpoint of pass `row` on diagonal `k`.
    static std::size_t endpointIndex(std::int64_t row, std::int64_t k)
    {
        return std::size_t(LowerTriangularMatrix<Point>::rowStart(row) + (row + k) / 2);
    }

    // Whether pass `row` reached diagonal k from k + 1 (an insertion) rather than from k − 1.
    static bool comesFromAbove(const std::vector<Point>& endpoints, std::int64_t row, std::int64_t k)
    {
        return k == -row
            || (k != row && endpoints[endpointIndex(row - 1, k - 1)].x < endpoints[endpointIndex(row - 1, k + 1)].x);
    }

    void backtrack(std::vector<Point> storage, std::int64_t d, std::int64_t k, Point start, Point end);

    std::vector<Point> m_pathStorage;
    std::int64_t m_pathStartIndex = 0;
};

template<typename SourceIndex, typename TargetIndex>
template<typename Source, typename Target, typename AreEquivalent>
void CollectionChanges<SourceIndex, TargetIndex>::formChanges(const Source& source, const Target& target,
    AreEquivalent areEquivalent, std::int64_t editDistanceLimit)
{
    const Point start { 0, 0 };
    const Point end { SourceIndex(std::size(source)), TargetIndex(std::size(target)) };
    auto followMatches = [&](Point p) {
        while (p.x != end.x && p.y != end.y && areEquivalent(source[p.x], target[p.y])) {
            ++p.x;
            ++p.y;
        }
        return p;
    };

    const Point prefixEnd = followMatches(start);
    m_pathStartIndex = 0;
    if (start == end) {
        m_pathStorage.clear();
        return;
    }
    if (prefixEnd.x == end.x || prefixEnd.y == end.y) {
        m_pathStorage.clear();
        m_pathStorage.push_back(start);
        if (prefixEnd != start && prefixEnd != end)
            m_pathStorage.push_back(prefixEnd);
        m_pathStorage.push_back(end);
        return;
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
            return;
        }
        endpoints.appendRow(end);
        auto& stored = endpoints.storage;
        for (std::int64_t k = -d; k <= d; k += 2) {
            Point p;
            if (comesFromAbove(stored, d, k)) {
                p = stored[endpointIndex(d - 1, k + 1)];
                if (p.y != end.y)
                    ++p.y;
            } else {
                p = stored[endpointIndex(d - 1, k - 1)];
                if (p.x != end.x)
                    ++p.x;
            }
            p = followMatches(p);
            stored[endpointIndex(d, k)] = p;
            if (p == end) {
                backtrack(std::move(stored), d, k, start, end);
                return;
            }
        }
    }
}

// Writes the path into the matrix's own storage from the back: the step for pass r reads the
// row r − 1 entries it needs before writing, and never writes below the start of row r − 1.
template<typename SourceIndex, typename TargetIndex>
void CollectionChanges<SourceIndex, TargetIndex>::backtrack(std::vector<Point> s, std::int64_t d, std::int64_t k,
    Point start, Point end)
{
    if (d == 1)
        s.push_back(end); // rows 0 and 1 hold three entries; the path may need four
    std::int64_t g = std::int64_t(s.size()) - 1;
    s[std::size_t(g)] = end;
    Step last = Step::none;
    for (std::int64_t r = d; r >= 1; --r) {
        const Point cur = s[std::size_t(g)];
        if (comesFromAbove(s, r, k)) {
            const Point prev = s[endpointIndex(r - 1, k + 1)];
            if (prev.x != cur.x) {
                s[std::size_t(g - 1)] = Point { prev.x, TargetIndex(prev.y + 1) };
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
            if (prev.y != cur.y) {
                s[std::size_t(g - 1)] = Point { SourceIndex(prev.x + 1), prev.y };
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
    if (s[std::size_t(g)] != start) {
        s[std::size_t(g - 1)] = start;
        g -= 1;
    }
    m_pathStorage = std::move(s);
    m_pathStartIndex = g;
}

} // namespace vorlix
