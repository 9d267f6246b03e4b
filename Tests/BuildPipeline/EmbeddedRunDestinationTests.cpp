/*
 * Checks which controls, labels, screen descriptions and build and run settings the embedded
 * simulator destination gives, using devices made by hand instead of borrowed ones. `simulator`
 * makes such a device, and `controls` turns the actions it offers into a set of names that a table
 * row can state in full. The fixture's destinations share one pool and point at a path that is not
 * meant to hold a device set. Settings come back as tasks, so those tests wait for them before
 * they compare.
 */
#include "BuildPipeline/BuildRequests.h"
#include "BuildPipeline/Run/EmbeddedRunDestination.h"
#include "BuildPipeline/Run/MacRunDestination.h"
#include "BuildPipeline/Run/PhysicalDeviceRunDestination.h"
#include "Simulator/SimulatorHosting/EmbeddedDevicePool.h"
#include "Support/AwaitTask.h"
#include "Support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

namespace vorlix {
namespace {

using Family = Device::Family;

// Each call draws a new id and borrow token, so two devices made with the same arguments are still
// different devices. Only the family, the embedded flag and the action button flag vary; the rest
// is fixed, which lets tests compare against "Sim" and "iOS 18.2".
Device simulator(Family family, bool embedded, bool actionButton = false)
{
    return Device { .id = Device::ID { UUID::random() }, .name = "Sim", .runtimeName = "iOS 18.2", .runtimeVersion = std::nullopt, .family = family,
        .hasActionButton = actionButton, .state = Device::State::booted, .isEmbedded = embedded, .isNew = false, .borrowToken = UUID::random() };
}

// The names of the controls a device offers.
std::set<std::string> controls(const Device& device)
{
    std::set<std::string> names;
    // An action that is not offered comes back empty, so only its presence is recorded. Nothing is
    // run, which is why devices that no pool has lent will do here.
    const auto add = [&names](const char* name, bool present) {
        if (present)
            names.insert(name);
    };
    add("screenshot", captureScreenshotAction(device).has_value());
    add("toggleAppearance", toggleAppearanceAction(device).has_value());
    add("setAppearance", setAppearanceAction(device).has_value());
    add("keyboard", toggleKeyboardAction(device).has_value());
    add("readSize", readContentSizeCategoryAction(device).has_value());
    add("setSize", setContentSizeCategoryAction(device).has_value());
    add("contrast", toggleIncreaseContrastAction(device).has_value());
    add("home", navigateHomeAction(device).has_value());
    add("widget", addWidgetAction(device).has_value());
    add("lock", lockDeviceAction(device).has_value());
    add("siri", activateSiriAction(device).has_value());
    add("side", pressSideButtonAction(device).has_value());
    add("actionButton", pressActionButtonAction(device).has_value());
    add("rotate", rotateDeviceAction(device).has_value());
    return names;
}

TEST(SimulatorDeviceHandle, OffersTheControlsOfItsFamilyOnlyWhenEmbedded)
{
    // These names belong to families with a phone-like screen and to the two unspecific families.
    // The watch rows leave the whole set out.
    const std::set<std::string> screen { "toggleAppearance", "setAppearance", "keyboard", "readSize", "setSize", "contrast", "rotate" };
    const std::set<std::string> always { "screenshot", "home", "widget", "lock" };
    // The base is taken by value, so `always` stays as it is and each row starts from the same
    // four names.
    const auto with = [](std::set<std::string> base, std::initializer_list<std::set<std::string>> more) {
        for (const auto& names : more)
            base.insert(names.begin(), names.end());
        return base;
    };
    struct Case {
        const char* name;
        Device device;
        std::set<std::string> offered;
    };
    // The action button flag alone is not enough: the iPad row sets it and still expects no
    // "actionButton", while the iPhone and watch rows get it. The first row has the flag too, but
    // it is not embedded and so offers nothing.
    const Case cases[] = {
        { "Xcode's own set", simulator(Family::iphone, false, true), {} },
        { "iPhone", simulator(Family::iphone, true), with(always, { screen, { "siri" } }) },
        { "iPhone with action button", simulator(Family::iphone, true, true), with(always, { screen, { "siri", "actionButton" } }) },
        { "iPad with action button", simulator(Family::ipad, true, true), with(always, { screen, { "siri" } }) },
        { "watch", simulator(Family::watch, true), with(always, { { "siri", "side" } }) },
        { "watch with action button", simulator(Family::watch, true, true), with(always, { { "siri", "side", "actionButton" } }) },
        { "unknown", simulator(Family::unknown, true, true), with(always, { screen }) },
        { "any", simulator(Family::any, true), with(always, { screen }) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Whole sets are compared, so a control offered by mistake fails the row just as a missing
        // one does.
        EXPECT_EQ(controls(c.device), c.offered);
        // The description does not depend on embedding: the first row offers no control and still
        // has a descriptor.
        EXPECT_TRUE(deviceDescriptor(c.device));
    }
}

TEST(SimulatorDeviceHandle, DescribesItsScreenByFamily)
{
    const Device phone = simulator(Family::iphone, false);
    const DeviceDescriptor descriptor = *deviceDescriptor(phone);
    EXPECT_EQ(descriptor.id, phone.id.rawValue.uuidString());
    EXPECT_EQ(descriptor.runtimeName, "iOS 18.2");
    // The ratios and the radius are compared exactly, so a change in how they are computed shows
    // up here even if it only moves the last digits.
    EXPECT_EQ(descriptor.screenAspectRatio, 0.46153846153846156);
    EXPECT_EQ(descriptor.screenCornerRadius, 0.13);
    EXPECT_EQ(deviceDescriptor(simulator(Family::watch, true))->screenAspectRatio, 0.8223350253807107);
    // A family without a known screen still gets a descriptor; its screen fields are empty rather
    // than filled with a phone's values.
    const DeviceDescriptor any = *deviceDescriptor(simulator(Family::any, true));
    EXPECT_EQ(any.family, "any");
    EXPECT_EQ(any.screenCornerRadius, std::nullopt);
    EXPECT_EQ(any.screenAspectRatio, std::nullopt);
    EXPECT_EQ(any.screenBezelPath, std::nullopt);
}

class EmbeddedRunDestinationTest : public ::testing::Test {
protected:
    EmbeddedRunDestination destination(Family family) { return EmbeddedRunDestination(pool, "/nowhere", family); }

    // Members are destroyed in reverse order, so the pool goes first and this one after it.
    test::DrainEventsAtEnd drain;
    EmbeddedDevicePool pool;
};

TEST_F(EmbeddedRunDestinationTest, LabelsTheDeviceByNameElseByFamily)
{
    const std::pair<Family, const char*> cases[] = {
        { Family::iphone, "iPhone" }, { Family::ipad, "iPad" }, { Family::watch, "Apple Watch" }, { Family::any, "Simulator" }, { Family::unknown, "Simulator" }
    };
    for (const auto& [family, label] : cases)
        EXPECT_EQ(destination(family).deviceLabel(std::nullopt), label);
    // The device's name wins even when its family is not the destination's: a watch destination
    // given an iPhone named "Sim" answers "Sim", not "Apple Watch".
    EXPECT_EQ(destination(Family::watch).deviceLabel(simulator(Family::iphone, true)), "Sim");
}

TEST(RunDestinationDeviceName, IsTheDescriptorsNameElsePreview)
{
    EXPECT_EQ(deviceName(std::optional(simulator(Family::iphone, true))), "Sim");
    EXPECT_EQ(deviceName(std::optional<Device>()), "Preview");
    EXPECT_EQ(deviceName(std::optional(MacDeviceHandle {})), "Preview") << "a handle without a descriptor";
    ConnectedDevice phone;
    phone.name = "Ana's iPhone";
    EXPECT_EQ(deviceName(std::optional(phone)), "Preview") << "a connected device has no descriptor";
}

TEST_F(EmbeddedRunDestinationTest, BuildsForTheSimulatorOfItsFamily)
{
    // The source is plain code, with no project to take names from, so target, bundle identifier
    // and team are expected to be empty.
    const auto settings = test::awaitTask(destination(Family::watch).buildSettings(test::sampleBuildProject(), BuildSettings::Source::code("x"), nullptr));
    EXPECT_EQ(settings.destination, BuildSettings::Destination::simulator());
    EXPECT_EQ(settings.deviceFamily, Family::watch);
    EXPECT_EQ(settings.targetName, std::nullopt);
    EXPECT_EQ(settings.bundleID, std::nullopt);
    EXPECT_EQ(settings.signingTeamID, std::nullopt);
}

TEST_F(EmbeddedRunDestinationTest, MirrorsTheLocationForTheCapabilityOrAFolderThatAsksForIt)
{
    ProjectCapabilities location;
    location.enable("location", "To find you");
    const std::filesystem::path asking = test::temporaryRoot() / "Asking";
    std::filesystem::create_directories(asking);
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before a destination reads it.
    std::ofstream(asking / "Project.json")
        << R"({"name":"P","targets":{"App":{"type":"application","platform":"iOS","info":{"properties":{"NSLocationWhenInUseUsageDescription":"Here"}}}}})";
    const std::filesystem::path quiet = test::temporaryRoot() / "Quiet";
    std::filesystem::create_directories(quiet);
    // A description that cannot be parsed must count as not asking for the location; the run
    // settings still come back.
    std::ofstream(quiet / "Project.json") << "{ not json";

    struct Case {
        const char* name;
        ProjectCapabilities capabilities;
        BuildSettings::Source source;
        bool mirrors;
    };
    // The first two rows pair the capability with sources that cannot ask for the location
    // themselves, so their result comes from the capability alone. The other rows have no
    // capability, so there only the folder can decide.
    const Case cases[] = {
        { "capability, no folder", location, BuildSettings::Source::directory("/does/not/exist"), true },
        { "capability, code", location, BuildSettings::Source::code("x"), true },
        { "folder asking", {}, BuildSettings::Source::directory(asking), true },
        { "unreadable folder", {}, BuildSettings::Source::directory(quiet), false },
        { "missing folder", {}, BuildSettings::Source::directory("/does/not/exist"), false },
        { "code", {}, BuildSettings::Source::code("x"), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto settings = test::awaitTask(destination(Family::iphone).runSettings(test::sampleBuildProject(c.capabilities), c.source));
        EXPECT_EQ(settings.requiresLocationMirroring, c.mirrors);
    }
}

TEST(SimulatorKeyboardLanguageSyncPreference, IsOffUntilWritten)
{
    const auto defaults = UserDefaults::makeInMemory();
    // `read` tells a preference that was never written from one set to false, while `settingValue`
    // gives false for the missing one.
    EXPECT_EQ(SimulatorKeyboardLanguageSyncPreference::read(*defaults), std::nullopt);
    EXPECT_FALSE(settingValue<SimulatorKeyboardLanguageSyncPreference>(*defaults));
    setSettingValue<SimulatorKeyboardLanguageSyncPreference>(*defaults, true);
    // The raw key is spelled out so that renaming it, which would lose the values users have
    // stored, fails the test.
    EXPECT_TRUE(defaults->boolValue("app.vorlix.EmbeddedSimulator.UseMacOSKeyboardLanguage"));
    EXPECT_TRUE(settingValue<SimulatorKeyboardLanguageSyncPreference>(*defaults));
}

} // namespace
} // namespace vorlix
