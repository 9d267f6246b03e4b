/*
 * Checks the edit scripts of CollectionChanges for validity, for length and for the exact choice
 * among equally short ones. apply() replays a script on the source and must produce the target,
 * while lcsLength() gives the shortest possible length by a separate method. referenceElements()
 * turns the corners found by the reference search into elements, for comparison one by one.
 * Several tests run many searches through one reused value and set it against fresh results,
 * because state kept between searches must not show in a script.
 */
#include "Foundation/Diff/CollectionChanges.h"

#include "CollectionChangesReference.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace vorlix;

namespace {

using Changes = CollectionChanges<>;
using List = std::vector<std::string>;

auto equal = [](const std::string& a, const std::string& b) { return a == b; };

// One element per character, so the ranges in the expected descriptions can be counted off the
// strings.
List split(std::string_view text)
{
    List list;
    for (char c : text)
        list.push_back(std::string(1, c));
    return list;
}

// Applies the script and checks that its ranges tile both lists in order, that no element is
// empty and that runs of one kind were merged into one element.
List apply(const Changes& changes, const List& source, const List& target, std::int64_t& edits)
{
    List result;
    // How far the source (x) and the target (y) are covered so far; each range has to begin
    // exactly there, which rules out gaps and overlaps.
    std::int64_t x = 0;
    std::int64_t y = 0;
    edits = 0;
    // No element has this index, so the first one passes the check for merged runs.
    std::size_t previousKind = std::variant_npos;
    for (auto element : changes) {
        EXPECT_NE(element.index(), previousKind) << changes.description();
        previousKind = element.index();
        std::visit(
            [&](const auto& e) {
                // A matched element has both ranges and is checked here by its source; its target
                // is held to the same length further down.
                if constexpr (requires { e.source; })
                    EXPECT_LT(e.source.lowerBound, e.source.upperBound) << changes.description();
                else
                    EXPECT_LT(e.target.lowerBound, e.target.upperBound) << changes.description();
            },
            element);
        if (auto* removed = std::get_if<Changes::Removed>(&element)) {
            EXPECT_EQ(removed->source.lowerBound, x);
            x = removed->source.upperBound;
            // Counts single elements, not runs, so the sum can be compared with the shortest edit
            // distance.
            edits += removed->source.upperBound - removed->source.lowerBound;
        } else if (auto* inserted = std::get_if<Changes::Inserted>(&element)) {
            EXPECT_EQ(inserted->target.lowerBound, y);
            for (auto i = inserted->target.lowerBound; i < inserted->target.upperBound; ++i)
                result.push_back(target[std::size_t(i)]);
            y = inserted->target.upperBound;
            edits += inserted->target.upperBound - inserted->target.lowerBound;
        } else {
            auto matched = std::get<Changes::Matched>(element);
            EXPECT_EQ(matched.source.lowerBound, x);
            EXPECT_EQ(matched.target.lowerBound, y);
            EXPECT_EQ(matched.source.upperBound - x, matched.target.upperBound - y);
            // Copied from the source although the target has the same range: comparing the result
            // with the target then proves that the matched elements are really equal.
            for (auto i = matched.source.lowerBound; i < matched.source.upperBound; ++i)
                result.push_back(source[std::size_t(i)]);
            x = matched.source.upperBound;
            y = matched.target.upperBound;
        }
    }
    // A script that stopped early would leave a tail of one list uncovered.
    EXPECT_EQ(x, std::int64_t(source.size()));
    EXPECT_EQ(y, std::int64_t(target.size()));
    return result;
}

// Length of the longest common subsequence, computed in a single table row that is overwritten for
// each element of `a`. For "abcabba" and "cbabac" it is 4. An empty list gives 0.
std::int64_t lcsLength(const List& a, const List& b)
{
    std::vector<std::int64_t> row(b.size() + 1, 0);
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::int64_t diagonal = 0;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            // The old value is the next column's diagonal neighbour, so it is saved before being
            // overwritten.
            auto above = row[j];
            row[j] = a[i - 1] == b[j - 1] ? diagonal + 1 : std::max(row[j], row[j - 1]);
            diagonal = above;
        }
    }
    return row[b.size()];
}

// Up to `maxLength` one-letter rows from the first `letters` letters.
List randomList(std::mt19937& random, int maxLength, int letters)
{
    // Both bounds are inclusive: empty lists do occur, and the letters run from 0 to letters − 1.
    std::uniform_int_distribution<int> length(0, maxLength);
    std::uniform_int_distribution<int> letter(0, letters - 1);
    List list(std::size_t(length(random)));
    for (auto& row : list)
        row = std::string(1, char('a' + letter(random)));
    return list;
}

// The reference search's corners as the elements the class gives.
std::vector<Changes::Element> referenceElements(const List& source, const List& target, std::int64_t limit)
{
    const auto path = reference::formChanges(source, target, equal, limit);
    std::vector<Changes::Element> elements;
    // Starts past the leftovers in the storage. Writing the condition as i + 1 < size also covers
    // an empty path, where size − 1 would wrap around.
    for (auto i = std::size_t(path.startIndex); i + 1 < path.storage.size(); ++i) {
        const auto p = path.storage[i];
        const auto q = path.storage[i + 1];
        // Both coordinates moving means a match; if x stands still the target advanced alone,
        // otherwise the source did.
        if (p.x != q.x && p.y != q.y)
            elements.push_back(Changes::Matched { { p.x, q.x }, { p.y, q.y } });
        else if (p.x == q.x)
            elements.push_back(Changes::Inserted { { p.y, q.y } });
        else
            elements.push_back(Changes::Removed { { p.x, q.x } });
    }
    return elements;
}

} // namespace

TEST(CollectionChanges, GivesTheExpectedElements)
{
    // Besides empty and equal lists, these pin the order of ties: "a" to "b" removes before it
    // inserts, and "a" to "aa" matches the first letter and inserts the second.
    const std::vector<std::tuple<std::string, std::string, std::string>> cases {
        { "", "", "[]" },
        { "", "xy", "[inserted(0..<2)]" },
        { "xy", "", "[removed(0..<2)]" },
        { "ab", "ab", "[matched(0..<2, 0..<2)]" },
        { "a", "b", "[removed(0..<1), inserted(0..<1)]" },
        { "123", "124", "[matched(0..<2, 0..<2), removed(2..<3), inserted(2..<3)]" },
        { "a", "ba", "[inserted(0..<1), matched(0..<1, 1..<2)]" },
        { "ba", "a", "[removed(0..<1), matched(1..<2, 0..<1)]" },
        { "ab", "cd", "[removed(0..<2), inserted(0..<2)]" },
        { "a", "aa", "[matched(0..<1, 0..<1), inserted(1..<2)]" },
        { "abc", "axbc", "[matched(0..<1, 0..<1), inserted(1..<2), matched(1..<3, 2..<4)]" },
        { "abcabba", "cbabac",
            "[removed(0..<2), matched(2..<3, 0..<1), inserted(1..<2), matched(3..<5, 2..<4), removed(5..<6), matched(6..<7, 4..<5), "
            "inserted(5..<6)]" },
    };
    for (const auto& [from, to, expected] : cases) {
        Changes changes(split(from), split(to), equal);
        EXPECT_EQ(changes.description(), expected) << from << " -> " << to;
    }
    EXPECT_EQ(Changes().count(), 0);
}

TEST(CollectionChanges, RandomListsGiveValidShortestScripts)
{
    // The fixed seed makes a failing round come back on the next run with the same standard
    // library.
    std::mt19937 random(20240501);
    Changes reused;
    for (int round = 0; round < 400; ++round) {
        // Three letters give many chance matches, seven give fewer.
        const List source = randomList(random, 40, round % 2 ? 3 : 7);
        const List target = randomList(random, 40, round % 2 ? 3 : 7);

        Changes changes(source, target, equal);
        std::int64_t edits = 0;
        EXPECT_EQ(apply(changes, source, target, edits), target);
        // A shortest script keeps a longest common subsequence and edits all else: for "abcabba"
        // and "cbabac" that is 7 + 6 − 2 · 4 = 5.
        EXPECT_EQ(edits, std::int64_t(source.size() + target.size()) - 2 * lcsLength(source, target));

        // This value has been through all the earlier rounds and must still agree with one made
        // for this round alone.
        reused.formChanges(source, target, equal);
        EXPECT_TRUE(reused == changes) << reused.description() << " vs " << changes.description();
    }
}

TEST(CollectionChanges, BeyondTheEditDistanceLimitGivesAValidScript)
{
    struct Case {
        std::string from;
        std::string to;
        std::string expected;
    };
    // With a limit of 1 the search gives up, keeps the common prefix and suffix and replaces what
    // is between. In the last case the target has nothing between them, so no insertion appears.
    const std::vector<Case> cases {
        { "pabcs", "pxyzs", "[matched(0..<1, 0..<1), removed(1..<4), inserted(1..<4), matched(4..<5, 4..<5)]" },
        { "abc", "xyz", "[removed(0..<3), inserted(0..<3)]" },
        { "pabc", "pxbc", "[matched(0..<1, 0..<1), removed(1..<2), inserted(1..<2), matched(2..<4, 2..<4)]" },
        { "pabcs", "ps", "[matched(0..<1, 0..<1), removed(1..<4), matched(4..<5, 1..<2)]" },
    };
    for (const auto& c : cases) {
        auto source = split(c.from);
        auto target = split(c.to);
        Changes changes(source, target, equal, 1);
        EXPECT_EQ(changes.description(), c.expected) << c.from << " -> " << c.to;
        std::int64_t edits = 0;
        EXPECT_EQ(apply(changes, source, target, edits), target);
    }

    // Two unrelated long lists: bounded work and memory, still a valid script.
    List a(20'000), b(20'000);
    // The leading letters differ, so no element of one list occurs in the other and all 40,000
    // have to be edited.
    for (std::size_t i = 0; i < a.size(); ++i) {
        a[i] = "a" + std::to_string(i);
        b[i] = "b" + std::to_string(i);
    }
    Changes changes(a, b, equal);
    EXPECT_EQ(changes.description(), "[removed(0..<20000), inserted(0..<20000)]");
}

TEST(CollectionChanges, GivesTheScriptsOfTheSearchItReplaced)
{
    // Among scripts of one length the search's order of trying decides which one comes out;
    // callers show these scripts, so they must not change.
    std::mt19937 random(7041);
    Changes reused;
    for (int round = 0; round < 600; ++round) {
        // Every third round allows up to 200 elements instead of 30, and the alphabet cycles
        // through two to five letters; few letters give many scripts of equal length to choose
        // from.
        const List source = randomList(random, round % 3 ? 30 : 200, round % 4 + 2);
        const List target = randomList(random, round % 3 ? 30 : 200, round % 4 + 2);
        // Small limits reach the fallback, the default one rarely does at these lengths.
        const std::int64_t limit = round % 5 == 0 ? std::int64_t(round % 17) : Changes::defaultEditDistanceLimit;

        reused.formChanges(source, target, equal, limit);
        // The limit has to be the same for both, as it decides between the shortest script and the
        // fallback.
        const auto expected = referenceElements(source, target, limit);
        EXPECT_EQ(std::vector<Changes::Element>(reused.begin(), reused.end()), expected)
            << "round " << round << ": " << reused.description();
    }
}

TEST(CollectionChanges, AValueReusedAfterALargerSearchAndItsCopiesGiveTheSameScripts)
{
    // The passes a reused value keeps from an earlier search must not leak into the next one,
    // whatever its size; a copy carries the script alone.
    List unrelatedA(3'000), unrelatedB(3'000);
    for (std::size_t i = 0; i < unrelatedA.size(); ++i) {
        unrelatedA[i] = "a" + std::to_string(i);
        unrelatedB[i] = "b" + std::to_string(i);
    }
    // Large and small searches alternate so that a small one finds the remains of a large one, and
    // the same list on both sides follows a pair with nothing in common.
    const std::vector<std::pair<List, List>> table {
        { unrelatedA, unrelatedB },
        { split("abcabba"), split("cbabac") },
        { split(""), split("xy") },
        { split("abc"), split("axbc") },
        { unrelatedA, unrelatedA },
        { split("pabcs"), split("ps") },
        { unrelatedB, unrelatedA },
        { split("a"), split("b") },
    };
    Changes reused;
    for (const auto& [source, target] : table) {
        // Each pair runs with a tight limit first and then the default one, so a search that may
        // have given up is followed by another on the same value.
        for (std::int64_t limit : { std::int64_t(2), Changes::defaultEditDistanceLimit }) {
            reused.formChanges(source, target, equal, limit);
            const Changes fresh(source, target, equal, limit);
            // Taken anew after each search, while `reused` still holds what that search left
            // behind.
            const Changes copy = reused;
            const auto expected = referenceElements(source, target, limit);
            EXPECT_EQ(std::vector<Changes::Element>(reused.begin(), reused.end()), expected) << reused.description();
            EXPECT_TRUE(fresh == reused) << fresh.description();
            EXPECT_TRUE(copy == reused) << copy.description();
        }
    }
}
