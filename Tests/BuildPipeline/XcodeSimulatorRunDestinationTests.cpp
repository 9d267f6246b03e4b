/*
 * Checks how a simulator destination turns its choice of model or family into a device request and
 * a label. A table pairs destinations with the request and label expected of them, and one loop
 * puts the rows through the same checks. The lines after the loop cover what a row can't: the
 * label of an actual device, the preferred family and the simctl controller. No device is borrowed
 * or booted.
 */
#include "BuildPipeline/Run/XcodeSimulatorRunDestination.h"

#include <gtest/gtest.h>

namespace vorlix {
namespace {

using Family = Device::Family;
using NameMatch = DeviceRequest::NameMatch;

TEST(XcodeSimulatorRunDestination, AsksForThePickedModelElseTheFamilyAndIsLabelledAccordingly)
{
    // An iPad, so that a family taken from the model can be told from the iPhone family passed
    // beside it in the last row.
    const DeviceModel iPadAir { .id = Device::ID { UUID::random() }, .name = "iPad Air 13-inch (M2)", .family = Family::ipad };
    struct Case {
        const char* name;
        XcodeSimulatorRunDestination destination;
        std::optional<NameMatch> requestedName;
        Family requestedFamily;
        std::string label;
    };
    const Case cases[] = {
        { "no model, iPad", XcodeSimulatorRunDestination(Family::ipad), std::nullopt, Family::ipad, "iPad" },
        { "no model, iPhone", XcodeSimulatorRunDestination(Family::iphone), std::nullopt, Family::iphone, "iPhone" },
        { "no model, watch", XcodeSimulatorRunDestination(Family::watch), std::nullopt, Family::watch, "Apple Watch" },
        { "no model, any", XcodeSimulatorRunDestination(Family::any), std::nullopt, Family::any, "Simulator" },
        { "no model, unknown", XcodeSimulatorRunDestination(Family::unknown), std::nullopt, Family::unknown, "Simulator" },
        { "a model", XcodeSimulatorRunDestination(iPadAir), NameMatch::exact(iPadAir.name), Family::ipad, iPadAir.name },
        // The model's family wins over the one the destination was given.
        { "a model of another family",
            XcodeSimulatorRunDestination(XcodeSimulatorRunDestination(Family::iphone).pool(), iPadAir, Family::iphone),
            NameMatch::exact(iPadAir.name), Family::ipad, iPadAir.name },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DeviceRequest request = c.destination.deviceRequest();
        EXPECT_EQ(request.name, c.requestedName);
        EXPECT_EQ(request.deviceFamily, c.requestedFamily);
        // A picked model narrows the name and the family, but not the runtime or the priority.
        EXPECT_EQ(request.runtime, DeviceRequest::RuntimePreference::any());
        EXPECT_FALSE(request.shouldPrioritize);
        // With no device yet, the label falls back to the model's name, then to the family.
        EXPECT_EQ(c.destination.deviceLabel(std::nullopt), c.label);
    }
    const Device device { .id = Device::ID { UUID::random() },
        .name = "My iPhone",
        .runtimeName = std::nullopt,
        .runtimeVersion = std::nullopt,
        .family = Family::iphone,
        .hasActionButton = false,
        .state = Device::State::booted,
        .isEmbedded = false,
        .isNew = false,
        .borrowToken = UUID::random() };
    // An actual device's name beats the picked model's: the label is My iPhone though the
    // destination names an iPad Air.
    EXPECT_EQ(XcodeSimulatorRunDestination(iPadAir).deviceLabel(device), "My iPhone");
    EXPECT_EQ(XcodeSimulatorRunDestination(iPadAir).preferredFamily(), Family::ipad);
    EXPECT_FALSE(XcodeSimulatorRunDestination(Family::ipad).appController().executor.deviceSetPath) << "simctl addresses Xcode's own set";
}

} // namespace
} // namespace vorlix
