#pragma once

#include <algorithm>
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
// removed and then inserted. The default limit keeps the search under about 8 MB: each pass
// keeps its endpoints in a list of its own, so the search never copies what earlier passes
// found. A constructed value keeps only the path; a value recomputed with formChanges keeps
// the passes' lists as well, so that the next call on it allocates nothing (copies of it get
// the path alone).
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
    CollectionChanges(
        const Source& source, const Target& target, AreEquivalent areEquivalent, std::int64_t editDistanceLimit = defaultEditDistanceLimit)
    {
        formChanges(source, target, areEquivalent, editDistanceLimit);
        m_passes.release();
    }

    // Recomputes in place, reusing this value's storage for the search and the path.
    template<typename Source, typename Target, typename AreEquivalent>
    void formChanges(
        const Source& source, const Target& target, AreEquivalent areEquivalent, std::int64_t editDistanceLimit = defaultEditDistanceLimit);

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
        const_iterator(const CollectionChanges* owner, std::int64_t position) : m_owner(owner), m_position(position) { }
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
            std::visit(
                [&](const auto& e) {
                    using E = std::decay_t<decltype(e)>;
                    if constexpr (std::is_same_v<E, Removed>)
                        text += "removed(" + range(e.source) + ")";
                    else if constexpr (std::is_same_v<E, Inserted>)
                        text += "inserted(" + range(e.target) + ")";
                    else
                        text += "matched(" + range(e.source) + ", " + range(e.target) + ")";
                },
                (*this)[i]);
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

    // Pass d's endpoints, one per diagonal k = −d, −d + 2, …, d. Kept between calls of
    // formChanges, never copied with the value.
    struct Passes {
        std::vector<std::vector<Point>> rows;

        Passes() = default;
        Passes(const Passes&) { }
        Passes(Passes&&) noexcept = default;
        Passes& operator=(const Passes&) { return *this; }
        Passes& operator=(Passes&&) noexcept = default;

        void release() { std::vector<std::vector<Point>>().swap(rows); }

        // Pass d's list, made on first use: a pass always has d + 1 endpoints, so one made by
        // an earlier search fits as it is.
        Point* row(std::int64_t d)
        {
            if (rows.size() <= std::size_t(d))
                rows.emplace_back(std::size_t(d + 1));
            return rows[std::size_t(d)].data();
        }
        const Point& endpoint(std::int64_t pass, std::int64_t k) const { return rows[std::size_t(pass)][std::size_t((pass + k) / 2)]; }
        // Whether pass `pass` reached diagonal k from k + 1 (an insertion) rather than from k − 1.
        bool comesFromAbove(std::int64_t pass, std::int64_t k) const
        {
            return k == -pass || (k != pass && endpoint(pass - 1, k - 1).x < endpoint(pass - 1, k + 1).x);
        }
    };

    void backtrack(std::int64_t d, std::int64_t k, Point start, Point end);

    std::vector<Point> m_pathStorage;
    std::int64_t m_pathStartIndex = 0;
    Passes m_passes;
};

template<typename SourceIndex, typename TargetIndex>
template<typename Source, typename Target, typename AreEquivalent>
void CollectionChanges<SourceIndex, TargetIndex>::formChanges(
    const Source& source, const Target& target, AreEquivalent areEquivalent, std::int64_t editDistanceLimit)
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
    m_pathStorage.clear();
    if (start == end)
        return;
    if (prefixEnd.x == end.x || prefixEnd.y == end.y) {
        m_pathStorage.push_back(start);
        if (prefixEnd != start && prefixEnd != end)
            m_pathStorage.push_back(prefixEnd);
        m_pathStorage.push_back(end);
        return;
    }

    m_passes.row(0)[0] = prefixEnd;
    for (std::int64_t d = 1;; ++d) {
        if (d > editDistanceLimit) {
            // Give up on the shortest script: match the common suffix, replace the middle.
            Point suffixStart = end;
            while (suffixStart.x > prefixEnd.x && suffixStart.y > prefixEnd.y
                && areEquivalent(source[suffixStart.x - 1], target[suffixStart.y - 1])) {
                --suffixStart.x;
                --suffixStart.y;
            }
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
        // Endpoint i of pass d lies on diagonal k = 2i − d; it continues from endpoint i of the
        // pass before (diagonal k + 1) or from endpoint i − 1 (k − 1).
        Point* pass = m_passes.row(d);
        const Point* before = m_passes.rows[std::size_t(d - 1)].data();
        for (std::int64_t i = 0; i <= d; ++i) {
            Point p;
            if (i == 0 || (i != d && before[i - 1].x < before[i].x)) {
                p = before[i];
                if (p.y != end.y)
                    ++p.y;
            } else {
                p = before[i - 1];
                if (p.x != end.x)
                    ++p.x;
            }
            p = followMatches(p);
            pass[i] = p;
            if (p == end) {
                backtrack(d, 2 * i - d, start, end);
                return;
            }
        }
    }
}

// Walks back from the end through the passes, collecting the path's corners last first, then
// turns them round in place.
template<typename SourceIndex, typename TargetIndex>
void CollectionChanges<SourceIndex, TargetIndex>::backtrack(std::int64_t d, std::int64_t k, Point start, Point end)
{
    auto& corners = m_pathStorage;
    corners.reserve(std::size_t(2 * d + 2));
    corners.push_back(end);
    Step last = Step::none;
    for (std::int64_t r = d; r >= 1; --r) {
        const Point cur = corners.back();
        if (m_passes.comesFromAbove(r, k)) {
            const Point prev = m_passes.endpoint(r - 1, k + 1);
            if (prev.x != cur.x) {
                corners.push_back(Point { prev.x, TargetIndex(prev.y + 1) });
                corners.push_back(prev);
            } else if (last == Step::insertion) {
                corners.back() = prev;
            } else {
                corners.push_back(prev);
            }
            last = Step::insertion;
            k += 1;
        } else {
            const Point prev = m_passes.endpoint(r - 1, k - 1);
            if (prev.y != cur.y) {
                corners.push_back(Point { SourceIndex(prev.x + 1), prev.y });
                corners.push_back(prev);
            } else if (last == Step::removal) {
                corners.back() = prev;
            } else {
                corners.push_back(prev);
            }
            last = Step::removal;
            k -= 1;
        }
    }
    if (corners.back() != start)
        corners.push_back(start);
    std::reverse(corners.begin(), corners.end());
}

} // namespace vorlix
