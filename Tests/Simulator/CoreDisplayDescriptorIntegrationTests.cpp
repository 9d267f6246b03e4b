#include "Base/Files/AppPaths.h"
#include "Platform/ObjectRuntime/IOSurface.h"
#include "Platform/ObjectRuntime/ObjectRuntime.h"
#include "Simulator/Models/DeveloperDirectory.h"
#include "Simulator/PrivateSimulatorBridge/CoreDevice.h"
#include "Simulator/PrivateSimulatorBridge/CoreDeviceSet.h"
#include "Simulator/PrivateSimulatorBridge/CoreDisplayDescriptor.h"
#include "Simulator/PrivateSimulatorBridge/CoreScreen.h"
#include "Simulator/PrivateSimulatorBridge/CoreSimulatorActor.h"
#include "Support/AwaitTask.h"
#include "Support/SimulatorSandbox/SimulatorSandbox.h"

#include <gtest/gtest.h>

#include <QImage>

#include <atomic>
#include <mutex>
#include <thread>

namespace vorlix {
namespace {

namespace fs = std::filesystem;
using test::awaitTask;
using test::detailsOf;
using test::failureAs;
using test::spinUntil;
using Cause = SimulatorHostError::Case;

constexpr std::string_view displayTestModule = "DisplayTests";
constexpr std::string_view surfacesChangeName = "registerCallbackWithUUID:ioSurfacesChangeCallback:";
constexpr std::string_view surfaceChangeName = "registerCallbackWithUUID:ioSurfaceChangeCallback:";
constexpr std::string_view damageRectanglesName = "registerCallbackWithUUID:damageRectanglesCallback:";
constexpr std::string_view unregisterCallbackName = "unregisterCallbackWithUUID:";

RtValue displayProperty(const RtValue& self, std::string_view key)
{
    const auto& properties = (*self.as<RtObject>())->properties;
    const auto it = properties.find(key);
    return it == properties.end() ? RtValue() : it->second;
}

// What reached the test display: each registration and unregistration with its UUID, and the
// blocks it was handed, which the test calls as the framework would.
struct DisplayCalls {
    std::vector<std::pair<std::string, UUID>> calls;
    std::vector<RtBlockRef> blocks;
};

DisplayCalls& displayCalls()
{
    static DisplayCalls instance;
    return instance;
}

// One display class answering every selector a display descriptor may have; each table row
// takes some away with the fault plan.
class DisplayShapes : public ::testing::Test {
protected:
    void SetUp() override
    {
        displayCalls() = {};
        const auto define = [](std::string name, const std::function<void(RtClass&)>& build) {
            return ObjectRuntime::defineClass(displayTestModule, std::move(name), "NSObject", build);
        };
        stateClass = define("TestDisplayState", [](RtClass& cls) {
            cls.addInstanceMethod(
                "displayClass", {}, [](const RtValue& self, Selector, std::span<const RtValue>) { return displayProperty(self, "class"); });
        });
        displayClass = define("TestDisplay", [](RtClass& cls) {
            cls.addInstanceMethod(
                "state", {}, [](const RtValue& self, Selector, std::span<const RtValue>) { return displayProperty(self, "state"); });
            cls.addInstanceMethod("screenProperties", {},
                [](const RtValue&, Selector, std::span<const RtValue>) -> RtValue { return RtValue::Dictionary {}; });
            for (const char* name : { "framebufferSurface", "maskedFramebufferSurface" })
                cls.addInstanceMethod(
                    name, {}, [](const RtValue& self, Selector, std::span<const RtValue>) { return displayProperty(self, "surface"); });
            for (const std::string_view name : { surfacesChangeName, surfaceChangeName, damageRectanglesName })
                cls.addInstanceMethod(
                    name, { RtKind::uuid, RtKind::block }, [](const RtValue&, Selector sel, std::span<const RtValue> arguments) -> RtValue {
                        displayCalls().calls.emplace_back(sel.name(), *arguments[0].as<UUID>());
                        displayCalls().blocks.push_back(*arguments[1].as<RtBlockRef>());
                        return {};
                    });
            cls.addInstanceMethod(
                unregisterCallbackName, { RtKind::uuid }, [](const RtValue&, Selector sel, std::span<const RtValue> arguments) -> RtValue {
                    displayCalls().calls.emplace_back(sel.name(), *arguments[0].as<UUID>());
                    return {};
                });
        });
        portClass = define("TestPort", [](RtClass& cls) {
            cls.addInstanceMethod("descriptor", {},
                [](const RtValue& self, Selector, std::span<const RtValue>) { return displayProperty(self, "descriptor"); });
        });
        ioClass = define("TestIO", [](RtClass& cls) { cls.addKey("ioPorts"); });
        deviceClass = define("TestDevice", [](RtClass& cls) {
            cls.addKey("UDID");
            cls.addKey("io");
        });
        ObjectRuntime::loadModule(displayTestModule);
    }

    RtObject display(std::uint64_t cls, RtValue surface = {}) const
    {
        return ObjectRuntime::makeInstance(displayClass,
            { { "state", ObjectRuntime::makeInstance(stateClass, { { "class", cls } }) }, { "surface", std::move(surface) } });
    }

    CoreDevice device(RtValue::Array descriptors) const
    {
        RtValue::Array ports;
        for (RtValue& descriptor : descriptors)
            ports.push_back(ObjectRuntime::makeInstance(portClass, { { "descriptor", std::move(descriptor) } }));
        const RtObject io = ObjectRuntime::makeInstance(ioClass, { { "ioPorts", std::move(ports) } });
        return *CoreDevice::make(ObjectRuntime::makeInstance(deviceClass, { { "UDID", UUID::random() }, { "io", io } }));
    }

    static void remove(std::initializer_list<std::pair<std::string, std::string>> selectors)
    {
        RuntimeFaults faults;
        for (const auto& selector : selectors)
            faults.removedSelectors.insert(selector);
        ObjectRuntime::setFaults(std::move(faults));
    }

    test::SimulatorSandbox sandbox;
    RtClassRef stateClass, displayClass, portClass, ioClass, deviceClass;
};

TEST_F(DisplayShapes, TheMainDisplayIsTheFirstFramebufferDisplayWhoseStateSaysClassZero)
{
    const RtObject secondary = display(1);
    const RtObject main = display(0);
    struct Case {
        const char* name;
        std::initializer_list<std::pair<std::string, std::string>> removed;
        RtValue::Array descriptors;
        RtObject expected;
    } cases[] = {
        { "class 1 then class 0", {}, { secondary, main }, main },
        { "a state without a display class, the only display", { { "TestDisplayState", "displayClass" } }, { main }, nullptr },
        { "screen properties but no framebuffer selector",
            { { "TestDisplay", "framebufferSurface" }, { "TestDisplay", "maskedFramebufferSurface" } }, { main }, nullptr },
        { "only the masked framebuffer", { { "TestDisplay", "framebufferSurface" } }, { main }, main },
        { "no state", { { "TestDisplay", "state" } }, { main }, nullptr },
        { "a port without a descriptor, then the display", {}, { RtValue(), main }, main },
    };
    for (const Case& c : cases) {
        remove(c.removed);
        const auto found = CoreDisplayDescriptor::mainDisplay(device(c.descriptors));
        EXPECT_EQ(found ? found->base() : nullptr, c.expected) << c.name;
    }
    ObjectRuntime::setFaults({});
    EXPECT_EQ(DisplayClass::fromRaw(7), DisplayClass::unknown(7));
    EXPECT_NE(DisplayClass::fromRaw(7), DisplayClass::unknown(8));
    EXPECT_EQ(DisplayClass::fromRaw(1), DisplayClass::secondary());

    const RtObject noPorts = ObjectRuntime::makeInstance(ioClass, { { "ioPorts", "none" } });
    EXPECT_FALSE(CoreDisplayDescriptor::mainDisplay(
        *CoreDevice::make(ObjectRuntime::makeInstance(deviceClass, { { "UDID", UUID::random() }, { "io", noPorts } }))));
    EXPECT_FALSE(
        CoreDisplayDescriptor::mainDisplay(*CoreDevice::make(ObjectRuntime::makeInstance(deviceClass, { { "UDID", UUID::random() } }))));
}

TEST_F(DisplayShapes, RegistrationsUseTheSurfaceSelectorThereIsAndNeedTheDamageSelector)
{
    struct Case {
        const char* name;
        std::initializer_list<std::pair<std::string, std::string>> removed;
        std::vector<std::string> expectedCalls;
    } cases[] = {
        { "both surface selectors", {}, { std::string(surfacesChangeName), std::string(damageRectanglesName) } },
        { "only the second surface selector", { { "TestDisplay", std::string(surfacesChangeName) } },
            { std::string(surfaceChangeName), std::string(damageRectanglesName) } },
        { "no damage selector", { { "TestDisplay", std::string(damageRectanglesName) } }, {} },
        { "no surface selector", { { "TestDisplay", std::string(surfacesChangeName) }, { "TestDisplay", std::string(surfaceChangeName) } },
            {} },
    };
    for (const Case& c : cases) {
        displayCalls() = {};
        remove(c.removed);
        int surfaces = 0;
        std::vector<std::vector<FramebufferDamageRect>> damages;
        const CoreDisplayDescriptor descriptor(display(0));
        const auto registration
            = descriptor.registerFramebufferCallbacks([&](const RtValue& surface) { surfaces += surface.isNil() ? 0 : 1; },
                [&](std::vector<FramebufferDamageRect> damage) { damages.push_back(std::move(damage)); });
        std::vector<std::string> calls;
        for (const auto& [selector, uuid] : displayCalls().calls) {
            calls.push_back(selector);
            EXPECT_EQ(uuid, registration->uuid) << c.name;
        }
        EXPECT_EQ(calls, c.expectedCalls) << c.name;
        EXPECT_EQ(registration.has_value(), !c.expectedCalls.empty()) << c.name;
        if (!registration)
            continue;
        // The blocks handed over are the registration's own, whichever selector took them.
        ASSERT_EQ(displayCalls().blocks.size(), 2u);
        EXPECT_EQ(displayCalls().blocks[0], registration->surfaceCallback);
        EXPECT_EQ(displayCalls().blocks[1], registration->damageCallback);
        const RtValue object = ObjectRuntime::makeInstance(stateClass);
        displayCalls().blocks[0]->body(std::span<const RtValue>(&object, 1));
        const RtValue rects(RtValue::Array { RtValue::Dictionary { { "x", 1.0 }, { "y", 2.0 }, { "width", 3.0 }, { "height", 4.0 } } });
        const RtValue none(RtValue::Array {});
        displayCalls().blocks[1]->body(std::span<const RtValue>(&rects, 1));
        displayCalls().blocks[1]->body(std::span<const RtValue>(&none, 1));
        EXPECT_EQ(surfaces, 1) << c.name;
        const std::vector<std::vector<FramebufferDamageRect>> expected { { { 1, 2, 3, 4 } }, {} };
        EXPECT_EQ(damages, expected) << c.name;
    }
}

TEST_F(DisplayShapes, TwoRegistrationsHaveTwoUUIDsAndEachUnregistersOnlyItself)
{
    const CoreDisplayDescriptor descriptor(display(0));
    const auto first = descriptor.registerFramebufferCallbacks([](const RtValue&) {}, [](auto) {});
    const auto second = descriptor.registerFramebufferCallbacks([](const RtValue&) {}, [](auto) {});
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->uuid, second->uuid);
    displayCalls() = {};
    descriptor.unregisterFramebufferCallbacks(*first);
    ASSERT_EQ(displayCalls().calls.size(), 1u);
    EXPECT_EQ(displayCalls().calls[0], std::make_pair(std::string(unregisterCallbackName), first->uuid));

    remove({ { "TestDisplay", std::string(unregisterCallbackName) } });
    displayCalls() = {};
    descriptor.unregisterFramebufferCallbacks(*second);
    EXPECT_TRUE(displayCalls().calls.empty());
}

TEST_F(DisplayShapes, ASurfaceAnswerThatIsNoSurfaceReadsAsAbsent)
{
    const auto surface = IOSurface::create(AppPaths::temporary() / "shape-surface", 2, 2, 1);
    EXPECT_EQ(CoreDisplayDescriptor(display(0, IOSurfaceRef(surface))).framebufferSurface(), surface);
    EXPECT_EQ(CoreDisplayDescriptor(display(0, IOSurfaceRef(surface))).maskedFramebufferSurface(), surface);
    for (const RtValue& other : { RtValue("a surface"), RtValue(ObjectRuntime::makeInstance(stateClass)), RtValue() }) {
        EXPECT_FALSE(CoreDisplayDescriptor(display(0, other)).framebufferSurface());
        EXPECT_FALSE(CoreDisplayDescriptor(display(0, other)).maskedFramebufferSurface());
    }
    remove({ { "TestDisplay", "maskedFramebufferSurface" } });
    EXPECT_FALSE(CoreDisplayDescriptor(display(0, IOSurfaceRef(surface))).maskedFramebufferSurface());
    remove({ { "TestDisplayState", "displayClass" } });
    EXPECT_FALSE(CoreDisplayDescriptor(display(0)).state()->displayClass());
}

TEST_F(DisplayShapes, TheCaptureNeedsItsSelectorAndCarriesTheFrameworksError)
{
    struct Call {
        std::uint64_t maskPolicy = 99;
        std::uint64_t imageType = 99;
        std::string output;
        bool onActorQueue = false;
    };
    static Call call;
    const auto captureClass = ObjectRuntime::defineClass(displayTestModule, "TestCapture", "NSObject", [](RtClass& cls) {
        cls.addInstanceMethod("captureScreenshotFromScreen:maskPolicy:imageType:outputFile:completionQueue:completionHandler:",
            { RtKind::object, RtKind::uint64, RtKind::uint64, RtKind::text, RtKind::queue, RtKind::block },
            [](const RtValue&, Selector sel, std::span<const RtValue> arguments) -> RtValue {
                call = { *arguments[1].as<std::uint64_t>(), *arguments[2].as<std::uint64_t>(), *arguments[3].as<std::string>(),
                    *arguments[4].as<std::shared_ptr<RtQueue>>() == CoreSimulatorActor::shared().queue() };
                std::vector<RtValue> result { RtValue() };
                if (auto planned = ObjectRuntime::completionError("TestCapture", sel.name()))
                    result[0] = RtValue(std::shared_ptr<const RtError>(std::make_shared<RtError>(*planned)));
                ObjectRuntime::deliverCompletion("TestCapture", sel.name(), arguments[4], arguments[5], std::move(result));
                return {};
            });
    });
    ObjectRuntime::loadModule(displayTestModule);
    const auto screen = CoreScreen::make(display(0));
    const auto service = CoreScreenCaptureService::make(ObjectRuntime::makeInstance(captureClass));
    ASSERT_TRUE(screen && service);
    EXPECT_FALSE(CoreScreen::make(ObjectRuntime::makeInstance(stateClass)));
    EXPECT_FALSE(CoreScreenCaptureService::make(ObjectRuntime::makeInstance(stateClass)));

    awaitTask(CoreScreenCaptureService::captureScreenshot(*service, *screen, "/tmp/out.png"));
    EXPECT_EQ(call.maskPolicy, 0u);
    EXPECT_EQ(call.imageType, 0u);
    EXPECT_EQ(call.output, "/tmp/out.png");
    EXPECT_TRUE(call.onActorQueue);

    RuntimeFaults faults;
    faults.completionErrors.emplace(
        std::make_pair(std::string("TestCapture"),
            std::string("captureScreenshotFromScreen:maskPolicy:imageType:outputFile:completionQueue:completionHandler:")),
        RtError("com.apple.CoreSimulator.SimError", 7, "The screen is off."));
    ObjectRuntime::setFaults(faults);
    const auto failed = failureAs<SimulatorHostError>(CoreScreenCaptureService::captureScreenshot(*service, *screen, "/tmp/out.png"));
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->cause(), Cause::failedToCaptureSimulatorScreenshot);
    EXPECT_EQ(failed->underlyingError()->errorCode, 7);
    EXPECT_EQ(failed->underlyingError()->errorDomain, "com.apple.CoreSimulator.SimError");

    faults = {};
    faults.removedSelectors.insert(
        { "TestCapture", "captureScreenshotFromScreen:maskPolicy:imageType:outputFile:completionQueue:completionHandler:" });
    ObjectRuntime::setFaults(faults);
    const auto missing = failureAs<SimulatorHostError>(CoreScreenCaptureService::captureScreenshot(*service, *screen, "/tmp/out.png"));
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->cause(), Cause::incompatibleFramework);
    EXPECT_EQ(detailsOf(*missing),
        "SimScreenCaptureService captureScreenshotFromScreen:maskPolicy:imageType:outputFile:completionQueue:completionHandler: selector "
        "missing");
}

} // namespace
} // namespace vorlix
