/*
 * Gives simulator tests one call that takes an app from a list of texts to running on a device. It
 * writes the bundle, installs it in the sandbox's device set, then asks the device's runtime over
 * a connection to launch it. The order matters because the launch request names the app by bundle
 * identifier alone.
 */
#pragma once

#include "Simulator/PrivateSimulatorBridge/CoreDevice.h"
#include "StandIns/App/StandInApp.h"
#include "StandIns/DeviceSetStore/InstalledApps.h"
#include "StandIns/SimRuntime/RuntimeControl.h"
#include "Support/SimulatorSandbox/SimulatorSandbox.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorlix::test {

// Builds an app "com.example.NAME" showing `texts`, with these further Info.plist keys, installs
// it on the running device and launches it in front, as the stand-in build and simctl would.
inline void launchStandInApp(const SimulatorSandbox& sandbox, const CoreDevice& device, const std::string& name,
    std::vector<std::string> texts, JSON infoPlist = JSON::object())
{
    namespace rc = standin::runtimecontrol;
    const UUID udid = device.id().rawValue;
    const std::string identifier = "com.example." + name;
    const auto bundle = standin::writeAppBundle(sandbox.root() / "Build",
        { .name = name,
            .bundleIdentifier = identifier,
            .executableName = name,
            .content = { .screenTexts = std::move(texts) },
            .infoPlist = std::move(infoPlist) },
        SimulatorSandbox::standInAppPath());
    const auto installed = standin::installApp(standin::DeviceSetStore(sandbox.deviceSet()), udid, bundle);
    // A failed assertion returns from this helper but not from the calling test, which carries on
    // unless it checks for a fatal failure itself.
    ASSERT_TRUE(std::holds_alternative<standin::InstalledApp>(installed));
    const auto connection = rc::Connection::open(udid, std::chrono::seconds(5), rc::Connection::Greeting::none);
    ASSERT_TRUE(connection);
    const auto answer = connection->request({ { "type", "launch" }, { "bundleIdentifier", identifier } }, rc::answerTimeout);
    // An answer without a type counts as a failure too, because the lookup falls back to an empty
    // string.
    ASSERT_TRUE(answer && answer->value("type", "") == "launched") << (answer ? answer->dump() : "no answer");
}

} // namespace vorlix::test
