#include "Base/Files/AtomicFile.h"
#include "Simulator/EmbeddedSimulatorTest.h"
#include "Simulator/PrivateSimulatorBridge/HIDClient.h"
#include "Simulator/SimulatorInput.h"
#include "StandIns/SimFrameworks/DeviceIO.h"
#include "StandIns/SimRuntime/IndigoMessage.h"
#include "StandIns/XcodeTools/PropertyListWriter.h"

#include <sys/socket.h>

#include <QColor>

#include <cmath>
#include <cstring>
#include <limits>

namespace vorlix {
namespace {

using test::awaitTask;
using test::failureAs;
using Cause = SimulatorHostError::Case;

const QSizeF screen(1206, 2622);

class HIDClientTest : public test::EmbeddedSimulatorTest {
protected:
    std::shared_ptr<HIDClient> clientOf(const CoreDevice& device) { return awaitTask(HIDClient::make(device)); }

    static std::uint32_t word(const Data& bytes, std::size_t offset)
    {
        std::uint32_t value;
        std::memcpy(&value, bytes.data() + offset, sizeof(value));
        return value;
    }
    static double real(const Data& bytes, std::size_t offset)
    {
        double value;
        std::memcpy(&value, bytes.data() + offset, sizeof(value));
        return value;
    }
};

TEST_F(HIDClientTest, CreationFailsNamingThePieceOfSimulatorKitThatIsMissing)
{
    const CoreDevice device = booted("Phone");
    const std::string sendSelector = "sendWithMessage:freeWhenDone:completionQueue:completion:";
    const struct {
        RuntimeFaults faults;
        Cause cause;
        std::optional<std::string> details;
    } rows[] = {
        { { .removedClasses = { std::string(test::hidClientClass) } }, Cause::incompatibleFramework, "HID client class unavailable" },
        { { .removedSelectors = { { std::string(test::hidClientClass), "alloc" } } }, Cause::incompatibleFramework,
            std::string(test::hidClientClass) + " alloc selector missing" },
        { { .removedSelectors = { { std::string(test::hidClientClass), "initWithDevice:error:" } } }, Cause::incompatibleFramework,
            "HID client init selector missing" },
        { { .removedSelectors = { { std::string(test::hidClientClass), sendSelector } } }, Cause::incompatibleFramework,
            "HID client send selector missing" },
        { { .removedFunctions = { "IndigoHIDMessageForMouseNSEvent" } }, Cause::incompatibleFramework, "SimulatorKit mouse HID symbol missing" },
        { { .removedFunctions = { "IndigoHIDMessageForKeyboardArbitrary", "IndigoHIDMessageForButton" } }, Cause::incompatibleFramework,
            "SimulatorKit keyboard HID symbol missing" },
        { { .removedFunctions = { "IndigoHIDMessageForButton" } }, Cause::incompatibleFramework, "SimulatorKit button HID symbol missing" },
    };
    for (const auto& row : rows) {
        ObjectRuntime::setFaults(row.faults);
        const auto error = failureAs<SimulatorHostError>(HIDClient::make(device));
        ASSERT_TRUE(error) << row.details.value_or("");
        EXPECT_EQ(error->cause(), row.cause);
        EXPECT_EQ(test::detailsOf(*error), row.details);
    }

    // SimulatorKit's own refusal is the underlying error.
    RuntimeFaults refusing;
    refusing.calls.push_back({ std::string(test::hidClientClass), "initWithDevice:error:", RuntimeFaults::Answer::errorOut,
        RtError("SimulatorKitTestDomain", 7, "The HID service refused.") });
    ObjectRuntime::setFaults(refusing);
    auto error = failureAs<SimulatorHostError>(HIDClient::make(device));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->cause(), Cause::failedToInitializeHIDClient);
    ASSERT_TRUE(error->underlyingError());
    EXPECT_EQ(error->underlyingError()->errorDomain, "SimulatorKitTestDomain");
    EXPECT_EQ(error->underlyingError()->errorCode, 7);

    // A device that does not run has no HID service to connect to.
    ObjectRuntime::setFaults({});
    error = failureAs<SimulatorHostError>(HIDClient::make(create("Off")));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->cause(), Cause::failedToInitializeHIDClient);
    EXPECT_EQ(error->underlyingError()->errorCode, 405);
}

TEST_F(HIDClientTest, WithoutTheCrownSymbolTheClientWorksAndTurnsNoCrown)
{
    const CoreDevice device = booted("Watch");
    const UUID udid = device.id().rawValue;
    EXPECT_TRUE(clientOf(device)->supportsDigitalCrown());
    ObjectRuntime::setFaults({ .removedFunctions = { "IndigoHIDMessageForDigitalCrownEvent" } });
    const auto client = clientOf(device);
    EXPECT_TRUE(client->didLoadIndigoFunctions());
    EXPECT_FALSE(client->supportsDigitalCrown());
    client->rotateDigitalCrown(3);
    client->keyDown(0x04);
    EXPECT_EQ(test::waitForInput(udid, 1), (std::vector<JSON> { test::key(0x04, true) }));
}

TEST_F(HIDClientTest, InputReachesTheDeviceAtItsPixelsAndTheAppInFrontUntilHome)
{
    const CoreDevice device = booted("Phone");
    const UUID udid = device.id().rawValue;
    const auto report = test::launchReportingApp(sandbox, udid, "com.example.Reporter");
    const auto client = clientOf(device);

    client->touchDown({ QPointF(100, 200) }, screen);
    client->touchDrag({ QPointF(110, 210), QPointF(1000, 2000) }, screen);
    client->touchUp({ QPointF(110, 210), QPointF(1000, 2000) }, screen);
    client->keyDown(0x04);
    client->keyUp(0x04);
    client->rotateDigitalCrown(-1.5);
    client->pressHomeButton();
    client->keyDown(0x05);
    const std::vector<JSON> expected {
        test::touch("down", { { 100, 200 } }),
        test::touch("drag", { { 110, 210 }, { 1000, 2000 } }),
        test::touch("up", { { 110, 210 }, { 1000, 2000 } }),
        test::key(0x04, true),
        test::key(0x04, false),
        { { "type", "crown" }, { "delta", -1.5 } },
        { { "type", "button" }, { "code", 0 }, { "down", true } },
        { { "type", "button" }, { "code", 0 }, { "down", false } },
        test::key(0x05, true),
    };
    EXPECT_EQ(test::waitForInput(udid, expected.size()), expected);
    // The app saw everything until the home button sent it away.
    const std::vector<JSON> seen(expected.begin(), expected.begin() + 6);
    test::spinUntil([&] { return test::reportedInput(report).size() >= seen.size(); });
    EXPECT_EQ(test::reportedInput(report), seen);
}

TEST_F(HIDClientTest, MoreThanTwoPointsStretchTheMessageWithTheirOwnRecords)
{
    const CoreDevice device = booted("Phone");
    const auto client = clientOf(device);
    const auto mouse = ObjectRuntime::lookupSymbol(ObjectRuntime::runningProgram(), "IndigoHIDMessageForMouseNSEvent");
    ASSERT_TRUE(mouse);
    const RtValue built = callFunction(*mouse, RtValue::Array { 100.0, 200.0 }, RtValue::Array { 300.0, 400.0 }, std::int64_t(50),
        std::int64_t(1), RtValue::Array { screen.width(), screen.height() }, std::int64_t(0));
    const Data message = *built.as<Data>();
    ASSERT_EQ(message[28], 3);

    const std::vector<QPointF> points { { 100, 200 }, { 300, 400 }, { 500, 600 }, { 700, 800 }, { 900, 1000 } };
    const auto extended = HIDClient::extendTouchMessage(message, points, screen);
    ASSERT_TRUE(extended);
    ASSERT_EQ(extended->size(), 32u + 160u * 6);
    EXPECT_EQ(word(*extended, 24), 160u);
    EXPECT_EQ((*extended)[28], 6);
    EXPECT_TRUE(std::equal(message.begin(), message.begin() + 28, extended->begin()));
    EXPECT_TRUE(std::equal(message.begin() + 29, message.end(), extended->begin() + 29));
    for (std::size_t record = 3; record <= 5; ++record) {
        const std::size_t at = 32 + 160 * record;
        EXPECT_EQ(word(*extended, at + 16), record) << record;
        EXPECT_EQ(word(*extended, at + 20), record + 1) << record;
        EXPECT_DOUBLE_EQ(real(*extended, at + 28), points[record - 1].x() / screen.width());
        EXPECT_DOUBLE_EQ(real(*extended, at + 36), points[record - 1].y() / screen.height());
        // Everything else is the first finger's.
        EXPECT_TRUE(std::equal(message.begin() + 192, message.begin() + 192 + 16, extended->begin() + at)) << record;
        EXPECT_TRUE(std::equal(message.begin() + 192 + 24, message.begin() + 192 + 28, extended->begin() + at + 24)) << record;
        EXPECT_TRUE(std::equal(message.begin() + 192 + 44, message.begin() + 352, extended->begin() + at + 44)) << record;
    }

    // What cannot be stretched is refused.
    Data otherRecords = message;
    otherRecords[24] = 128;
    Data fewRecords = message;
    fewRecords[28] = 2;
    EXPECT_FALSE(HIDClient::extendTouchMessage(otherRecords, points, screen));
    EXPECT_FALSE(HIDClient::extendTouchMessage(fewRecords, points, screen));
    EXPECT_FALSE(HIDClient::extendTouchMessage(message, points, QSizeF(0, 100)));
    EXPECT_FALSE(HIDClient::extendTouchMessage(message, { points[0], points[1] }, screen));

    // And the device reads all five fingers.
    client->touchDown(points, screen);
    const auto log = test::waitForInput(device.id().rawValue, 1);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], test::touch("down", { { 100, 200 }, { 300, 400 }, { 500, 600 }, { 700, 800 }, { 900, 1000 } }));
}

TEST_F(HIDClientTest, PointsBeyondWhatAMessageCountsOrNotFiniteAreCutDroppedAndClamped)
{
    const CoreDevice device = booted("Phone");
    const UUID udid = device.id().rawValue;
    const auto client = clientOf(device);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    std::vector<QPointF> points { { nan, 10 }, { 10, infinity }, { -50, 5000 } };
    for (int i = 0; i < 300; ++i)
        points.emplace_back(i, i);
    client->touchDown(points, screen);
    // Nothing to place at all, or no screen to place it on: nothing goes.
    client->touchDrag({ { nan, nan } }, screen);
    client->touchDrag({ { 5, 5 } }, QSizeF(0, 100));
    client->touchDrag({ { 5, 5 } }, QSizeF(100, 0));
    client->keyDown(0x04);
    const auto log = test::waitForInput(udid, 2);
    ASSERT_EQ(log.size(), 2u);
    const JSON& fingers = log[0].at("points");
    ASSERT_EQ(fingers.size(), HIDClient::maximumTouchPoints);
    EXPECT_EQ(fingers[0], (JSON { 0, 2622 }));
    EXPECT_EQ(fingers[1], (JSON { 0, 0 }));
    EXPECT_EQ(fingers[253], (JSON { 252, 252 }));
    EXPECT_EQ(log[1], test::key(0x04, true));
}

TEST_F(HIDClientTest, ButtonsGoDownAndUpAndAStoppedHoldStillLetsGo)
{
    const CoreDevice device = booted("Phone");
    const UUID udid = device.id().rawValue;
    const auto client = clientOf(device);
    const auto button = [](int code, bool down) { return JSON { { "type", "button" }, { "code", code }, { "down", down } }; };

    client->pressSiriButton();
    client->pressSideButton();
    auto hold = HIDClient::holdPhoneActionButton(client);
    ASSERT_TRUE(test::spinUntil([&] { return sandbox.clock().pendingAlarmCount() > 0; }));
    EXPECT_EQ(test::waitForInput(udid, 5).size(), 5u);
    sandbox.clock().advance(std::chrono::milliseconds(500));
    awaitTask(std::move(hold));
    std::stop_source stopped;
    stopped.request_stop();
    awaitTask(HIDClient::holdButton(client, HIDClient::Button::lock, std::chrono::hours(1), stopped.get_token()));
    EXPECT_EQ(test::waitForInput(udid, 8), (std::vector<JSON> { button(1010, true), button(1010, false), button(3000, true),
                                                 button(3000, false), button(3002, true), button(3002, false), button(1, true),
                                                 button(1, false) }));
}

TEST_F(HIDClientTest, TheDeviceDropsMessagesThatDisagreeWithTheirHeadersAndDrawsTheFingersItHas)
{
    namespace rc = standin::runtimecontrol;
    const CoreDevice device = booted("Phone");
    const UUID udid = device.id().rawValue;
    const auto connection = rc::Connection::open(udid, std::chrono::seconds(2), rc::Connection::Greeting::none);
    ASSERT_TRUE(connection);
    const Data key = standin::indigo::keyboardMessage(0x04, 1);
    const Data shortened(key.begin(), key.end() - 8);
    Data overcounted = key;
    overcounted[28] = 9;
    const std::string oversized(rc::maximumMessageSize + 100, 'I');
    ASSERT_TRUE(connection->sendBytes(shortened));
    ASSERT_TRUE(connection->sendBytes(overcounted));
    ASSERT_EQ(::send(connection->descriptor(), oversized.data(), oversized.size(), 0), ssize_t(oversized.size()));
    ASSERT_TRUE(connection->sendBytes(key));
    EXPECT_EQ(test::waitForInput(udid, 1), (std::vector<JSON> { test::key(0x04, true) }));
    const auto counts = connection->request({ { "type", "input-log" }, { "from", 0 } }, rc::answerTimeout);
    ASSERT_TRUE(counts);
    EXPECT_EQ(counts->at("dropped"), 3);

    // A finger down shows as a grey disc under it, gone when it lifts.
    const auto pixelAtCentre = [&] {
        const IOSurfaceRef surface = standin::currentSurface(udid);
        QRgb pixel = 0;
        surface->readConsistent([&](const std::uint8_t* pixels) {
            const std::uint8_t* at = pixels + std::size_t(1311) * surface->bytesPerRow() + std::size_t(603) * 4;
            pixel = qRgb(at[2], at[1], at[0]);
        });
        return pixel;
    };
    const auto client = clientOf(device);
    client->touchDown({ QPointF(603, 1311) }, screen);
    EXPECT_TRUE(test::spinUntil([&] { return pixelAtCentre() == qRgb(128, 128, 128); }));
    client->touchUp({ QPointF(603, 1311) }, screen);
    EXPECT_TRUE(test::spinUntil([&] { return pixelAtCentre() != qRgb(128, 128, 128); }));
}

// Device types read their bundles' property lists on every question.
TEST_F(HIDClientTest, DeviceTypesTellTheirFamilyAndActionButtonFromTheirBundles)
{
    const auto bundle = [&](const std::string& folder, const std::optional<JSON>& profile, const std::optional<JSON>& capabilities) {
        const auto path = sandbox.root() / "Types" / (folder + ".simdevicetype");
        std::filesystem::create_directories(path / "Contents" / "Resources");
        if (profile)
            AtomicFile::write(path / "Contents" / "Resources" / "profile.plist", propertyListXML(*profile));
        if (capabilities)
            AtomicFile::write(path / "Contents" / "Resources" / "capabilities.plist", propertyListXML(*capabilities));
        return path.string();
    };
    const JSON staccato { { "supportedFeatures", { { "com.apple.hid.staccato", true } } } };
    const JSON sting { { "supportedFeatures", { { "com.apple.hid.sting", true } } } };
    const JSON ringer { { "capabilities", { { "RingerButtonCapability", true } } } };
    const struct {
        std::optional<std::string> name;
        std::optional<JSON> profile;
        std::optional<JSON> capabilities;
        Device::Family family;
        bool hasActionButton;
    } rows[] = {
        { "iPhone 16 Pro", staccato, std::nullopt, Device::Family::iphone, true },
        { "IPHONE 16e", JSON::object(), ringer, Device::Family::iphone, true },
        { "iPhone 15", JSON::object(), JSON { { "capabilities", { { "RingerButtonCapability", false } } } }, Device::Family::iphone, false },
        { "iPhone 14", JSON::object(), JSON { { "capabilities", { { "RingerButtonCapability", "YES" } } } }, Device::Family::iphone, false },
        { "iPhone 13", std::nullopt, std::nullopt, Device::Family::iphone, false },
        { "iPhone 12", JSON { { "supportedFeatures", { { "com.apple.hid.staccato", false } } } }, std::nullopt, Device::Family::iphone, false },
        // Features listed rather than flagged are not the profile's shape.
        { "iPhone 11", JSON { { "supportedFeatures", { "com.apple.hid.staccato" } } }, std::nullopt, Device::Family::iphone, false },
        { "Apple Watch Ultra 2", sting, std::nullopt, Device::Family::watch, true },
        // A watch's capabilities are not asked.
        { "Apple Watch Series 10", JSON::object(), ringer, Device::Family::watch, false },
        { "iPad Pro 11-inch (M4)", staccato, ringer, Device::Family::ipad, false },
        { "Vision Pro", staccato, ringer, Device::Family::unknown, false },
        { std::nullopt, staccato, ringer, Device::Family::unknown, false },
    };
    int index = 0;
    for (const auto& row : rows) {
        const DeviceType type { "type-" + std::to_string(index), row.name, bundle("Type" + std::to_string(index++), row.profile, row.capabilities) };
        EXPECT_EQ(type.family(), row.family) << row.name.value_or("(no name)");
        EXPECT_EQ(type.hasActionButton(), row.hasActionButton) << row.name.value_or("(no name)");
    }
    EXPECT_FALSE((DeviceType { "bundleless", "iPhone 16 Pro", std::nullopt }).hasActionButton());

    // The installed types, through the frameworks.
    std::map<std::string, bool> installed;
    for (const CoreDeviceType& type : context->supportedDeviceTypes())
        installed[type.deviceType().name.value_or("")] = type.deviceType().hasActionButton();
    EXPECT_TRUE(installed.at("iPhone 16 Pro"));
    EXPECT_TRUE(installed.at("iPhone 16e"));
    EXPECT_FALSE(installed.at("iPad Pro 11-inch (M4)"));
    EXPECT_FALSE(installed.at("Apple Watch Series 10 (46mm)"));
    EXPECT_TRUE(installed.at("Apple Watch Ultra 2 (49mm)"));
}

} // namespace
} // namespace vorlix
