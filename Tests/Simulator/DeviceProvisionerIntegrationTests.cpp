#include "Base/Files/AppPaths.h"
#include "Base/Process/Process.h"
#include "Platform/ObjectRuntime/ObjectRuntime.h"
#include "Simulator/PrivateSimulatorBridge/CoreSimulatorActor.h"
#include "Simulator/PrivateSimulatorBridge/DeviceProvisioner.h"
#include "Support/AwaitTask.h"
#include "Support/SimulatorSandbox/SimulatorSandbox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace vorlix {
namespace {

namespace fs = std::filesystem;
using test::awaitTask;
using Cause = SimulatorHostError::Case;
using Family = Device::Family;
using Wish = DeviceRequest::RuntimePreference;

constexpr std::string_view typePrefix = "com.apple.CoreSimulator.SimDeviceType.";
constexpr std::string_view runtimePrefix = "com.apple.CoreSimulator.SimRuntime.";

JSON deviceType(const std::string& name, const std::string& identifier)
{
    return { { "name", name }, { "identifier", std::string(typePrefix) + identifier },
        { "screen", { { "width", 1000 }, { "height", 2000 }, { "scale", 2.0 } } } };
}

JSON runtime(const std::string& name, const std::string& version, const std::string& platform, std::vector<std::string> types,
    bool available = true)
{
    JSON identifiers = JSON::array();
    for (const auto& type : types)
        identifiers.push_back(std::string(typePrefix) + type);
    std::string identifier = name;
    std::ranges::replace(identifier, ' ', '-');
    std::ranges::replace(identifier, '.', '-');
    return { { "folder", name }, { "identifier", std::string(runtimePrefix) + identifier }, { "name", name }, { "versionString", version },
        { "platformIdentifier", "com.apple.platform." + platform }, { "supportedDeviceTypes", identifiers }, { "available", available } };
}

// Newer runtimes that must never be chosen (unavailable, a TV platform) sit above the two phone
// runtimes; the watch runtime is the only one that takes the watch.
JSON catalogue()
{
    return {
        { "xcode", { { "shortVersion", "16.2" }, { "build", "16C5032a" } } },
        { "sdks", JSON::array() },
        { "deviceTypes",
            { deviceType("iPhone 16 Pro", "iPhone-16-Pro"), deviceType("iPhone 16e", "iPhone-16e"),
                deviceType("iPad Pro 11-inch (M4)", "iPad-Pro-11-inch-M4"), deviceType("Apple Watch Series 10 (46mm)", "Watch-46mm") } },
        { "runtimes",
            { runtime("iOS 18.2", "18.2", "iphonesimulator", { "iPhone-16-Pro", "iPhone-16e", "iPad-Pro-11-inch-M4" }),
                runtime("iOS 17.5", "17.5", "iphonesimulator", { "iPhone-16-Pro", "iPhone-16e" }),
                runtime("iOS 19.0", "19.0", "iphonesimulator", { "iPhone-16-Pro", "iPhone-16e", "iPad-Pro-11-inch-M4" }, false),
                runtime("tvOS 19.0", "19.0", "appletvsimulator", { "iPhone-16-Pro", "iPhone-16e", "Watch-46mm" }),
                runtime("watchOS 11.2", "11.2", "watchsimulator", { "Watch-46mm" }) } },
    };
}

DeviceRequest request(Family family, Wish wish = Wish::any(), std::optional<DeviceRequest::NameMatch> name = {})
{
    return DeviceRequest { .name = std::move(name), .deviceFamily = family, .runtime = wish, .shouldPrioritize = false };
}

class DeviceProvisionerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The sandbox's own types and runtimes make way for the test's catalogue.
        fs::remove_all(sandbox.root() / "Library" / "Developer" / "CoreSimulator" / "Profiles" / "Runtimes");
        fs::remove_all(developer() / "Platforms" / "iPhoneOS.platform" / "Library" / "Developer" / "CoreSimulator");
        const fs::path file = sandbox.root() / "catalogue.json";
        std::ofstream(file) << catalogue().dump();
        const auto installed = awaitTask(Process::run(
            { .arguments = { test::SimulatorSandbox::toolPath().string(), "install-system", sandbox.root().string(), "--catalogue", file.string() } }));
        ASSERT_TRUE(installed.status.isSuccess()) << installed.standardError;
        context = awaitTask(CoreSimulatorActor::shared().serviceContext(developer().string()));
        set.emplace(context->deviceSet(sandbox.deviceSet().string()));
    }

    fs::path developer() const { return sandbox.root() / "Applications" / "Xcode.app" / "Contents" / "Developer"; }

    CoreDevice create(const std::string& name, const std::string& typeName, const std::string& runtimeName)
    {
        const auto types = context->supportedDeviceTypes();
        const auto runtimes = context->supportedRuntimes();
        const auto type = std::ranges::find_if(types, [&](const CoreDeviceType& t) { return t.name() == typeName; });
        const auto found = std::ranges::find_if(runtimes, [&](const CoreDeviceRuntime& r) { return r.name() == runtimeName; });
        if (type == types.end() || found == runtimes.end())
            throw std::runtime_error("no " + typeName + " on " + runtimeName);
        return *CoreDevice::make(awaitTask(CoreDeviceSet::createDevice(*set, name, *type, *found)));
    }

    // "TYPE on RUNTIME", or the error's cause.
    std::string choiceFor(const DeviceRequest& wanted) const
    {
        try {
            const auto choice = DeviceProvisioner::deviceTypeAndRuntime(wanted, *context);
            return choice.deviceType.name().value_or("?") + " on " + choice.runtime.name().value_or("?");
        } catch (const SimulatorHostError& error) {
            return std::string(rawValue(error.cause()));
        }
    }

    test::SimulatorSandbox sandbox;
    std::shared_ptr<CoreServiceContext> context;
    std::optional<CoreDeviceSet> set;
};

TEST_F(DeviceProvisionerTest, ANewDeviceGetsTheNewestAvailableSimulatorRuntimeThatTakesItsFamily)
{
    struct Case {
        const char* what;
        DeviceRequest request;
        bool runtimesAnswerSupport;
        std::string expected;
    };
    const Case cases[] = {
        // Neither the unavailable iOS 19.0 nor the TV runtime, though both are newer.
        { "any family", request(Family::any), true, "iPhone 16 Pro on iOS 18.2" },
        { "an iPad", request(Family::ipad), true, "iPad Pro 11-inch (M4) on iOS 18.2" },
        { "at least 17.0", request(Family::iphone, Wish::minimum({ 17, 0, 0 })), true, "iPhone 16 Pro on iOS 18.2" },
        { "exactly 17.5", request(Family::iphone, Wish::exact({ 17, 5, 0 })), true, "iPhone 16 Pro on iOS 17.5" },
        { "exactly 16.4", request(Family::iphone, Wish::exact({ 16, 4, 0 })), true, "noMatchingRuntime" },
        { "an iPad on 17.5, which has none", request(Family::ipad, Wish::exact({ 17, 5, 0 })), true, "noDeviceTypesAvailable" },
        { "a watch", request(Family::watch), true, "Apple Watch Series 10 (46mm) on watchOS 11.2" },
        // Phone runtimes are considered for a watch and decline it...
        { "a watch on 18.2", request(Family::watch, Wish::exact({ 18, 2, 0 })), true, "noDeviceTypesAvailable" },
        // ...unless they cannot say.
        { "a watch on 18.2, no answer", request(Family::watch, Wish::exact({ 18, 2, 0 })), false, "Apple Watch Series 10 (46mm) on iOS 18.2" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RuntimeFaults faults;
        if (!c.runtimesAnswerSupport)
            faults.removedSelectors.insert({ "SimRuntime", "supportsDeviceType:" });
        ObjectRuntime::setFaults(faults);
        EXPECT_EQ(choiceFor(c.request), c.expected);
    }
    ObjectRuntime::setFaults({});

    const CoreDevice made = awaitTask(DeviceProvisioner::createDevice(*set, context, request(Family::ipad, Wish::minimum({ 18, 0, 0 }))));
    // Named after its type, not booted.
    EXPECT_EQ(made.name(), "iPad Pro 11-inch (M4)");
    EXPECT_EQ(made.runtime()->name, "iOS 18.2");
    EXPECT_FALSE(made.isBooted());
    const auto failed = test::failureAs<SimulatorHostError>(DeviceProvisioner::createDevice(*set, context, request(Family::ipad, Wish::exact({ 17, 5, 0 }))));
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->cause(), Cause::noDeviceTypesAvailable);
    EXPECT_EQ(set->devices().size(), 1u);
}

TEST_F(DeviceProvisionerTest, AReusedDeviceMatchesTheRequestAndPrefersARunningOneOfWhatANewDeviceWouldBe)
{
    const CoreDevice work = create("Work Phone", "iPhone 16 Pro", "iOS 18.2");
    const CoreDevice running = create("Running Phone", "iPhone 16 Pro", "iOS 18.2");
    const CoreDevice small = create("Small Phone", "iPhone 16e", "iOS 17.5");
    const CoreDevice older = create("Old Phone", "iPhone 16 Pro", "iOS 17.5");
    const CoreDevice broken = create("Broken 16e", "iPhone 16e", "iOS 18.2");
    const CoreDevice pad = create("Pad", "iPad Pro 11-inch (M4)", "iOS 18.2");
    awaitTask(CoreDevice::boot(running, { { "persist", false } }));
    fs::remove_all(broken.devicePath(sandbox.deviceSet()) / "data");
    const fs::path setURL = sandbox.deviceSet();

    struct Case {
        const char* what;
        DeviceRequest request;
        std::set<Device::ID> excluding;
        std::optional<fs::path> url;
        std::optional<std::string> expected;
    };
    using Name = DeviceRequest::NameMatch;
    const Case cases[] = {
        { "the booted one of two equal devices", request(Family::iphone), {}, setURL, "Running Phone" },
        { "the other one when it is lent", request(Family::iphone), { running.id() }, setURL, "Work Phone" },
        { "the only match, lent", request(Family::ipad), { pad.id() }, setURL, std::nullopt },
        // What a new 17.5 phone would be (a 16 Pro) exists: it is chosen over the 16e.
        { "exactly 17.5", request(Family::iphone, Wish::exact({ 17, 5, 0 })), {}, setURL, "Old Phone" },
        // No device is what a new one would be: the choice falls back to all of them.
        { "exactly 17.5, the 16 Pro lent", request(Family::iphone, Wish::exact({ 17, 5, 0 })), { older.id() }, setURL, "Small Phone" },
        { "a name contained, in other letters", request(Family::any, Wish::any(), Name::contains("SMALL phone")), {}, setURL, "Small Phone" },
        { "the same name exactly, in other letters", request(Family::any, Wish::any(), Name::exact("small phone")), {}, setURL, std::nullopt },
        { "the name exactly", request(Family::any, Wish::any(), Name::exact("Small Phone")), {}, setURL, "Small Phone" },
        { "a device without data, with the set's folder", request(Family::any, Wish::any(), Name::exact("Broken 16e")), {}, setURL, std::nullopt },
        { "a device without data, no folder given", request(Family::any, Wish::any(), Name::exact("Broken 16e")), {}, std::nullopt, "Broken 16e" },
        { "a watch", request(Family::watch), {}, setURL, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto found = DeviceProvisioner::reusableDevice(*set, *context, c.request, c.excluding, c.url);
        EXPECT_EQ(found ? std::optional(found->name()) : std::nullopt, c.expected);
    }

    // One model per type: the best device of each stands for it (the newer runtime, running).
    const auto names = [](const std::vector<DeviceModel>& models) {
        std::vector<std::string> listed;
        for (const DeviceModel& model : models)
            listed.push_back(model.name);
        return listed;
    };
    EXPECT_EQ(names(DeviceProvisioner::deviceModels(*set, { Family::iphone }, setURL)), (std::vector<std::string> { "Running Phone", "Small Phone" }));
    EXPECT_EQ(names(DeviceProvisioner::deviceModels(*set, { Family::iphone }, std::nullopt)), (std::vector<std::string> { "Running Phone", "Broken 16e" }));
    EXPECT_EQ(names(DeviceProvisioner::deviceModels(*set, { Family::iphone, Family::ipad }, setURL)),
        (std::vector<std::string> { "Running Phone", "Small Phone", "Pad" }));
    EXPECT_TRUE(DeviceProvisioner::deviceModels(*set, {}, setURL).empty());
    EXPECT_EQ(DeviceProvisioner::deviceModels(*set, { Family::iphone }, setURL).front().id, running.id());
    static_cast<void>(work);
    static_cast<void>(small);
}

TEST(DeviceProvisionerPaths, XcodesSetIsInTheHomeFolder)
{
    EXPECT_EQ(CoreDeviceSet::xcodeDefaultSetURL(), AppPaths::home() / "Library" / "Developer" / "CoreSimulator" / "Devices");
}

} // namespace
} // namespace vorlix
