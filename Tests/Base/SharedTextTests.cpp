#include "Base/JSON/JSONCoding.h"
#include "Base/Text/SharedText.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

using namespace vorlix;

TEST(SharedText, IsAValueOfItsContent)
{
    SharedTextArena arena;
    const SharedText fromArena = arena.add("build failed");
    const std::vector<SharedText> same { fromArena, SharedText("build failed"), SharedText(std::string("build failed")),
        SharedText(std::string_view("build failed")) };
    for (const auto& text : same) {
        EXPECT_EQ(text, fromArena);
        EXPECT_EQ(text.view(), "build failed");
        EXPECT_EQ(std::hash<SharedText>()(text), std::hash<std::string>()("build failed"));
    }
    EXPECT_NE(fromArena, SharedText("build failed "));
    EXPECT_EQ(SharedText(), SharedText(""));
    EXPECT_EQ(arena.add(""), SharedText());

    std::unordered_set<SharedText> set(same.begin(), same.end());
    EXPECT_EQ(set.size(), 1u);

    // A moved-from text is empty, not a view of storage it no longer keeps alive.
    SharedText moved = fromArena;
    SharedText target = std::move(moved);
    EXPECT_TRUE(moved.empty()); // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(target, "build failed");
}

// A text cut from memory that another owner holds keeps that owner alive for as long as any copy
// of it lives, and no longer; an empty one holds nothing.
TEST(SharedText, AliasingKeepsItsOwnerAliveWhileNeeded)
{
    auto owner = std::make_shared<const std::string>("first line\nsecond line");
    const std::weak_ptr<const std::string> watch = owner;
    SharedText second = SharedText::aliasing(owner, std::string_view(*owner).substr(11));
    const SharedText empty = SharedText::aliasing(owner, std::string_view(*owner).substr(0, 0));
    EXPECT_EQ(second.data(), owner->data() + 11);
    owner.reset();
    ASSERT_FALSE(watch.expired());
    EXPECT_EQ(second, "second line");
    SharedText copy = second;
    second = {};
    EXPECT_FALSE(watch.expired());
    EXPECT_EQ(copy, "second line");
    copy = {};
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(empty, SharedText());
}

// Each text sees only its own bytes, whatever is added or appended after it: in place for the
// last text added, a copy for any other, and across the end of a block.
TEST(SharedTextArena, NeverChangesATextAlreadyMade)
{
    SharedTextArena arena;
    std::vector<std::pair<SharedText, std::string>> made;
    std::string big(3000, 'x');
    for (int round = 0; round < 200; ++round) {
        const std::string text = std::to_string(round) + big.substr(0, std::size_t(round * 37 % 3000));
        made.emplace_back(arena.add(text), text);
        if (round % 3 == 0) {
            // The last one grows, possibly past the block's end.
            auto& [last, expected] = made.back();
            const SharedText before = last;
            last = arena.append(last, { "\n", big.substr(0, std::size_t(round * 53 % 3000)), "\n^" });
            expected += "\n" + big.substr(0, std::size_t(round * 53 % 3000)) + "\n^";
            EXPECT_EQ(before.view(), std::string_view(expected).substr(0, before.size()));
        }
        if (round % 7 == 0) {
            // An older one is copied, not grown over its neighbour.
            auto& [older, expected] = made[made.size() / 2];
            older = arena.append(older, { "~" });
            expected += "~";
        }
    }
    for (const auto& [text, expected] : made)
        ASSERT_EQ(text.view(), expected);
}

TEST(SharedText, OutlivesItsArena)
{
    SharedText kept;
    {
        SharedTextArena arena;
        for (int i = 0; i < 1000; ++i)
            kept = arena.append(arena.add("line " + std::to_string(i)), { ": ", std::string(100, 'y') });
    }
    EXPECT_EQ(kept, "line 999: " + std::string(100, 'y'));
}

TEST(SharedText, CodesAsAJSONString)
{
    SharedTextArena arena;
    const SharedText text = arena.add("a \"quoted\" /path\n");
    EXPECT_EQ(JSONEncoder().encode(text), R"("a \"quoted\" \/path\n")");
    EXPECT_EQ(JSONEncoder().encodeToJSON(text), JSON("a \"quoted\" /path\n"));
    EXPECT_EQ(JSONDecoder().decode<SharedText>(JSONEncoder().encode(text)), text);
    EXPECT_THROW(JSONDecoder().decode<SharedText>("3"), DecodingError);
}
