#include "Platform/ObjectRuntime/ObjectRuntime.h"
#include "StandIns/SimFrameworks/DeviceLifecycle.h"
#include "StandIns/SimFrameworks/StandInFrameworks.h"
#include "StandIns/SimRuntime/IndigoMessage.h"
#include "StandIns/SimRuntime/RuntimeControl.h"

#include <sys/socket.h>
#include <sys/time.h>

namespace vorlix::standin {

namespace {

namespace rc = runtimecontrol;
using namespace std::chrono_literals;

constexpr std::string_view module = "SimulatorKit";
constexpr std::string_view clientClass = "SimulatorKit.SimDeviceLegacyHIDClient";
constexpr std::string_view channelKey = "channel";

// A message waits this long at most for room on the device's socket; then it is dropped, as
// the platform's client drops what its device does not take.
constexpr timeval sendTimeout { 2, 0 };

std::shared_ptr<const RtError> simError(std::int64_t code, std::string description)
{
    return std::make_shared<const RtError>(std::string(simErrorDomain), code, std::move(description));
}

std::optional<indigo::Point> pointArgument(const RtValue& value)
{
    const auto* array = value.as<RtValue::Array>();
    if (!array || array->size() != 2 || !(*array)[0].as<double>() || !(*array)[1].as<double>())
        return std::nullopt;
    return indigo::Point { *(*array)[0].as<double>(), *(*array)[1].as<double>() };
}

std::int32_t intArgument(const RtValue& value)
{
    return static_cast<std::int32_t>(*value.as<std::int64_t>());
}

// The client's connection to the device's process lives in a block the instance holds, so it
// goes with the instance. Messages go out on it one after the other, in the order sent.
RtBlockRef channelTo(std::shared_ptr<rc::Connection> connection)
{
    return std::make_shared<const RtBlock>(RtBlock { [connection](std::span<const RtValue> arguments) {
        if (const auto* bytes = arguments.empty() ? nullptr : arguments[0].as<Data>())
            if (!connection->sendBytes(*bytes))
                std::fprintf(stderr, "SimulatorKit: the device did not take a HID message\n");
    } });
}

void defineClient(RtClass& cls)
{
    cls.addClassMethod("alloc", {}, [](const RtValue& receiver, Selector, std::span<const RtValue>) -> RtValue {
        return ObjectRuntime::makeInstance(*receiver.as<RtClassRef>());
    });
    cls.addInstanceMethod("initWithDevice:error:", { RtKind::object, RtKind::errorSlot },
        [](const RtValue& receiver, Selector, std::span<const RtValue> arguments) -> RtValue {
            RtErrorSlot* slot = *arguments[1].as<RtErrorSlot*>();
            const auto* device = arguments[0].as<RtObject>();
            const auto udid = device && *device ? (*device)->properties.find("UDID") : RtValue::Dictionary::const_iterator();
            if (!device || !*device || udid == (*device)->properties.end() || !udid->second.as<UUID>()) {
                if (slot)
                    slot->error = simError(1, "The HID client needs a simulator device.");
                return {};
            }
            const auto set = (*device)->properties.find("setPath");
            const auto* setPath = set == (*device)->properties.end() ? nullptr : set->second.as<std::string>();
            // A device that does not run has no service to connect to; nothing waits for one.
            std::optional<rc::Connection> connection;
            if (setPath && isBooted(DeviceSetStore(*setPath), *udid->second.as<UUID>()))
                connection = rc::Connection::open(*udid->second.as<UUID>(), 1s, rc::Connection::Greeting::hello);
            if (!connection) {
                if (slot)
                    slot->error = simError(405, "Unable to connect to the device's HID service: it is not booted.");
                return {};
            }
            ::setsockopt(connection->descriptor(), SOL_SOCKET, SO_SNDTIMEO, &sendTimeout, sizeof(sendTimeout));
            (*receiver.as<RtObject>())->properties[std::string(channelKey)]
                = channelTo(std::make_shared<rc::Connection>(std::move(*connection)));
            return receiver;
        });
    cls.addInstanceMethod("sendWithMessage:freeWhenDone:completionQueue:completion:",
        { RtKind::data, RtKind::boolean, RtKind::queue, RtKind::block },
        [](const RtValue& receiver, Selector selector, std::span<const RtValue> arguments) -> RtValue {
            const auto& properties = (*receiver.as<RtObject>())->properties;
            const auto channel = properties.find(channelKey);
            if (channel != properties.end())
                if (const auto* block = channel->second.as<RtBlockRef>())
                    (*block)->body(arguments.subspan(0, 1));
            if (!arguments[3].isNil())
                ObjectRuntime::deliverCompletion(std::string(clientClass), selector.name(), arguments[2], arguments[3], { RtValue() });
            return {};
        });
}

void defineMessageFunctions()
{
    ObjectRuntime::defineFunction(module, "IndigoHIDMessageForMouseNSEvent",
        { RtKind::array, RtKind::array, RtKind::int64, RtKind::int64, RtKind::array, RtKind::int64 },
        [](std::span<const RtValue> arguments) -> RtValue {
            const auto first = pointArgument(arguments[0]);
            const auto size = pointArgument(arguments[4]);
            if (!first || !size || !(size->x > 0) || !(size->y > 0))
                return {};
            return indigo::touchMessage(*first, pointArgument(arguments[1]), intArgument(arguments[2]), intArgument(arguments[3]),
                *size, intArgument(arguments[5]));
        });
    ObjectRuntime::defineFunction(module, "IndigoHIDMessageForKeyboardArbitrary", { RtKind::int64, RtKind::int64 },
        [](std::span<const RtValue> arguments) -> RtValue {
            return indigo::keyboardMessage(intArgument(arguments[0]), intArgument(arguments[1]));
        });
    ObjectRuntime::defineFunction(module, "IndigoHIDMessageForButton", { RtKind::int64, RtKind::int64, RtKind::int64 },
        [](std::span<const RtValue> arguments) -> RtValue {
            return indigo::buttonMessage(intArgument(arguments[0]), intArgument(arguments[1]), intArgument(arguments[2]));
        });
    ObjectRuntime::defineFunction(module, "IndigoHIDMessageForDigitalCrownEvent", { RtKind::real },
        [](std::span<const RtValue> arguments) -> RtValue { return indigo::digitalCrownMessage(*arguments[0].as<double>()); });
}

} // namespace

void registerSimulatorKit()
{
    ObjectRuntime::defineClass(module, std::string(clientClass), "NSObject", defineClient);
    defineMessageFunctions();
}

} // namespace vorlix::standin
