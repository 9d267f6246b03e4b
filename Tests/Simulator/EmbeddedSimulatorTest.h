#pragma once

#include "Platform/ObjectRuntime/ObjectRuntime.h"
#include "Simulator/Models/DeveloperDirectory.h"
#include "Simulator/PrivateSimulatorBridge/CoreSimulatorActor.h"
#include "Simulator/SimulatorHosting/EmbeddedDevicePool.h"
#include "Support/AwaitTask.h"
#include "Support/SimulatorSandbox/SimulatorSandbox.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace vorlix::test {

// The embedded set is the sandbox's; devices are made and booted through the bridge, as the
// pools would, and the loader only finds them.
class EmbeddedSimulatorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* previous = std::getenv(std::string(CoreDeviceSet::pathVariable).c_str());
        savedSetPath = previous ? std::optional<std::string>(previous) : std::nullopt;
        ::setenv(std::string(CoreDeviceSet::pathVariable).c_str(), sandbox.deviceSet().c_str(), 1);
        ObjectRuntime::recordSends();
        awaitTask(DeveloperDirectory::developerDirectoryPath(true));
        context = awaitTask(CoreSimulatorActor::activeServiceContext());
        set.emplace(context->deviceSet(sandbox.deviceSet().string()));
    }

    void TearDown() override
    {
        ObjectRuntime::setFaults({});
        test::drainEvents();
        if (savedSetPath)
            ::setenv(std::string(CoreDeviceSet::pathVariable).c_str(), savedSetPath->c_str(), 1);
        else
            ::unsetenv(std::string(CoreDeviceSet::pathVariable).c_str());
    }

    CoreDevice create(const std::string& name)
    {
        const auto types = context->supportedDeviceTypes();
        const auto runtimes = context->supportedRuntimes();
        const auto type = std::ranges::find_if(types, [](const CoreDeviceType& t) { return t.name() == "iPhone 16 Pro"; });
        const auto runtime = std::ranges::find_if(runtimes, [](const CoreDeviceRuntime& r) { return r.name() == "iOS 18.2"; });
        return *CoreDevice::make(awaitTask(CoreDeviceSet::createDevice(*set, name, *type, *runtime)));
    }

    CoreDevice booted(const std::string& name)
    {
        CoreDevice device = create(name);
        awaitTask(CoreDevice::boot(device, {}));
        return device;
    }

    Device value(const CoreDevice& device) const { return pool.makeDevice(device, UUID::random(), false); }

    // A booted device that never shows a display: its ports are gone.
    static void hideDisplays()
    {
        RuntimeFaults faults;
        faults.keys.push_back({ "SimDeviceIO", "ioPorts", RtValue(RtValue::Array {}) });
        ObjectRuntime::setFaults(std::move(faults));
    }

    DrainEventsAtEnd drain;
    SimulatorSandbox sandbox;
    std::optional<std::string> savedSetPath;
    std::shared_ptr<CoreServiceContext> context;
    std::optional<CoreDeviceSet> set;
    EmbeddedDevicePool pool;
};

} // namespace vorlix::test
