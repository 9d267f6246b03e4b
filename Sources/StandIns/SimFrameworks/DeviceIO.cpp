#include "StandIns/SimFrameworks/DeviceIO.h"

#include "Base/Async/Thread.h"
#include "Platform/ObjectRuntime/ObjectRuntime.h"
#include "StandIns/SimFrameworks/DeviceLifecycle.h"
#include "StandIns/SimRuntime/RuntimeControl.h"

#include <QFile>
#include <QImage>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <map>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <thread>

namespace vorlix::standin {

namespace {

namespace fs = std::filesystem;
namespace rc = runtimecontrol;
using namespace std::chrono_literals;

constexpr std::string_view module = "CoreSimulator";
constexpr std::string_view captureSelector
    = "captureScreenshotFromScreen:maskPolicy:imageType:outputFile:completionQueue:completionHandler:";

IOSurfaceRef openSurface(const JSON& message)
{
    const std::string path = message.value("path", "");
    if (path.empty())
        return nullptr;
    try {
        return IOSurface::open(path);
    } catch (const IOSurface::Refused& refused) {
        std::fprintf(stderr, "CoreSimulator: refused the surface: %s\n", refused.description().c_str());
        return nullptr;
    }
}

// The framebuffer of one running device as this process follows it: a subscription to its
// runtime, read on a thread of its own, which is where the registered blocks are called, as
// the platform calls them on threads of its choosing.
class DisplayLink : public std::enable_shared_from_this<DisplayLink> {
public:
    struct Callbacks {
        RtBlockRef surface;
        RtBlockRef damage;
    };

    // The link of a running device, made on first use; none when its runtime does not answer.
    static std::shared_ptr<DisplayLink> of(const UUID& udid)
    {
        auto& links = registry();
        std::lock_guard lock(links.mutex);
        if (auto it = links.byDevice.find(udid); it != links.byDevice.end() && !it->second->m_ended)
            return it->second;
        auto connection = rc::Connection::open(udid, 1s, rc::Connection::Greeting::none);
        if (!connection)
            return nullptr;
        const auto first = connection->request({ { "type", "subscribe-display" } }, rc::answerTimeout);
        if (!first || first->value("type", "") != "surface")
            return nullptr;
        auto link = std::shared_ptr<DisplayLink>(new DisplayLink(udid, std::move(*connection)));
        link->m_surface = openSurface(*first);
        link->m_generation = first->value("generation", std::uint64_t(0));
        links.byDevice[udid] = link;
        Thread::detached([link] { link->run(); });
        return link;
    }

    IOSurfaceRef surface() const
    {
        std::lock_guard lock(m_mutex);
        return m_surface;
    }

    void setSurfaceCallback(const UUID& uuid, RtBlockRef block)
    {
        std::lock_guard lock(m_mutex);
        m_callbacks[uuid].surface = std::move(block);
    }
    void setDamageCallback(const UUID& uuid, RtBlockRef block)
    {
        std::lock_guard lock(m_mutex);
        m_callbacks[uuid].damage = std::move(block);
    }
    void unregister(const UUID& uuid)
    {
        std::lock_guard lock(m_mutex);
        m_callbacks.erase(uuid);
    }

private:
    struct Registry {
        std::mutex mutex;
        std::map<UUID, std::shared_ptr<DisplayLink>> byDevice;
    };
    static Registry& registry()
    {
        static Registry* const instance = new Registry();
        return *instance;
    }

    DisplayLink(UUID udid, rc::Connection connection) : m_udid(udid), m_connection(std::move(connection)) { }

    std::vector<Callbacks> callbacks() const
    {
        std::lock_guard lock(m_mutex);
        std::vector<Callbacks> all;
        for (const auto& [uuid, registered] : m_callbacks)
            all.push_back(registered);
        return all;
    }

    void announceSurface(const IOSurfaceRef& surface)
    {
        const RtValue argument = surface ? RtValue(surface) : RtValue();
        for (const Callbacks& registered : callbacks())
            if (registered.surface)
                registered.surface->body(std::span<const RtValue>(&argument, 1));
    }

    void follow(const JSON& message)
    {
        const std::uint64_t generation = message.value("generation", std::uint64_t(0));
        bool changed = false;
        IOSurfaceRef surface;
        {
            std::lock_guard lock(m_mutex);
            changed = generation != m_generation;
        }
        if (changed) {
            surface = openSurface(message);
            std::lock_guard lock(m_mutex);
            m_surface = surface;
            m_generation = generation;
        }
        if (changed)
            announceSurface(surface);
        if (message.value("type", "") != "damage")
            return;
        RtValue::Array rects;
        if (const auto it = message.find("rects"); it != message.end() && it->is_array())
            for (const JSON& rect : *it)
                if (rect.is_array() && rect.size() == 4)
                    rects.push_back(RtValue::Dictionary { { "x", rect[0].get<double>() }, { "y", rect[1].get<double>() },
                        { "width", rect[2].get<double>() }, { "height", rect[3].get<double>() } });
        const RtValue argument(std::move(rects));
        for (const Callbacks& registered : callbacks())
            if (registered.damage)
                registered.damage->body(std::span<const RtValue>(&argument, 1));
    }

    void run()
    {
        for (;;) {
            pollfd ready { m_connection.descriptor(), POLLIN, 0 };
            const int polled = ::poll(&ready, 1, -1);
            if (polled < 0 && errno == EINTR)
                continue;
            if (polled <= 0 || !(ready.revents & POLLIN))
                break;
            // Readable and nothing to read: the runtime hung up.
            auto message = rc::receive(m_connection.descriptor(), std::chrono::milliseconds(0));
            if (!message)
                break;
            follow(*message);
        }
        {
            std::lock_guard lock(m_mutex);
            m_ended = true;
            m_surface.reset();
        }
        announceSurface(nullptr);
        auto& links = registry();
        std::lock_guard lock(links.mutex);
        if (auto it = links.byDevice.find(m_udid); it != links.byDevice.end() && it->second.get() == this)
            links.byDevice.erase(it);
    }

    UUID m_udid;
    rc::Connection m_connection;
    mutable std::mutex m_mutex;
    IOSurfaceRef m_surface;
    std::uint64_t m_generation = 0;
    std::map<UUID, Callbacks> m_callbacks;
    std::atomic<bool> m_ended { false };
};

UUID udidOf(const RtValue& value)
{
    const auto* object = value.as<RtObject>();
    if (!object || !*object)
        return {};
    const auto it = (*object)->properties.find("UDID");
    const auto* udid = it == (*object)->properties.end() ? nullptr : it->second.as<UUID>();
    return udid ? *udid : UUID {};
}

const UUID* uuidArgument(std::span<const RtValue> arguments)
{
    return arguments.empty() ? nullptr : arguments[0].as<UUID>();
}

RtBlockRef blockArgument(std::span<const RtValue> arguments)
{
    const auto* block = arguments.size() > 1 ? arguments[1].as<RtBlockRef>() : nullptr;
    return block ? *block : nullptr;
}

struct DeviceIOCache {
    std::mutex mutex;
    // Per device: the runtime's pid and the I/O object made for it.
    std::map<UUID, std::pair<pid_t, RtObject>> byDevice;
};

DeviceIOCache& ioCache()
{
    static DeviceIOCache* const cache = new DeviceIOCache();
    return *cache;
}

RtObject makeIO(const UUID& udid)
{
    const auto make = [](std::string_view cls, RtValue::Dictionary properties) {
        return ObjectRuntime::makeInstance(ObjectRuntime::classNamed(cls), std::move(properties));
    };
    const RtObject state = make("SimDisplayDescriptorState", { { "displayClass", std::uint64_t(0) } });
    const RtObject display = make("SimDisplayIOSurfaceRenderable", { { "UDID", udid }, { "state", state } });
    const RtObject capture = make("SimScreenCaptureService", { { "UDID", udid } });
    return make("SimDeviceIO",
        { { "ioPorts",
            RtValue::Array {
                make("SimDeviceIOPort", { { "descriptor", display } }), make("SimDeviceIOPort", { { "descriptor", capture } }) } } });
}

RtValue property(const RtValue& receiver, std::string_view key)
{
    const auto& properties = (*receiver.as<RtObject>())->properties;
    const auto it = properties.find(key);
    return it == properties.end() ? RtValue() : it->second;
}

} // namespace

RtValue deviceIOObject(const DeviceSetStore& store, const UUID& udid)
{
    if (!isBooted(store, udid))
        return {};
    const pid_t pid = store.runtimePid(udid).value_or(0);
    auto& cache = ioCache();
    std::lock_guard lock(cache.mutex);
    auto& entry = cache.byDevice[udid];
    if (!entry.second || entry.first != pid)
        entry = { pid, makeIO(udid) };
    return entry.second;
}

IOSurfaceRef currentSurface(const UUID& udid)
{
    const auto connection = rc::Connection::open(udid, 1s, rc::Connection::Greeting::none);
    if (!connection)
        return nullptr;
    const auto answer = connection->request({ { "type", "subscribe-display" } }, rc::answerTimeout);
    return answer && answer->value("type", "") == "surface" ? openSurface(*answer) : nullptr;
}

std::optional<std::string> captureScreen(const UUID& udid, const fs::path& output)
{
    const IOSurfaceRef surface = currentSurface(udid);
    if (!surface)
        return "The device has no screen to capture.";
    QImage frame;
    const bool consistent = surface->readConsistent([&](const std::uint8_t* pixels) {
        frame = QImage(pixels, int(surface->width()), int(surface->height()), int(surface->bytesPerRow()), QImage::Format_RGB32).copy();
    });
    if (!consistent)
        return "The screen kept changing while it was captured.";
    if (output == "-") {
        // simctl's form for standard output.
        QFile out;
        if (!out.open(stdout, QIODevice::WriteOnly) || !frame.save(&out, "PNG"))
            return "Could not write the screenshot to standard output.";
        return std::nullopt;
    }
    if (!frame.save(QString::fromStdString(output.string()), "PNG"))
        return "Could not write the screenshot to " + output.string() + ".";
    return std::nullopt;
}

void registerDeviceIO()
{
    {
        auto& cache = ioCache();
        std::lock_guard lock(cache.mutex);
        cache.byDevice.clear();
    }
    ObjectRuntime::defineClass(module, "SimDeviceIO", "NSObject", [](RtClass& cls) { cls.addKey("ioPorts"); });
    ObjectRuntime::defineClass(module, "SimDeviceIOPort", "NSObject", [](RtClass& cls) {
        cls.addInstanceMethod("descriptor", {},
            [](const RtValue& receiver, Selector, std::span<const RtValue>) -> RtValue { return property(receiver, "descriptor"); });
    });
    ObjectRuntime::defineClass(module, "SimDisplayDescriptorState", "NSObject", [](RtClass& cls) {
        cls.addInstanceMethod("displayClass", {},
            [](const RtValue& receiver, Selector, std::span<const RtValue>) -> RtValue { return property(receiver, "displayClass"); });
    });
    ObjectRuntime::defineClass(module, "SimDisplayIOSurfaceRenderable", "NSObject", [](RtClass& cls) {
        cls.addInstanceMethod("state", {},
            [](const RtValue& receiver, Selector, std::span<const RtValue>) -> RtValue { return property(receiver, "state"); });
        cls.addInstanceMethod("screenProperties", {}, [](const RtValue& receiver, Selector, std::span<const RtValue>) -> RtValue {
            const auto link = DisplayLink::of(udidOf(receiver));
            const IOSurfaceRef surface = link ? link->surface() : nullptr;
            if (!surface)
                return RtValue::Dictionary {};
            return RtValue::Dictionary { { "width", std::uint64_t(surface->width()) }, { "height", std::uint64_t(surface->height()) } };
        });
        const auto surface = [](const RtValue& receiver, Selector, std::span<const RtValue>) -> RtValue {
            const auto link = DisplayLink::of(udidOf(receiver));
            return link ? RtValue(link->surface()) : RtValue();
        };
        cls.addInstanceMethod("framebufferSurface", {}, surface);
        cls.addInstanceMethod("maskedFramebufferSurface", {}, surface);
        cls.addInstanceMethod("registerCallbackWithUUID:ioSurfacesChangeCallback:", { RtKind::uuid, RtKind::block },
            [](const RtValue& receiver, Selector, std::span<const RtValue> arguments) -> RtValue {
                if (const auto link = DisplayLink::of(udidOf(receiver)); link && uuidArgument(arguments))
                    link->setSurfaceCallback(*uuidArgument(arguments), blockArgument(arguments));
                return {};
            });
        cls.addInstanceMethod("registerCallbackWithUUID:damageRectanglesCallback:", { RtKind::uuid, RtKind::block },
            [](const RtValue& receiver, Selector, std::span<const RtValue> arguments) -> RtValue {
                if (const auto link = DisplayLink::of(udidOf(receiver)); link && uuidArgument(arguments))
                    link->setDamageCallback(*uuidArgument(arguments), blockArgument(arguments));
                return {};
            });
        cls.addInstanceMethod("unregisterCallbackWithUUID:", { RtKind::uuid },
            [](const RtValue& receiver, Selector, std::span<const RtValue> arguments) -> RtValue {
                if (const auto link = DisplayLink::of(udidOf(receiver)); link && uuidArgument(arguments))
                    link->unregister(*uuidArgument(arguments));
                return {};
            });
    });
    ObjectRuntime::defineClass(module, "SimScreenCaptureService", "NSObject", [](RtClass& cls) {
        cls.addInstanceMethod(captureSelector,
            { RtKind::object, RtKind::uint64, RtKind::uint64, RtKind::text, RtKind::queue, RtKind::block },
            [](const RtValue&, Selector selector, std::span<const RtValue> arguments) -> RtValue {
                const UUID udid = udidOf(arguments[0]);
                const bool standardOptions = arguments[1].as<std::uint64_t>() && *arguments[1].as<std::uint64_t>() == 0
                    && arguments[2].as<std::uint64_t>() && *arguments[2].as<std::uint64_t>() == 0;
                Thread::detached([udid, standardOptions, output = *arguments[3].as<std::string>(), queue = arguments[4],
                                     block = arguments[5], name = selector.name()] {
                    std::optional<RtError> error = ObjectRuntime::completionError("SimScreenCaptureService", name);
                    if (!error && !standardOptions)
                        error = RtError(std::string(simErrorDomain), 2, "Unsupported mask policy or image type.");
                    if (!error)
                        if (auto failed = captureScreen(udid, output))
                            error = RtError(std::string(simErrorDomain), 1, *failed);
                    const RtValue argument = error ? RtValue(std::shared_ptr<const RtError>(std::make_shared<RtError>(*error))) : RtValue();
                    ObjectRuntime::deliverCompletion("SimScreenCaptureService", name, queue, block, { argument });
                });
                return {};
            });
    });
}

} // namespace vorlix::standin
