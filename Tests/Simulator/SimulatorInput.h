#pragma once

#include "Base/Process/Process.h"
#include "StandIns/App/StandInApp.h"
#include "StandIns/SimRuntime/AppProcesses.h"
#include "StandIns/SimRuntime/RuntimeControl.h"
#include "Support/AwaitTask.h"
#include "Support/SimulatorSandbox/SimulatorSandbox.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

namespace vorlix::test {

constexpr std::string_view hidClientClass = "SimulatorKit.SimDeviceLegacyHIDClient";

// What a simulated device made of the HID messages it received, in order, as its runtime
// reports them ({"type": "touch", "phase", "points"}, {"type": "key", "usage", "down"}, …).
inline std::vector<JSON> inputLog(const UUID& udid)
{
    namespace rc = standin::runtimecontrol;
    std::vector<JSON> events;
    const auto connection = rc::Connection::open(udid, std::chrono::seconds(2), rc::Connection::Greeting::none);
    if (!connection)
        return events;
    std::uint64_t from = 0;
    for (;;) {
        const auto answer = connection->request({ { "type", "input-log" }, { "from", from } }, rc::answerTimeout);
        if (!answer || answer->value("type", "") != "input-log")
            return events;
        for (const JSON& event : answer->at("events"))
            events.push_back(event);
        const std::uint64_t next = answer->at("next").get<std::uint64_t>();
        if (next == from)
            return events;
        from = next;
    }
}

// The log once it holds `count` events (what it holds after the wait otherwise).
inline std::vector<JSON> waitForInput(const UUID& udid, std::size_t count)
{
    std::vector<JSON> events;
    spinUntil([&] { return (events = inputLog(udid)).size() >= count; });
    return events;
}

inline JSON touch(const std::string& phase, JSON points)
{
    return { { "type", "touch" }, { "phase", phase }, { "points", std::move(points) } };
}

inline JSON key(std::uint16_t usage, bool down)
{
    return { { "type", "key" }, { "usage", usage }, { "down", down } };
}

// Installs a stand-in app on a booted device and launches it, in front; answers the file the
// app reports its input to.
inline std::filesystem::path launchReportingApp(SimulatorSandbox& sandbox, const UUID& udid, const std::string& bundleID)
{
    const auto app = standin::writeAppBundle(sandbox.root() / "Build",
        { .name = "Reporter", .bundleIdentifier = bundleID, .executableName = "Reporter" }, SimulatorSandbox::standInAppPath());
    const auto installed = awaitTask(Process::run(
        { .arguments = { "xcrun", "simctl", "--set", sandbox.deviceSet().string(), "install", udid.uuidString(), app.string() } }));
    EXPECT_TRUE(installed.status.isSuccess()) << installed.standardError;
    namespace rc = standin::runtimecontrol;
    const auto connection = rc::Connection::open(udid, std::chrono::seconds(2), rc::Connection::Greeting::none);
    EXPECT_TRUE(connection);
    const auto launched = connection ? connection->request({ { "type", "launch" }, { "bundleIdentifier", bundleID } }, rc::answerTimeout)
                                     : std::nullopt;
    EXPECT_TRUE(launched && launched->value("type", "") == "launched") << (launched ? launched->dump() : "no answer");
    return standin::AppProcesses::inputReportPath(standin::DeviceSetStore(sandbox.deviceSet()), udid, bundleID);
}

// The lines the app reported, each parsed.
inline std::vector<JSON> reportedInput(const std::filesystem::path& report)
{
    std::vector<JSON> lines;
    std::ifstream in(report);
    for (std::string line; std::getline(in, line);)
        lines.push_back(JSON::parse(line));
    return lines;
}

} // namespace vorlix::test
