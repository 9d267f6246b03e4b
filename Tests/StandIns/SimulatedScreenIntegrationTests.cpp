#include "Base/Process/Process.h"
#include "Platform/ObjectRuntime/IOSurface.h"
#include "StandIns/DeviceSetStore/DeviceSetStore.h"
#include "StandIns/SimRuntime/RuntimeControl.h"
#include "Support/AwaitTask.h"
#include "Support/SimulatorSandbox/SimulatorSandbox.h"

#include <gtest/gtest.h>

#include <QImage>

#include <sys/stat.h>

namespace vorlix {
namespace {

namespace fs = std::filesystem;
namespace rc = standin::runtimecontrol;
using namespace std::chrono_literals;
using test::SimulatorSandbox;

// The screen of a simulated device as the processes that show it see it: its surface file, the
// events of a display subscription, and simctl's screenshot.
class SimulatedScreen : public ::testing::Test {
protected:
    Process::Result simctl(std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), { "xcrun", "simctl", "--set", sandbox.deviceSet().string() });
        return test::awaitTask(Process::run({ .arguments = std::move(arguments) }));
    }

    UUID bootedPhone()
    {
        const auto made = simctl(
            { "create", "Phone", "com.apple.CoreSimulator.SimDeviceType.iPhone-16-Pro", "com.apple.CoreSimulator.SimRuntime.iOS-18-2" });
        const auto udid = UUID::fromString(made.standardOutput.substr(0, made.standardOutput.empty() ? 0 : made.standardOutput.size() - 1));
        if (!udid || !simctl({ "boot", udid->uuidString() }).status.isSuccess())
            throw std::runtime_error("no booted phone: " + made.standardError);
        return *udid;
    }

    // Events on a display subscription until one of the type comes.
    static std::optional<JSON> next(const rc::Connection& subscription, const std::string& type)
    {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline)
            if (auto message = subscription.receive(1s); message && message->value("type", "") == type)
                return message;
        return std::nullopt;
    }

    SimulatorSandbox sandbox;
};

TEST_F(SimulatedScreen, TheSurfaceIsAPrivateFileAndATurnMakesTheNextGeneration)
{
    const UUID udid = bootedPhone();
    const auto subscription = rc::Connection::open(udid, 5s, rc::Connection::Greeting::none);
    ASSERT_TRUE(subscription);
    ASSERT_TRUE(subscription->send({ { "type", "subscribe-display" } }));
    const auto first = next(*subscription, "surface");
    ASSERT_TRUE(first);
    const fs::path path = first->at("path").get<std::string>();
    struct stat file { };
    struct stat folder { };
    ASSERT_EQ(::stat(path.c_str(), &file), 0);
    ASSERT_EQ(::stat(path.parent_path().c_str(), &folder), 0);
    EXPECT_EQ(file.st_mode & 0777, 0600u);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    const auto portrait = IOSurface::open(path);
    EXPECT_EQ(portrait->width(), 1206u);
    EXPECT_EQ(portrait->height(), 2622u);

    // Landscape: a new surface, twisted; the old file leaves the folder but stays readable here.
    const auto control = rc::Connection::open(udid, 5s);
    std::vector<int> event(80, 0);
    const auto put = [&](std::size_t offset, std::uint32_t value) {
        for (std::size_t i = 0; i < 4; ++i)
            event[offset + i] = int((value >> (8 * i)) & 0xff);
    };
    put(0, 0x13);
    put(4, 80);
    put(24, 0x20032);
    put(72, 4);
    put(76, 3);
    ASSERT_EQ(
        control->request({ { "type", "mach-message" }, { "port", "PurpleWorkspacePort" }, { "bytes", event } }, 5s)->value("type", ""),
        "ok");
    const auto turned = next(*subscription, "surface");
    ASSERT_TRUE(turned);
    EXPECT_EQ(turned->at("generation").get<std::uint64_t>(), first->at("generation").get<std::uint64_t>() + 1);
    const auto landscape = IOSurface::open(turned->at("path").get<std::string>());
    EXPECT_EQ(landscape->width(), 2622u);
    EXPECT_EQ(landscape->height(), 1206u);
    const auto damage = next(*subscription, "damage");
    ASSERT_TRUE(damage);
    EXPECT_EQ(damage->at("rects").at(0), (JSON { 0, 0, 2622, 1206 }));
    EXPECT_FALSE(fs::exists(path));
    EXPECT_TRUE(portrait->readConsistent([](const std::uint8_t*) {}));
}

TEST_F(SimulatedScreen, ASettingRedrawsTheScreen)
{
    const UUID udid = bootedPhone();
    const auto subscription = rc::Connection::open(udid, 5s, rc::Connection::Greeting::none);
    ASSERT_TRUE(subscription->send({ { "type", "subscribe-display" } }));
    const auto surface = IOSurface::open(next(*subscription, "surface")->at("path").get<std::string>());
    const auto middle = [&] {
        std::uint8_t blue = 0;
        surface->readConsistent(
            [&](const std::uint8_t* pixels) { blue = pixels[std::size_t(surface->height() - 10) * surface->bytesPerRow() + 40]; });
        return blue;
    };
    EXPECT_GT(middle(), 200) << "light by default";
    const std::uint32_t seed = surface->seed();
    const auto control = rc::Connection::open(udid, 5s);
    ASSERT_EQ(control
                  ->request({ { "type", "settings" }, { "domain", "com.apple.uikitservices.userInterfaceStyleMode" },
                                { "values", { { "UserInterfaceStyleMode", 2 } } } },
                      5s)
                  ->value("type", ""),
        "ok");
    ASSERT_TRUE(next(*subscription, "damage"));
    EXPECT_GT(surface->seed(), seed);
    EXPECT_LT(middle(), 60) << "dark now";
}

TEST_F(SimulatedScreen, SimctlWritesTheScreenAsPNGOnlyForABootedDevice)
{
    const UUID udid = bootedPhone();
    const fs::path output = sandbox.root() / "screen.png";
    const auto written = simctl({ "io", udid.uuidString(), "screenshot", output.string() });
    ASSERT_TRUE(written.status.isSuccess()) << written.standardError;
    const QImage picture(QString::fromStdString(output.string()), "PNG");
    EXPECT_EQ(picture.size(), QSize(1206, 2622));

    const auto piped = simctl({ "io", udid.uuidString(), "screenshot", "-" });
    ASSERT_TRUE(piped.status.isSuccess());
    EXPECT_TRUE(piped.standardOutput.starts_with("\x89PNG"));

    ASSERT_TRUE(simctl({ "shutdown", udid.uuidString() }).status.isSuccess());
    const auto refused = simctl({ "io", udid.uuidString(), "screenshot", (sandbox.root() / "off.png").string() });
    EXPECT_FALSE(refused.status.isSuccess());
    EXPECT_TRUE(refused.standardError.starts_with("An error was encountered processing the command")) << refused.standardError;
    EXPECT_FALSE(fs::exists(sandbox.root() / "off.png"));
}

} // namespace
} // namespace vorlix
