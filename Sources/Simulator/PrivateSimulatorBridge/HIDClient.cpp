/*
 * Builds HID messages with functions looked up in SimulatorKit and sends them through a client
 * object bound to one device. make loads the framework, finds and initialises the client class,
 * resolves the send method and then the message functions; a client is returned only when all of
 * that succeeded. Touches, keys, buttons and crown turns then each build a message and end in
 * send, which drops whatever is not data. Touches of three or more points take a detour through
 * extendTouchMessage, as the touch function takes two points at most.
 */
#include "Simulator/PrivateSimulatorBridge/HIDClient.h"

#include "Base/Async/Sleep.h"
#include "Base/Core/Error.h"
#include "Base/Logging/Logger.h"
#include "Simulator/Models/DeveloperDirectory.h"
#include "Simulator/PrivateSimulatorBridge/CorePasteboardInterface.h"
#include "Simulator/PrivateSimulatorBridge/CoreSimulatorActor.h"
#include "Simulator/PrivateSimulatorBridge/FrameworkLoader.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vorlix {

namespace {

using Cause = SimulatorHostError::Case;

const Logger& hIDClientLogger()
{
    static const Logger instance("vorlix", "HIDClient");
    return instance;
}

constexpr std::string_view frameworkSuffix = "/Library/PrivateFrameworks/SimulatorKit.framework";
// The same Swift class under its readable and its mangled runtime name; make takes the first one
// the runtime knows.
constexpr std::string_view classNames[] = { "SimulatorKit.SimDeviceLegacyHIDClient", "_TtC12SimulatorKit24SimDeviceLegacyHIDClient" };

// The constants the message functions take besides the input itself.
constexpr std::int32_t touchConstant = 50;
constexpr std::int32_t touchLastArgument = 0;
constexpr std::int32_t buttonConstant = 51;
constexpr std::int32_t down = 1;
constexpr std::int32_t up = 2;

// The touch message's layout, as far as it is read and written here.
constexpr std::size_t recordSizeOffset = 24;
constexpr std::size_t recordCountOffset = 28;
constexpr std::size_t recordsOffset = 32;
constexpr std::size_t recordSize = 160;
constexpr std::size_t firstIdentifierOffset = 16;
constexpr std::size_t secondIdentifierOffset = 20;
// Both coordinates are written as eight-byte doubles, so x fills bytes 28 to 35 of a record and y
// starts right after it at 36.
constexpr std::size_t xOffset = 28;
constexpr std::size_t yOffset = 36;

const Selector& sendSelector()
{
    static const Selector selector = Selector::named("sendWithMessage:freeWhenDone:completionQueue:completion:");
    return selector;
}

const Selector& initSelector()
{
    static const Selector selector = Selector::named("initWithDevice:error:");
    return selector;
}

// Copies byte by byte because the offsets need not be aligned for T. Nothing is checked here: the
// caller must have made `bytes` at least offset + sizeof(T) long.
template<typename T>
void put(Data& bytes, std::size_t offset, T value)
{
    std::memcpy(bytes.data() + offset, &value, sizeof(T));
}

RtValue pointValue(const QPointF& point)
{
    return RtValue::Array { point.x(), point.y() };
}

// Guards the divisions by width and height; a NaN side fails the comparison too.
bool hasArea(QSizeF size)
{
    return size.width() > 0 && size.height() > 0;
}

// What a message can carry: finite points only, on the screen, and no more than one byte can
// count. Anything else would send garbage positions or wrap the record count.
std::vector<QPointF> sendablePoints(const std::vector<QPointF>& points, QSizeF screenSize)
{
    std::vector<QPointF> sendable;
    sendable.reserve(std::min(points.size(), HIDClient::maximumTouchPoints));
    for (const QPointF& point : points) {
        if (sendable.size() == HIDClient::maximumTouchPoints)
            break;
        if (!std::isfinite(point.x()) || !std::isfinite(point.y()))
            continue;
        // A point off the screen is moved to the nearest edge, not dropped: on a 400 by 800 screen
        // (-5, 900) becomes (0, 800).
        sendable.emplace_back(std::clamp(point.x(), 0.0, screenSize.width()), std::clamp(point.y(), 0.0, screenSize.height()));
    }
    return sendable;
}

// Logs the failure with the device's id and name and hands the error back, so that the call sites
// in make can throw it in one expression.
SimulatorHostError creationFailure(SimulatorHostError error, const CoreDevice& device)
{
    hIDClientLogger().error("cannot create the HID client of {} ({}): {}", device.id().description(), device.name(), error.description());
    return error;
}

} // namespace

Task<> HIDClient::loadSimulatorKit(std::stop_token stop)
{
    const std::string developer = co_await DeveloperDirectory::developerDirectoryPath(false, stop);
    co_await FrameworkLoader::shared().loadFramework(developer + std::string(frameworkSuffix), stop);
}

Task<std::shared_ptr<HIDClient>> HIDClient::make(CoreDevice device, std::stop_token stop)
{
    co_await loadSimulatorKit(stop);
    const std::string developer = co_await DeveloperDirectory::developerDirectoryPath(false, stop);
    // Checked after the awaits, since the rest of make runs without suspending and talks to the
    // frameworks directly.
    CoreSimulatorActor::shared().assertIsCurrent();
    RtClassRef cls;
    for (const std::string_view name : classNames)
        if ((cls = ObjectRuntime::classNamed(name)))
            break;
    if (!cls)
        throw creationFailure(bridge::incompatibleFramework("HID client class unavailable"), device);
    RtValue allocated;
    try {
        allocated = bridge::allocateInstance(cls);
    } catch (const SimulatorHostError& error) {
        throw creationFailure(error, device);
    }
    const auto initialise = bridge::methodImplementation(initSelector(), allocated);
    if (!initialise)
        throw creationFailure(bridge::incompatibleFramework("HID client init selector missing"), device);
    RtErrorSlot error;
    const RtValue initialised = callImp(*initialise, allocated, initSelector(), RtValue(device.base()), &error);
    const auto* object = initialised.as<RtObject>();
    if (!object || !*object) {
        // The initialiser may fail without filling the error slot; the underlying error is then
        // left null.
        std::exception_ptr underlying = error.error ? std::make_exception_ptr(*error.error) : std::exception_ptr();
        throw creationFailure(SimulatorHostError(Cause::failedToInitializeHIDClient, { .underlyingError = underlying }), device);
    }
    const auto sendMethod = bridge::methodImplementation(sendSelector(), initialised);
    if (!sendMethod)
        throw creationFailure(bridge::incompatibleFramework("HID client send selector missing"), device);
    // The constructor is private, so std::make_shared cannot reach it. If loadIndigoFunctions
    // throws, the shared pointer releases the half-prepared client.
    auto client = std::shared_ptr<HIDClient>(new HIDClient(*object, *sendMethod));
    client->loadIndigoFunctions(developer);
    co_return client;
}

void HIDClient::loadIndigoFunctions(const std::string& developerDirectory)
{
    if (m_didLoadIndigoFunctions)
        return;
    const std::string path = developerDirectory + std::string(frameworkSuffix) + "/SimulatorKit";
    // As dlopen falls back to the running program's own handle; that one is always there.
    const RtImage image = ObjectRuntime::openImage(path).value_or(ObjectRuntime::runningProgram());
    // Looks up a function the client cannot do without; a missing one is logged with the image's
    // path and ends the creation.
    const auto require = [&](std::string_view symbol, std::string_view missing) {
        auto function = ObjectRuntime::lookupSymbol(image, symbol);
        if (!function) {
            hIDClientLogger().error("{} (in {})", missing, path);
            throw bridge::incompatibleFramework(std::string(missing));
        }
        return std::move(*function);
    };
    auto mouse = require("IndigoHIDMessageForMouseNSEvent", "SimulatorKit mouse HID symbol missing");
    auto keyboard = require("IndigoHIDMessageForKeyboardArbitrary", "SimulatorKit keyboard HID symbol missing");
    auto button = require("IndigoHIDMessageForButton", "SimulatorKit button HID symbol missing");
    // The members are set only once all three lookups have succeeded, so a throw above leaves none
    // of them filled.
    m_mouseEventFunc = std::move(mouse);
    m_keyboardEventFunc = std::move(keyboard);
    m_buttonEventFunc = std::move(button);
    // Optional, unlike the three above: without this symbol supportsDigitalCrown is false and
    // rotateDigitalCrown does nothing.
    m_digitalCrownEventFunc = ObjectRuntime::lookupSymbol(image, "IndigoHIDMessageForDigitalCrownEvent");
    m_didLoadIndigoFunctions = true;
}

void HIDClient::send(RtValue message)
{
    if (!message.as<Data>())
        return;
    // SimulatorKit frees the message once sent; nothing waits for its delivery.
    callImp(m_sendMethod, m_base, sendSelector(), std::move(message), true, RtValue(), RtValue());
}

void HIDClient::sendTouch(const std::vector<QPointF>& requested, std::int32_t eventType, QSizeF screenSize)
{
    if (requested.empty() || !m_mouseEventFunc || !hasArea(screenSize))
        return;
    // Almost always sendable as they are, and then not copied.
    std::vector<QPointF> cleaned;
    // NaN fails these comparisons and an infinite coordinate lies outside the screen, so both
    // reach sendablePoints, which drops them. A dropped first point lets the next one take its
    // place.
    const bool sendable = requested.size() <= maximumTouchPoints && std::ranges::all_of(requested, [&](const QPointF& point) {
        return point.x() >= 0 && point.x() <= screenSize.width() && point.y() >= 0 && point.y() <= screenSize.height();
    });
    if (!sendable)
        cleaned = sendablePoints(requested, screenSize);
    const std::vector<QPointF>& points = sendable ? requested : cleaned;
    if (points.empty())
        return;
    // With a single point the second argument is an empty value.
    RtValue second = points.size() >= 2 ? pointValue(points[1]) : RtValue();
    RtValue size = RtValue::Array { screenSize.width(), screenSize.height() };
    RtValue message = callFunction(*m_mouseEventFunc, pointValue(points[0]), std::move(second), touchConstant, eventType, std::move(size),
        touchLastArgument);
    // Points into `message`, so it must not be used once the message has been moved into send.
    const auto* bytes = message.as<Data>();
    if (!bytes)
        return;
    if (points.size() <= 2) {
        send(std::move(message));
        return;
    }
    // When the message cannot be stretched the whole touch is dropped; it is not sent with the
    // first two points only.
    if (auto extended = extendTouchMessage(*bytes, points, screenSize))
        send(RtValue(std::move(*extended)));
}

std::optional<Data> HIDClient::extendTouchMessage(const Data& message, const std::vector<QPointF>& points, QSizeF screenSize)
{
    const std::size_t count = points.size();
    // Two points come as three records, so at least 32 + 3 * 160 = 512 bytes must be there before
    // anything is read. The upper limit keeps count + 1 within the single count byte: 254 points
    // give 255.
    if (!hasArea(screenSize) || count < 3 || count > maximumTouchPoints || message.size() < recordsOffset + 3 * recordSize)
        return std::nullopt;
    std::uint32_t size = 0;
    std::memcpy(&size, message.data() + recordSizeOffset, sizeof(size));
    // A different record size or fewer than three records means another layout than the offsets
    // above describe, and writing by them would corrupt the message.
    if (size != recordSize || message[recordCountOffset] < 3)
        return std::nullopt;
    // One record more than there are points: three points take 32 + 160 * 4 = 672 bytes. The
    // header and the first three records are kept as they came.
    Data extended(recordsOffset + recordSize * (count + 1), 0);
    std::memcpy(extended.data(), message.data(), recordsOffset + 3 * recordSize);
    extended[recordCountOffset] = static_cast<std::uint8_t>(count + 1);
    // Record 0 is skipped: the first finger's record is the one at index 1, at byte 32 + 160 =
    // 192.
    const std::uint8_t* firstTouch = message.data() + recordsOffset + recordSize;
    // Point k goes to record k + 1. The third point (k = 2) starts at byte 32 + 160 * 3 = 512 and
    // gets the identifiers 3 and 4, the fourth gets 4 and 5.
    for (std::size_t k = 2; k < count; ++k) {
        const std::size_t at = recordsOffset + recordSize * (k + 1);
        std::memcpy(extended.data() + at, firstTouch, recordSize);
        put(extended, at + firstIdentifierOffset, static_cast<std::uint32_t>(k + 1));
        put(extended, at + secondIdentifierOffset, static_cast<std::uint32_t>(k + 2));
        // Positions are stored as fractions of the screen: x = 100 on a width of 400 is written as
        // 0.25.
        put(extended, at + xOffset, points[k].x() / screenSize.width());
        put(extended, at + yOffset, points[k].y() / screenSize.height());
    }
    return extended;
}

void HIDClient::sendKey(std::uint16_t usage, std::int32_t direction)
{
    if (!m_keyboardEventFunc)
        return;
    send(callFunction(*m_keyboardEventFunc, std::int64_t(usage), std::int64_t(direction)));
}

void HIDClient::rotateDigitalCrown(double delta)
{
    // The delta goes out unscaled and with its sign; only NaN and infinities are refused.
    if (!m_digitalCrownEventFunc || !std::isfinite(delta))
        return;
    send(callFunction(*m_digitalCrownEventFunc, delta));
}

void HIDClient::sendButton(Button button, std::int32_t direction)
{
    if (!m_buttonEventFunc)
        return;
    send(callFunction(*m_buttonEventFunc, std::int64_t(button), std::int64_t(direction), std::int64_t(buttonConstant)));
}

void HIDClient::pressButton(Button button)
{
    sendButton(button, down);
    sendButton(button, up);
}

// Static and given the shared pointer by value, so the coroutine keeps the client alive during the
// wait even if its owner lets go of it.
Task<> HIDClient::holdButton(std::shared_ptr<HIDClient> client, Button button, std::chrono::nanoseconds duration, std::stop_token stop)
{
    client->sendButton(button, down);
    try {
        co_await sleep(duration, stop);
    } catch (const CancelledError&) {
        // A stop only shortens the hold: the button still comes up.
    }
    // Placed after the handler so that it runs on both ways out of the wait; otherwise a stop
    // would leave the button held down in the simulator.
    client->sendButton(button, up);
}

Task<> HIDClient::holdPhoneActionButton(std::shared_ptr<HIDClient> client, std::stop_token stop)
{
    co_await holdButton(std::move(client), Button::phoneAction, std::chrono::nanoseconds(500'000'000), stop);
}

} // namespace vorlix
