// The Simulator app's device model, chosen in a menu from the window's bundle.
#include "App/RunTargets/XcodeSimulatorDevicePicker.h"

#include <QMenu>

#include <gtest/gtest.h>

namespace vorlix::xcodeSimulatorDevicePickerTests {
namespace {

using Content = XcodeSimulatorDevicePicker::Content;
using Family = Device::Family;

// Each call draws a new random identifier, so two models built with the same name are still
// different devices. Tests that compare models pass the same constant along instead of building it
// again.
DeviceModel deviceModel(std::string name, Family family)
{
    return DeviceModel { Device::ID { UUID::random() }, std::move(name), family };
}

const DeviceModel phoneModel = deviceModel("iPhone 16 Pro", Family::iphone);
const DeviceModel padModel = deviceModel("iPad Air 13-inch (M3)", Family::ipad);

XcodeSimulatorPreviewMenuActions simulatorBundle(
    std::vector<DeviceModel> devices, bool loading, std::optional<DeviceModel> selected = std::nullopt)
{
    XcodeSimulatorPreviewMenuActions actions;
    // The flags are iPhone, iPad, Mac and Apple Watch, in that order.
    actions.supportedPlatforms = SupportedPlatforms(true, true, false, false);
    actions.devices = std::move(devices);
    actions.isLoading = loading;
    actions.selectedModel = std::move(selected);
    // Does nothing but is not null. A bundle without this function gets disabled rows, which only
    // the test for that case wants.
    actions.selectModel = [](std::optional<DeviceModel>) {};
    return actions;
}

// Takes the rows in menu order, including those that only inform, such as the loading row.
QStringList itemTexts(const QMenu& menu)
{
    QStringList texts;
    for (const QAction* action : menu.actions())
        texts << action->text();
    return texts;
}

// A list that has models wins over the loading flag: two models with loading still true give the
// picker and no loading row. Only an empty list lets the flag decide between "loading" and "no
// devices". The last case swaps the models to show that the menu keeps the bundle's order and does
// not sort.
TEST(XcodeSimulatorDevicePicker, ShowsTheLoadingRowOnlyUntilModelsArriveAndSaysWhenThereAreNone)
{
    const struct {
        const char* name;
        XcodeSimulatorPreviewMenuActions actions;
        Content content;
        QStringList items;
    } cases[] = {
        { "loading, nothing yet", simulatorBundle({}, true), Content::loading, { "Loading devices…" } },
        { "loading again over a list", simulatorBundle({ phoneModel, padModel }, true), Content::picker,
            { "iPhone 16 Pro", "iPad Air 13-inch (M3)" } },
        { "loaded, nothing found", simulatorBundle({}, false), Content::noDevices, { "No devices available" } },
        { "loaded", simulatorBundle({ padModel, phoneModel }, false), Content::picker, { "iPad Air 13-inch (M3)", "iPhone 16 Pro" } },
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        const XcodeSimulatorDevicePicker picker(each.actions);
        EXPECT_EQ(picker.content(), each.content);
        QMenu menu;
        picker.addTo(menu);
        EXPECT_EQ(itemTexts(menu), each.items);
        if (each.content != Content::picker) {
            // A row may be enabled or checkable, but not both, since both together would make it a
            // choice.
            for (const QAction* action : menu.actions())
                EXPECT_FALSE(action->isEnabled() && action->isCheckable()) << "no model can be picked";
        }
    }
}

TEST(XcodeSimulatorDevicePicker, ChecksTheSelectedModelAndHandsAChoiceBack)
{
    std::vector<std::optional<DeviceModel>> chosen;
    XcodeSimulatorPreviewMenuActions actions = simulatorBundle({ phoneModel, padModel }, false, phoneModel);
    // Captures the vector by reference, so the vector is declared before the menu and outlives its
    // actions.
    actions.selectModel = [&](std::optional<DeviceModel> choice) { chosen.push_back(choice); };
    QMenu menu;
    // The picker is a temporary, gone when this statement ends. The menu's actions must therefore
    // carry all they need for the trigger below.
    XcodeSimulatorDevicePicker(actions).addTo(menu);
    ASSERT_EQ(menu.actions().size(), 2);
    EXPECT_TRUE(menu.actions()[0]->isChecked());
    EXPECT_FALSE(menu.actions()[1]->isChecked());
    // Triggering the second row hands back the iPad model once. The vector would also show a
    // second call or a call made while the menu was being built.
    menu.actions()[1]->trigger();
    EXPECT_EQ(chosen, (std::vector<std::optional<DeviceModel>> { padModel }));
}

// The watch is selected but missing from the two listed models. The menu has no row to check,
// while the symbol is taken from the selected model's own family.
TEST(XcodeSimulatorDevicePicker, AModelOutsideTheListChecksNothingButStillGivesTheSymbol)
{
    const DeviceModel watch = deviceModel("Apple Watch Ultra 2 (49mm)", Family::watch);
    const XcodeSimulatorDevicePicker picker(simulatorBundle({ phoneModel, padModel }, false, watch));
    QMenu menu;
    picker.addTo(menu);
    for (const QAction* action : menu.actions())
        EXPECT_FALSE(action->isChecked()) << action->text().toStdString();
    EXPECT_EQ(picker.labelSymbol(), "applewatch");
}

TEST(XcodeSimulatorDevicePicker, WithoutASelectActionTheModelsAreListedButCannotBePicked)
{
    XcodeSimulatorPreviewMenuActions actions = simulatorBundle({ phoneModel, padModel }, false, padModel);
    // Leaves an empty function, which would throw if it were called.
    actions.selectModel = nullptr;
    QMenu menu;
    XcodeSimulatorDevicePicker(actions).addTo(menu);
    ASSERT_EQ(itemTexts(menu), (QStringList { "iPhone 16 Pro", "iPad Air 13-inch (M3)" }));
    for (QAction* action : menu.actions()) {
        EXPECT_FALSE(action->isEnabled());
        // Qt ignores a trigger on a disabled action, so the check mark stays on the iPad row, as
        // tested below.
        action->trigger();
    }
    EXPECT_TRUE(menu.actions()[1]->isChecked());
}

// A selected model decides alone: an iPad model gives an iPad symbol even in a project for iPhone
// only. Without one the platforms decide, and iPhone together with Mac and Apple Watch still gives
// "iphone". A project for Mac only falls back to "iphone" as well.
TEST(XcodeSimulatorDevicePicker, TheLabelSymbolFollowsTheModelElseTheProjectsPlatforms)
{
    const struct {
        const char* name;
        std::optional<DeviceModel> selected;
        SupportedPlatforms platforms;
        const char* symbol;
    } cases[] = {
        { "an iPad model", padModel, SupportedPlatforms(true, false, false, false), "ipad.gen2.landscape" },
        { "a model of any family", deviceModel("Any", Family::any), SupportedPlatforms(true, false, false, false),
            "ipad.landscape.and.iphone" },
        { "a model of no known family", deviceModel("Odd", Family::unknown), SupportedPlatforms(true, false, false, false),
            "questionmark.square.dashed" },
        { "iPhone and iPad", std::nullopt, SupportedPlatforms(true, true, false, false), "ipad.landscape.and.iphone" },
        { "iPhone", std::nullopt, SupportedPlatforms(true, false, true, true), "iphone" },
        { "iPad only", std::nullopt, SupportedPlatforms(false, true, false, false), "ipad.landscape" },
        { "Apple Watch only", std::nullopt, SupportedPlatforms(false, false, false, true), "applewatch" },
        { "Mac only", std::nullopt, SupportedPlatforms(false, false, true, false), "iphone" },
    };
    for (const auto& each : cases) {
        XcodeSimulatorPreviewMenuActions actions = simulatorBundle({ phoneModel }, false, each.selected);
        // Replaces the iPhone and iPad pair set by simulatorBundle. Otherwise each case without a
        // model would get the symbol for those two.
        actions.supportedPlatforms = each.platforms;
        EXPECT_EQ(XcodeSimulatorDevicePicker(actions).labelSymbol(), each.symbol) << each.name;
    }
}

} // namespace
} // namespace vorlix::xcodeSimulatorDevicePickerTests
