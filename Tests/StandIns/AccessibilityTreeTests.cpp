#include "StandIns/SimRuntime/AccessibilityTree.h"

#include <gtest/gtest.h>

namespace vorlix::standin {
namespace {

using namespace accessibilitytree;
using Role = AccessibilityElement::Role;

JSON element(const std::string& role, const std::string& label, JSON frame = JSON { 0, 0, 10, 10 })
{
    return { { "role", role }, { "label", label }, { "frame", std::move(frame) } };
}

JSON answer(JSON elements)
{
    return { { "type", "accessibility-tree" }, { "elements", std::move(elements) } };
}

TEST(AccessibilityTreeTest, LabelsFromTheDeviceAreDisplayTextWithinTheLimit)
{
    const std::string e = "\xC3\xA9";
    std::string accents;
    for (int i = 0; i < 3000; ++i)
        accents += e;
    struct Row {
        std::string name;
        std::string text;
        std::string shown;
    };
    const Row rows[] = {
        { "plain", "Groceries", "Groceries" },
        { "controls removed", "a\tb\nc\x1b[31md\x7f", "abc[31md" },
        { "malformed UTF-8 replaced",
            "a\xff"
            "b",
            "a\xEF\xBF\xBD"
            "b" },
        { "cut at a whole character", accents, accents.substr(0, 4096) },
        { "cut within a character backs off", "x" + accents, "x" + accents.substr(0, 4094) },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(displayLabel(row.text), row.shown);
        EXPECT_LE(displayLabel(row.text).size(), maximumLabelBytes);
    }
}

TEST(AccessibilityTreeTest, ATreeIsHeldToItsLimitsAndNeedsItsApplicationFirst)
{
    JSON many = JSON::array({ element("application", "Notes") });
    for (std::size_t i = 0; i < maximumElements + 5; ++i)
        many.push_back(element("staticText", std::to_string(i)));
    const auto held = decode(answer(many));
    ASSERT_TRUE(held);
    EXPECT_EQ(held->size(), maximumElements);

    const auto mixed = decode(answer({ element("application", "Notes"), element("slider", "Volume"), element("button", "OK"),
        element("staticText", "Negative", { 0, 0, -1, 5 }), element("staticText", "Short", { 0, 0, 5 }),
        element("staticText", "Text", { 1.5, 2, 3, "4" }), element("staticText", std::string(5000, 'a')) }));
    ASSERT_TRUE(mixed);
    ASSERT_EQ(mixed->size(), 3U);
    EXPECT_EQ((*mixed)[1], (AccessibilityElement { Role::button, "OK", 0, 0, 10, 10 }));
    EXPECT_EQ((*mixed)[2].label.size(), maximumLabelBytes);

    EXPECT_FALSE(decode(answer({ element("staticText", "Orphan"), element("application", "Notes") })));
    EXPECT_FALSE(decode(answer(JSON::array())));
    EXPECT_FALSE(decode({ { "type", "error" }, { "elements", { element("application", "Notes") } } }));
    EXPECT_FALSE(decode(JSON::array()));
}

TEST(AccessibilityTreeTest, AnAnswerKeepsWholeElementsWithinOnePacket)
{
    std::vector<AccessibilityElement> elements { { Role::application, "Notes", 0, 0, 402, 874 } };
    for (int i = 0; i < 2000; ++i)
        elements.push_back({ Role::staticText, std::string(100, 'x'), 20, 140.5 + i, 362, 40 });
    const std::size_t limit = 64 * 1024;
    const JSON encoded = encode(elements, limit);
    EXPECT_LE(encoded.dump().size(), limit);
    const auto decoded = decode(encoded);
    ASSERT_TRUE(decoded);
    EXPECT_GT(decoded->size(), 100U);
    EXPECT_LT(decoded->size(), elements.size());
    EXPECT_EQ(*decoded, std::vector<AccessibilityElement>(elements.begin(), elements.begin() + std::ptrdiff_t(decoded->size())));
}

} // namespace
} // namespace vorlix::standin
