// The run targets a destination offers and the user's stored choice among them.
#include "App/RunTargets/ExternalRunTargetSelection.h"

#include "Simulator/Models/DeviceModel.h"

#include <gtest/gtest.h>

namespace vorlix {
namespace {

using DeviceFamily = Device::Family;

// The one word given becomes both identifier and name, and its third value is derived from it:
// "Phone" yields "Phone", "Phone" and "app.vorlix.Phone". The four platform flags read iPhone,
// iPad, Mac, watch, in that order. Without a product type the target is an application, which
// matters because the default choice prefers applications.
RunTargetOption target(std::string id, SupportedPlatforms platforms, std::string productType = "com.apple.product-type.application")
{
    return RunTargetOption { id, id, "app.vorlix." + id, platforms, std::move(productType) };
}

const RunTargetOption phoneApp = target("Phone", SupportedPlatforms(true, false, false, false));
const RunTargetOption watchApp = target("Watch", SupportedPlatforms(false, false, false, true));
const RunTargetOption macApp = target("Mac", SupportedPlatforms(false, false, true, false));
const RunTargetOption widgets = target("Widgets", SupportedPlatforms(true, false, false, false), "com.apple.product-type.app-extension");
// The widgets come before the phone app on purpose: a default that merely took the first entry
// would give the widgets, so the tests can tell "first application" from "first target". The list
// copies the constants above and must stay below them, since globals in one source file are
// initialised from top to bottom.
const std::vector<RunTargetOption> all { widgets, phoneApp, watchApp, macApp };

TEST(ExternalRunTargets, EachDestinationPresentsItsStoredTargetElseItsDefault)
{
    // Each row pairs the targets a destination offers with a stored identifier and the target that
    // must come out. For the iPhone the offer is widgets and phone app, so "Widgets" is found as
    // stored, while "Gone" matches neither and falls back to the phone app. A stored "Phone" does
    // not help the watch or the Mac, because the phone app is filtered out before the lookup.
    const struct {
        const char* name;
        std::vector<RunTargetOption> options;
        std::optional<std::string> stored;
        std::optional<RunTargetOption> presented;
    } cases[] = {
        { "the stored target", run_targets::options(all, DeviceFamily::iphone), "Widgets", widgets },
        { "nothing stored: the first application", run_targets::options(all, DeviceFamily::iphone), std::nullopt, phoneApp },
        { "a target that is gone: the default", run_targets::options(all, DeviceFamily::iphone), "Gone", phoneApp },
        { "a watch runs only watch targets", run_targets::options(all, DeviceFamily::watch), "Phone", watchApp },
        { "any family takes every device target", run_targets::options(all, DeviceFamily::any), std::nullopt, phoneApp },
        { "this machine runs its own targets", run_targets::macOptions(all), "Phone", macApp },
        { "no targets: none", {}, "Phone", std::nullopt },
    };
    for (const auto& each : cases)
        EXPECT_EQ(run_targets::option(each.options, each.stored), each.presented) << each.name;
    // No target in the list has its iPad flag set, and an iPhone target does not stand in for one.
    EXPECT_EQ(run_targets::options(all, DeviceFamily::ipad), std::vector<RunTargetOption> {});
}

TEST(ExternalRunTargets, AStoredChoiceIsForgottenOnlyWhenItsDestinationHasNothingToPresent)
{
    // The values are, in order, the Simulator app's choice, the Mac's choice and the choices per
    // device family.
    ExternalRunTargetSelection selection { "Gone", "Mac", { { DeviceFamily::iphone, "Widgets" }, { DeviceFamily::ipad, "Phone" } } };
    // The family passed here is the one the Simulator app would run; the Mac and the stored device
    // families are checked against the list on their own.
    selection.prune(all, DeviceFamily::iphone);
    // A stale identifier stays while a default stands in for it, so a target that comes back is
    // chosen again; the iPad has no target at all.
    EXPECT_EQ(selection, (ExternalRunTargetSelection { "Gone", "Mac", { { DeviceFamily::iphone, "Widgets" } } }));
    // The phone app alone leaves a watch simulator and the Mac with nothing, so both choices go.
    // The iPhone's "Widgets" is missing from the list too, yet it stays because the phone app can
    // be presented in its place.
    selection.prune({ phoneApp }, DeviceFamily::watch);
    EXPECT_EQ(selection, (ExternalRunTargetSelection { std::nullopt, std::nullopt, { { DeviceFamily::iphone, "Widgets" } } }));
}

TEST(ExternalRunTargets, AnEmptyListPresentsNothingAndPruningForgetsEveryChoice)
{
    ExternalRunTargetSelection selection { "Phone", "Mac", { { DeviceFamily::iphone, "Phone" }, { DeviceFamily::watch, "Watch" } } };
    // The families without a device of their own, any and unknown, are included because they
    // gather targets across platforms and must also cope with an empty list.
    for (const DeviceFamily family :
        { DeviceFamily::iphone, DeviceFamily::ipad, DeviceFamily::watch, DeviceFamily::any, DeviceFamily::unknown })
        EXPECT_EQ(run_targets::option(run_targets::options({}, family), "Phone"), std::nullopt);
    EXPECT_EQ(run_targets::option(run_targets::macOptions({}), "Mac"), std::nullopt);
    // With no targets no destination has a default to fall back on, so what is left equals a
    // freshly made selection.
    selection.prune({}, DeviceFamily::iphone);
    EXPECT_EQ(selection, ExternalRunTargetSelection {});
}

TEST(ExternalRunTargets, WhatEachFamilyOffers)
{
    const RunTargetOption phoneAndPad = target("Universal", SupportedPlatforms(true, true, false, false));
    const RunTargetOption nowhere = target("Nowhere", SupportedPlatforms(false, false, false, false));
    const RunTargetOption everywhere = target("Everywhere", SupportedPlatforms(true, true, true, true));
    // The order is mixed on purpose: the expected lists below keep it, so filtering must not sort.
    // The target without platforms belongs in none of them, and the one with all platforms belongs
    // in every one.
    const std::vector<RunTargetOption> list { macApp, nowhere, phoneAndPad, watchApp, everywhere };
    const struct {
        const char* name;
        std::vector<RunTargetOption> offered;
        std::vector<RunTargetOption> expected;
    } cases[] = {
        { "iPhone", run_targets::options(list, DeviceFamily::iphone), { phoneAndPad, everywhere } },
        { "iPad", run_targets::options(list, DeviceFamily::ipad), { phoneAndPad, everywhere } },
        { "watch", run_targets::options(list, DeviceFamily::watch), { watchApp, everywhere } },
        { "any: every device target, never the Mac's alone", run_targets::options(list, DeviceFamily::any),
            { phoneAndPad, watchApp, everywhere } },
        { "unknown: as any", run_targets::options(list, DeviceFamily::unknown), { phoneAndPad, watchApp, everywhere } },
        { "the Mac", run_targets::macOptions(list), { macApp, everywhere } },
    };
    for (const auto& each : cases)
        EXPECT_EQ(each.offered, each.expected) << each.name;
}

TEST(ExternalRunTargets, TheDefaultIsTheFirstApplicationElseTheFirstAndTheFirstOfTwoEqualIdentifiersWins)
{
    const RunTargetOption extension
        = target("Extension", SupportedPlatforms(true, false, false, false), "com.apple.product-type.app-extension");
    // This product type begins with the application type but is not equal to it. Were a prefix
    // enough to count as an application, the clip would be the default below instead of the
    // extension standing before it.
    const RunTargetOption clip
        = target("Clip", SupportedPlatforms(true, false, false, false), "com.apple.product-type.application.on-demand-install-capable");
    // The twin shares the identifier "Phone" and differs in name alone, so the name is what shows
    // which of the two was found.
    RunTargetOption twin = phoneApp;
    twin.name = "Twin";
    EXPECT_EQ(run_targets::option({ extension, clip }, std::nullopt), extension);
    EXPECT_EQ(run_targets::option({ extension, clip }, "Gone"), extension);
    // The extension in front makes sure that the identifier decides here and not the position. The
    // result is dereferenced directly, so the lookup has to find something.
    EXPECT_EQ(run_targets::option({ extension, phoneApp, twin }, "Phone")->name, "Phone");
}

TEST(ExternalRunTargets, AChoiceThatIsGoneStaysStoredAndTakesEffectWhenItsTargetReturns)
{
    ExternalRunTargetSelection selection;
    selection.setXcodeSimulatorTarget("Widgets");
    // "Widgets" is not in this list, but the phone app still gives the iPhone something to
    // present, so pruning leaves the identifier alone.
    selection.prune({ phoneApp }, DeviceFamily::iphone);
    EXPECT_EQ(selection.xcodeSimulatorTargetID, "Widgets");
    // The stored identifier and the presented target differ at this point: "Widgets" is kept while
    // the phone app is shown.
    EXPECT_EQ(run_targets::option(run_targets::options({ phoneApp }, DeviceFamily::iphone), selection.xcodeSimulatorTargetID), phoneApp);
    selection.prune(all, DeviceFamily::iphone);
    EXPECT_EQ(run_targets::option(run_targets::options(all, DeviceFamily::iphone), selection.xcodeSimulatorTargetID), widgets);
}

TEST(ExternalRunTargets, DeviceChoicesAreKeptPerFamilyAndChoosingNoneForgetsOne)
{
    const RunTargetOption padApp = target("Pad", SupportedPlatforms(false, true, false, false));
    ExternalRunTargetSelection selection;
    selection.setPhysicalTarget(DeviceFamily::iphone, "Widgets");
    selection.setPhysicalTarget(DeviceFamily::ipad, "Pad");
    // A second choice for the same family replaces the first and leaves the iPad's entry as it
    // was.
    selection.setPhysicalTarget(DeviceFamily::iphone, "Phone");
    selection.setMacTarget("Mac");
    EXPECT_EQ(selection,
        (ExternalRunTargetSelection { std::nullopt, "Mac", { { DeviceFamily::iphone, "Phone" }, { DeviceFamily::ipad, "Pad" } } }));
    // Choosing none removes the family's entry altogether; an entry left behind without a value
    // would make the comparison below fail.
    selection.setPhysicalTarget(DeviceFamily::ipad, std::nullopt);
    selection.setMacTarget(std::nullopt);
    EXPECT_EQ(selection, (ExternalRunTargetSelection { std::nullopt, std::nullopt, { { DeviceFamily::iphone, "Phone" } } }));
    // Each family resolves its own entry among its own targets.
    const std::vector<RunTargetOption> list { widgets, phoneApp, padApp };
    EXPECT_EQ(
        run_targets::option(run_targets::options(list, DeviceFamily::iphone), selection.physicalTargetIDByFamily.at(DeviceFamily::iphone)),
        phoneApp);
    // The iPad's entry is gone by now, so this passes no identifier and gets the default among the
    // iPad's own targets.
    EXPECT_EQ(run_targets::option(run_targets::options(list, DeviceFamily::ipad), std::nullopt), padApp);
}

TEST(ExternalRunTargets, PickingAWatchModelWithoutAWatchTargetForgetsTheSimulatorAppsChoiceForGood)
{
    const std::vector<RunTargetOption> list { phoneApp, widgets };
    ExternalRunTargetSelection selection { "Widgets", "Mac", { { DeviceFamily::iphone, "Widgets" } } };
    // The list has iPhone targets, so this first call must change nothing.
    selection.pruneSimulatorApp(list, DeviceFamily::iphone);
    EXPECT_EQ(selection.xcodeSimulatorTargetID, "Widgets");
    selection.pruneSimulatorApp(list, DeviceFamily::watch);
    // Only the Simulator app's choice is dropped. "Mac" survives although the list holds no Mac
    // target, which a full prune would have forgotten.
    EXPECT_EQ(selection, (ExternalRunTargetSelection { std::nullopt, "Mac", { { DeviceFamily::iphone, "Widgets" } } }));
    // Going back to an iPhone model does not restore the choice: the identifier was erased, not
    // set aside, so the default phone app is presented and not the widgets.
    selection.pruneSimulatorApp(list, DeviceFamily::iphone);
    EXPECT_EQ(selection.xcodeSimulatorTargetID, std::nullopt);
    EXPECT_EQ(run_targets::option(run_targets::options(list, DeviceFamily::iphone), selection.xcodeSimulatorTargetID), phoneApp);
}

TEST(ExternalRunTargets, TheSimulatorAppFamilyFollowsTheModelElseThePlatforms)
{
    const DeviceModel watchModel { Device::ID {}, "Apple Watch Series 10 (46mm)", DeviceFamily::watch };
    const struct {
        const char* name;
        std::optional<DeviceModel> model;
        SupportedPlatforms platforms;
        DeviceFamily family;
    } cases[] = {
        { "the model's family wins", watchModel, SupportedPlatforms(true, true, false, false), DeviceFamily::watch },
        { "iPhone first", std::nullopt, SupportedPlatforms(true, true, false, true), DeviceFamily::iphone },
        { "then iPad", std::nullopt, SupportedPlatforms(false, true, false, true), DeviceFamily::ipad },
        { "then the watch", std::nullopt, SupportedPlatforms(false, false, true, true), DeviceFamily::watch },
        { "else any", std::nullopt, SupportedPlatforms(false, false, true, false), DeviceFamily::any },
    };
    for (const auto& each : cases)
        EXPECT_EQ(ExternalRunTargetSelection::simulatorFamily(each.model, each.platforms), each.family) << each.name;
}

} // namespace
} // namespace vorlix
