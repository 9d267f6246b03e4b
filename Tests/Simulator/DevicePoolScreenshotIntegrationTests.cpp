#include "Base/Files/AppPaths.h"
#include "Base/Settings/UserDefaults.h"
#include "Platform/ObjectRuntime/ObjectRuntime.h"
#include "Simulator/Models/DeveloperDirectory.h"
#include "Simulator/PrivateSimulatorBridge/CoreSimulatorActor.h"
#include "Simulator/SimulatorHosting/CrashReporterDialogSuppressor.h"
#include "Simulator/SimulatorHosting/EmbeddedDevicePool.h"
#include "StandIns/SimFrameworks/DeviceIO.h"
#include "Support/AwaitTask.h"
#include "Support/SimulatorSandbox/SimulatorSandbox.h"

#include <gtest/gtest.h>

#include <QImage>

#include <cstdlib>

namespace vorlix {
namespace {

namespace fs = std::filesystem;
using test::awaitTask;
using test::failureAs;
using Cause = SimulatorHostError::Case;

constexpr std::string_view captureSelectorName
    = "captureScreenshotFromScreen:maskPolicy:imageType:outputFile:completionQueue:completionHandler:";

// A lent, booted simulator of the embedded pool, whose real runtime draws its screen.
class PoolScreenshots : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* previous = std::getenv(std::string(CoreDeviceSet::pathVariable).c_str());
        savedSetPath = previous ? std::optional<std::string>(previous) : std::nullopt;
        ::setenv(std::string(CoreDeviceSet::pathVariable).c_str(), sandbox.deviceSet().c_str(), 1);
        SimulatorBudget::Setting::write(SimulatorBudget::fixed(3), *UserDefaults::standard());
        awaitTask(DeveloperDirectory::developerDirectoryPath(true));
        const DeviceBorrowResult result = awaitTask(pool.borrowDevice(
            DeviceRequest { .name = {}, .deviceFamily = Device::Family::iphone, .runtime = {}, .shouldPrioritize = false }));
        lent = awaitTask(pool.bootDevice(*result.device(), BootOptions::defaultOptions()));
    }

    void TearDown() override
    {
        ObjectRuntime::setFaults({});
        sandbox.clock().advance(CrashReporterDialogSuppressor::holdDuration);
        test::drainEvents();
        if (savedSetPath)
            ::setenv(std::string(CoreDeviceSet::pathVariable).c_str(), savedSetPath->c_str(), 1);
        else
            ::unsetenv(std::string(CoreDeviceSet::pathVariable).c_str());
    }

    fs::path scratch(const std::string& name) const { return AppPaths::temporary() / name; }

    std::optional<SimulatorHostError> failure(const Device& device, std::optional<fs::path> destination = {})
    {
        return failureAs<SimulatorHostError>(pool.captureScreenshot(device, std::move(destination)));
    }

    // The ports of the lent simulator's I/O object, as its framework made them.
    RtValue::Array realPorts()
    {
        const CoreDevice core = pool.borrowedDeviceRecords().at(lent.id).device;
        return *ObjectRuntime::valueForKey(ObjectRuntime::valueForKey(core.base(), "io"), "ioPorts").as<RtValue::Array>();
    }

    static void replacePorts(RtValue::Array ports)
    {
        RuntimeFaults faults;
        faults.keys.push_back({ "SimDeviceIO", "ioPorts", RtValue(std::move(ports)) });
        ObjectRuntime::setFaults(std::move(faults));
    }

    test::SimulatorSandbox sandbox;
    std::optional<std::string> savedSetPath;
    EmbeddedDevicePool pool;
    Device lent;
};

TEST_F(PoolScreenshots, OnlyABootingOrBootedValueIsCapturedWhateverTheSimulatorSays)
{
    for (const Device::State state :
        { Device::State::shutdown, Device::State::creating, Device::State::shuttingDown, Device::State::unknown }) {
        Device stale = lent;
        stale.state = state;
        const fs::path destination = scratch("state.png");
        const auto failed = failure(stale, destination);
        ASSERT_TRUE(failed);
        EXPECT_EQ(failed->cause(), Cause::deviceNotBooted);
        EXPECT_FALSE(failed->underlyingError());
        EXPECT_FALSE(fs::exists(destination));
    }
    Device booting = lent;
    booting.state = Device::State::booting;
    const SimulatorScreenshot shot = awaitTask(pool.captureScreenshot(booting, scratch("booting.png")));
    EXPECT_EQ(shot.url, scratch("booting.png"));
    EXPECT_FALSE(shot.data.empty());
}

TEST_F(PoolScreenshots, TheFileIsAlwaysPNGAndEachUnnamedCaptureGetsItsOwn)
{
    const struct {
        const char* given;
        const char* written;
    } names[] = { { "shot.jpeg", "shot.png" }, { "shot", "shot.png" }, { "shot.PNG", "shot.PNG" }, { "shot.png", "shot.png" } };
    for (const auto& name : names) {
        const SimulatorScreenshot shot = awaitTask(pool.captureScreenshot(lent, scratch(name.given)));
        EXPECT_EQ(shot.url, scratch(name.written)) << name.given;
        EXPECT_TRUE(fs::exists(scratch(name.written))) << name.given;
        EXPECT_EQ(shot.data.size(), fs::file_size(scratch(name.written)));
    }
    EXPECT_FALSE(fs::exists(scratch("shot.jpeg")));

    const SimulatorScreenshot first = awaitTask(pool.captureScreenshot(lent, std::nullopt));
    const SimulatorScreenshot second = awaitTask(pool.captureScreenshot(lent, std::nullopt));
    EXPECT_NE(first.url, second.url);
    for (const auto& shot : { first, second }) {
        EXPECT_EQ(shot.url.parent_path(), AppPaths::temporary());
        const std::string name = shot.url.filename().string();
        EXPECT_TRUE(name.starts_with("VorlixSimulatorScreenshot-")) << name;
        EXPECT_EQ(name.size(), std::string("VorlixSimulatorScreenshot-").size() + 36 + 4) << name;
        EXPECT_TRUE(name.ends_with(".png")) << name;
        EXPECT_TRUE(fs::exists(shot.url));
    }
}

TEST_F(PoolScreenshots, ThePicturesPixelsAreTheFramebuffers)
{
    const SimulatorScreenshot shot = awaitTask(pool.captureScreenshot(lent, scratch("pixels.png")));
    const QImage picture = QImage::fromData(shot.data.data(), int(shot.data.size()), "PNG");
    const IOSurfaceRef surface = standin::currentSurface(lent.id.rawValue);
    ASSERT_FALSE(picture.isNull());
    ASSERT_TRUE(surface);
    ASSERT_EQ(picture.width(), int(surface->width()));
    ASSERT_EQ(picture.height(), int(surface->height()));
    // The status bar's corner, the middle and the last pixel.
    const std::pair<int, int> points[]
        = { { 0, 0 }, { picture.width() / 2, picture.height() / 2 }, { picture.width() - 1, picture.height() - 1 } };
    surface->readConsistent([&](const std::uint8_t* pixels) {
        for (const auto& [x, y] : points) {
            const std::uint8_t* pixel = pixels + std::size_t(y) * surface->bytesPerRow() + std::size_t(x) * 4;
            const QRgb expected = qRgb(pixel[2], pixel[1], pixel[0]);
            EXPECT_EQ(picture.pixel(x, y) & 0xffffff, expected & 0xffffff) << x << "," << y;
        }
    });
}

TEST_F(PoolScreenshots, TheFirstMissingPieceDecidesTheFailureAndNothingIsWritten)
{
    const RtValue::Array ports = realPorts();
    ASSERT_EQ(ports.size(), 2u);
    const RtValue displayPort = ports[0];
    const RtValue capturePort = ports[1];
    const fs::path destination = scratch("missing.png");

    RuntimeFaults noIO;
    noIO.keys.push_back({ "SimDevice", "io", std::nullopt });
    ObjectRuntime::setFaults(noIO);
    auto failed = failure(lent, destination);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->cause(), Cause::failedToCaptureSimulatorScreenshot);
    EXPECT_EQ(test::detailsOf(*failed), "SimDevice io object missing.");

    replacePorts({ capturePort });
    failed = failure(lent, destination);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->cause(), Cause::displayDescriptorMissing);
    EXPECT_EQ(test::detailsOf(*failed), "No SimScreen descriptor found for screenshot capture.");

    replacePorts({ displayPort });
    failed = failure(lent, destination);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->cause(), Cause::failedToCaptureSimulatorScreenshot);
    EXPECT_EQ(test::detailsOf(*failed), "No SimScreenCaptureService descriptor found for screenshot capture.");
    EXPECT_FALSE(fs::exists(destination));

    RuntimeFaults refused;
    refused.completionErrors.emplace(std::make_pair(std::string("SimScreenCaptureService"), std::string(captureSelectorName)),
        RtError("com.apple.CoreSimulator.SimError", 3, "The capture was refused."));
    ObjectRuntime::setFaults(refused);
    failed = failure(lent, destination);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->cause(), Cause::failedToCaptureSimulatorScreenshot);
    EXPECT_EQ(failed->underlyingError()->errorCode, 3);
    EXPECT_FALSE(fs::exists(destination));
}

TEST_F(PoolScreenshots, ACaptureThatReportsSuccessWithoutAFileFailsWithThePath)
{
    // A capture service that says it wrote the file and did not.
    const RtClassRef idle = ObjectRuntime::defineClass("ScreenshotTests", "IdleCaptureService", "NSObject", [](RtClass& cls) {
        cls.addInstanceMethod(captureSelectorName,
            { RtKind::object, RtKind::uint64, RtKind::uint64, RtKind::text, RtKind::queue, RtKind::block },
            [](const RtValue&, Selector sel, std::span<const RtValue> arguments) -> RtValue {
                ObjectRuntime::deliverCompletion("IdleCaptureService", sel.name(), arguments[4], arguments[5], { RtValue() });
                return {};
            });
    });
    ObjectRuntime::loadModule("ScreenshotTests");
    const RtValue::Array ports = realPorts();
    const RtObject idlePort = ObjectRuntime::makeInstance(
        ObjectRuntime::classNamed("SimDeviceIOPort"), { { "descriptor", ObjectRuntime::makeInstance(idle) } });
    replacePorts({ ports[0], idlePort });
    const fs::path destination = scratch("never.png");
    const auto failed = failure(lent, destination);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->cause(), Cause::failedToCaptureSimulatorScreenshot);
    EXPECT_EQ(test::detailsOf(*failed), "Screenshot not found at " + destination.string() + ".");
    ASSERT_TRUE(failed->underlyingError());
    EXPECT_TRUE(failed->underlyingError()->localizedDescription);
}

TEST_F(PoolScreenshots, ADeviceLentToAnotherWindowCreatesNoFile)
{
    Device foreign = lent;
    foreign.borrowToken = UUID::random();
    const fs::path destination = scratch("foreign.png");
    const auto failed = failure(foreign, destination);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->cause(), Cause::deviceBorrowedByAnotherWindow);
    EXPECT_FALSE(fs::exists(destination));
}

} // namespace
} // namespace vorlix
