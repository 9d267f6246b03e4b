// The run targets a destination offers and the user's stored choice among them.
#include "App/ProjectWindow/ExternalRunTargetSelection.h"

#include <gtest/gtest.h>

namespace vorlix {
namespace {

using DeviceFamily = Device::Family;

RunTargetOption target(std::string id, SupportedPlatforms platforms, std::string productType = "com.apple.product-type.application")
{
    return RunTargetOption { id, id, "app.vorlix." + id, platforms, std::move(productType) };
}

const RunTargetOption phoneApp = target("Phone", SupportedPlatforms(true, false, false, false));
const RunTargetOption watchApp = target("Watch", SupportedPlatforms(false, false, false, true));
const RunTargetOption macApp = target("Mac", SupportedPlatforms(false, false, true, false));
const RunTargetOption widgets = target("Widgets", SupportedPlatforms(true, false, false, false), "com.apple.product-type.app-extension");
const std::vector<RunTargetOption> all { widgets, phoneApp, watchApp, macApp };

TEST(ExternalRunTargets, EachDestinationPresentsItsStoredTargetElseItsDefault)
{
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
    EXPECT_EQ(run_targets::options(all, DeviceFamily::ipad), std::vector<RunTargetOption> {});
}

TEST(ExternalRunTargets, AStoredChoiceIsForgottenOnlyWhenItsDestinationHasNothingToPresent)
{
    ExternalRunTargetSelection selection { "Gone", "Mac", { { DeviceFamily::iphone, "Widgets" }, { DeviceFamily::ipad, "Phone" } } };
    selection.reconcile(all, DeviceFamily::iphone);
    // A stale identifier stays while a default stands in for it, so a target that comes back is
    // chosen again; the iPad has no target at all.
    EXPECT_EQ(selection, (ExternalRunTargetSelection { "Gone", "Mac", { { DeviceFamily::iphone, "Widgets" } } }));
    selection.reconcile({ phoneApp }, DeviceFamily::watch);
    EXPECT_EQ(selection, (ExternalRunTargetSelection { std::nullopt, std::nullopt, { { DeviceFamily::iphone, "Widgets" } } }));
}

} // namespace
} // namespace vorlix
