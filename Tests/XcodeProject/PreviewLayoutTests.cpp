/*
 * Checks how runnable targets become a preview layout: which device families a target counts for,
 * how the slots are ordered, and which watch app is paired with which phone app. previewTarget
 * builds the targets in memory from names, platforms, family numbers and schemes. The first test
 * asks single targets for their families. The later ones wrap targets in a project, call
 * previewLayout, and compare slots and pairs by value.
 */
#include "XcodeProject/XcodeProjectImport/ImportedXcodeProject.h"

#include <gtest/gtest.h>

namespace vorlix {
namespace {

using Family = Device::Family;
using Target = ImportedXcodeProject::RunnableTarget;
using Pair = ImportedXcodeProject::PreviewLayout::WatchCompanionPair;

// Without a scheme the target's name stands in for it, so targets with different names share a
// scheme only when a test passes one. The identifier is derived too: "Alpha" gives
// "com.example.Alpha".
Target previewTarget(std::string name, std::vector<std::string> platforms, std::vector<int> families = {}, std::string scheme = {})
{
    return Target{ImportedXcodeProject::Container::xcodeProject("/p/App.xcodeproj"), scheme.empty() ? name : scheme, name,
                  "com.example." + name, name + ".app", "com.apple.product-type.application", std::move(platforms),
                  std::move(families), std::nullopt};
}

const std::vector<std::string> phone {"iphoneos", "iphonesimulator"};
const std::vector<std::string> watch {"watchos", "watchsimulator"};

TEST(PreviewLayout, GivesEachTargetItsDeviceFamiliesFromPlatformsAndFamilyNumbers)
{
    struct Row {
        std::vector<std::string> platforms;
        std::vector<int> numbers;
        std::vector<Family> expected;
    };
    // On an iPhone platform, no number means iPhone, 1 adds iPhone, 2 adds iPad, and 3 or 4 alone
    // leave nothing. The result follows family order rather than the numbers' order, so {2, 1}
    // still gives iPhone first. Platform names match in either case.
    const Row rows[] = {
        {phone, {}, {Family::iphone}},
        {phone, {1, 2}, {Family::iphone, Family::ipad}},
        {phone, {2}, {Family::ipad}},
        {phone, {3}, {}},
        {phone, {4}, {}},
        {{"iPhoneOS"}, {2, 1}, {Family::iphone, Family::ipad}},
        {{"WatchSimulator"}, {4}, {Family::watch}},
        {{"watchos", "iphonesimulator"}, {}, {Family::iphone, Family::watch}},
        {{"macosx"}, {1}, {}},
        {{"appletvos"}, {}, {}},
    };
    for (const auto& row : rows) {
        const auto target = previewTarget("T", row.platforms, row.numbers);
        EXPECT_EQ(target.deviceFamilies(), row.expected) << testing::PrintToString(row.platforms) << testing::PrintToString(row.numbers);
        // Families come in the order iPhone, iPad, watch, so a first entry other than watch proves
        // a phone or pad. The empty check must come first, because front() on an empty vector is
        // undefined.
        EXPECT_EQ(target.runsOnPhoneOrPad(), !row.expected.empty() && row.expected.front() != Family::watch);
    }
}

TEST(PreviewLayout, OrdersSlotsByFamilyThenFinderOrderOfTheirNames)
{
    const ImportedXcodeProject project{"/p", {
        previewTarget("Zeta", phone, {2}),
        previewTarget("Beta", watch),
        previewTarget("Mac", {"macosx"}),
        previewTarget("Alpha", phone, {1, 2}),
        previewTarget("App10", phone),
        previewTarget("App9", phone),
    }};
    const auto layout = project.previewLayout();
    std::vector<std::string> names;
    for (const auto& slot : layout.previewSlots)
        names.push_back(slot.buildTargetName);
    // Alpha, App9 and App10 start with iPhone, Zeta with iPad, Beta with watch. Mac has no family
    // and gets no slot. App9 precedes App10 because the digits compare as numbers.
    EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "App9", "App10", "Zeta", "Beta"}));
    // Index 3 is Alpha's place in the input, so a slot still leads back to its target after
    // sorting.
    EXPECT_EQ(layout.previewSlots[0].targetID, project.runnableTargets[3].id());
    EXPECT_EQ(layout.previewSlots[0].bundleIdentifier, "com.example.Alpha");
    EXPECT_EQ(layout.previewSlots[0].deviceFamilies, (std::vector<Family>{Family::iphone, Family::ipad}));

    EXPECT_EQ(ImportedXcodeProject{}.previewLayout(), ImportedXcodeProject::PreviewLayout{});
    EXPECT_EQ(ImportedXcodeProject({"/p", {previewTarget("Mac", {"macosx"})}}).previewLayout(), ImportedXcodeProject::PreviewLayout{});
}

TEST(PreviewLayout, PairsEachWatchAppOnceWithAPhoneAppPreferringItsScheme)
{
    const auto a = previewTarget("A", phone, {}, "Shop");
    const auto b = previewTarget("B", phone, {}, "Main");
    const auto w1 = previewTarget("W1", watch, {}, "Main");
    const auto w2 = previewTarget("W2", watch, {}, "Other");
    const auto pairsOf = [](std::vector<Target> targets) { return ImportedXcodeProject{"/p", std::move(targets)}.previewLayout().watchCompanionPairs; };

    // A finds no watch app of its scheme and takes the first left, although W1 has B's scheme.
    EXPECT_EQ(pairsOf({a, b, w1, w2}), (std::vector<Pair>{{w1.id(), a.id()}, {w2.id(), b.id()}}));
    // A takes W2, the first left, and B then gets W1 of its own scheme. The pairs list W1 first
    // although the input has W2 first.
    EXPECT_EQ(pairsOf({a, b, w2, w1}), (std::vector<Pair>{{w1.id(), b.id()}, {w2.id(), a.id()}}));
    // One watch app goes to the first phone app, whatever the second's scheme.
    const auto main = previewTarget("M", phone, {}, "Main");
    EXPECT_EQ(pairsOf({a, main, w1}), (std::vector<Pair>{{w1.id(), a.id()}}));
    EXPECT_TRUE(pairsOf({w1, w2}).empty());
    EXPECT_TRUE(pairsOf({a, b}).empty());
    // Watch apps without a phone app form no pair but keep their slots.
    EXPECT_EQ(ImportedXcodeProject({"/p", {w1, w2}}).previewLayout().previewSlots.size(), 2u);
}

} // namespace
} // namespace vorlix
