// The host's general pasteboard (the desktop clipboard) and the pasteboard framework's
// interface between it and a simulated device's own pasteboard, which the device's process
// keeps and serves over its control socket.

#include "Platform/ObjectRuntime/ObjectRuntime.h"
#include "StandIns/SimFrameworks/StandInFrameworks.h"
#include "StandIns/SimRuntime/RuntimeControl.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QObject>

#include <map>
#include <memory>
#include <mutex>

namespace vorlix::standin {

namespace {

namespace rc = runtimecontrol;

constexpr std::string_view module = "SimPasteboardPlus";

std::mutex& portsMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Maps a listener port to the device it leads to. Access it only with portsMutex() held; noting a
// port again replaces its device.
std::map<std::uint32_t, UUID>& listenerPorts()
{
    static std::map<std::uint32_t, UUID> ports;
    return ports;
}

// Gives null when there is no application object or it is not a GUI one, since the clipboard needs
// a QGuiApplication. Callers have to check for that before use.
QClipboard* clipboard()
{
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr;
}

// The value must hold a non-null object; nothing is checked here. It is used on the receivers of
// instance methods.
RtInstance& instanceOf(const RtValue& value)
{
    return **value.as<RtObject>();
}

// A missing property, or one that is not a boolean, counts as false.
bool flag(const RtInstance& instance, std::string_view key)
{
    const auto it = instance.properties.find(key);
    return it != instance.properties.end() && it->second.as<bool>() && *it->second.as<bool>();
}

// The device property is written by a successful init, so an interface that was only allocated has
// none, and its push, pull and autosync calls do nothing.
std::optional<UUID> deviceOf(const RtInstance& interface)
{
    const auto it = interface.properties.find("device");
    return it != interface.properties.end() && it->second.as<UUID>() ? std::optional<UUID>(*it->second.as<UUID>()) : std::nullopt;
}

// Opens a new connection for each message, so no connection state is carried between requests. A
// device that cannot be reached and a request without an answer both come back as none.
std::optional<JSON> ask(const UUID& device, const JSON& message)
{
    const auto connection = rc::Connection::open(device, std::chrono::seconds(1), rc::Connection::Greeting::none);
    return connection ? connection->request(message, rc::answerTimeout) : std::nullopt;
}

// The device's pasteboard text, or none when it holds nothing or cannot be asked.
std::optional<std::string> deviceText(const UUID& device)
{
    const auto answer = ask(device, { { "type", "pasteboard-get" } });
    if (!answer || !answer->contains("text") || !(*answer)["text"].is_string())
        return std::nullopt;
    return (*answer)["text"].get<std::string>();
}

// Sends only the clipboard's text and ignores the answer, so a failed push goes unreported.
void push(const UUID& device)
{
    QClipboard* board = clipboard();
    if (!board)
        return;
    ask(device, { { "type", "pasteboard-set" }, { "text", board->text().toStdString() } });
}

void pull(const UUID& device)
{
    QClipboard* board = clipboard();
    // The host clipboard changes only if the device supplied a text. No answer, or an answer
    // without text, leaves the current host contents in place instead of clearing them.
    if (const auto text = deviceText(device); board && text)
        board->setText(QString::fromStdString(*text));
}

// Automatic sync: a host change is pushed, the device's changes are looked for on a timer by
// its change count. What was last carried either way is not carried back: the clipboard tells
// of its own changes late, and an echo would overwrite a newer copy on the other side.
class Autosync : public QObject {
public:
    // Takes the present state of both sides as the baseline, so starting the sync copies nothing
    // by itself: m_seen holds the device's count and m_carried the host's text. Only later changes
    // move.
    explicit Autosync(UUID device) : m_device(device)
    {
        if (const auto answer = ask(m_device, { { "type", "pasteboard-get" } }))
            m_seen = answer->value("changeCount", std::int64_t(0));
        if (QClipboard* board = clipboard()) {
            m_carried = board->text().toStdString();
            // Passing this as the context object makes Qt drop the connection when the Autosync is
            // destroyed, so the lambda cannot run on a dead object.
            connect(board, &QClipboard::dataChanged, this, [this, board] {
                const std::string text = board->text().toStdString();
                // Catches the echo of a copy from the device. If the timer puts "abc" on the host,
                // m_carried is already "abc" when dataChanged arrives, and nothing is sent back.
                if (text == m_carried)
                    return;
                m_carried = text;
                ask(m_device, { { "type", "pasteboard-set" }, { "text", text } });
            });
        }
        // Polls four times a second through timerEvent, which needs a running Qt event loop in the
        // thread that created this object.
        startTimer(std::chrono::milliseconds(250));
    }

protected:
    void timerEvent(QTimerEvent*) override
    {
        const auto answer = ask(m_device, { { "type", "pasteboard-get" } });
        if (!answer)
            return;
        // An answer without a change count reads as 0, the same default the constructor uses, so
        // it does not look like a change against a baseline taken from such an answer.
        const auto count = answer->value("changeCount", std::int64_t(0));
        if (count == m_seen)
            return;
        // Recorded before the content is examined, so a change that carries no text is passed over
        // once and not looked at again on each tick.
        m_seen = count;
        QClipboard* board = clipboard();
        if (!board || !answer->contains("text") || !(*answer)["text"].is_string())
            return;
        const std::string text = (*answer)["text"].get<std::string>();
        // Stops the echo in the other direction. After the host sends "abc", a raised device count
        // leads here with the text "abc", which matches m_carried and is not written back to the
        // clipboard.
        if (text == m_carried)
            return;
        // Must be set before setText, because the dataChanged handler compares against it and
        // would otherwise send the text straight back to the device.
        m_carried = text;
        board->setText(QString::fromStdString(text));
    }

private:
    UUID m_device;
    // Stays -1 if the device did not answer in the constructor. If the first successful poll then
    // reports count 5, it differs from -1 and the device's text is carried to the host.
    std::int64_t m_seen = -1;
    // The last text moved in either direction, or the host's text at the start. Both directions
    // compare against it.
    std::string m_carried;
};

// Owns the running syncs, keyed by the address of the interface that enabled them. Erasing an
// entry destroys its Autosync, which ends both the timer and the clipboard connection.
std::map<const RtInstance*, std::unique_ptr<Autosync>>& autosyncs()
{
    static std::map<const RtInstance*, std::unique_ptr<Autosync>> running;
    return running;
}

} // namespace

std::string_view pasteboardListenerServiceName()
{
    return "com.apple.pasteboard.simulator-listener";
}

// Makes a port usable for the interface's init below, which accepts only ports recorded here.
void notePasteboardListenerPort(std::uint32_t port, const UUID& device)
{
    std::lock_guard lock(portsMutex());
    listenerPorts()[port] = device;
}

void registerPasteboard()
{
    // Ends the syncs left from an earlier registration. The noted listener ports are kept.
    autosyncs().clear();
    ObjectRuntime::defineClass(ObjectRuntime::rootModule, "NSPasteboard", "NSObject", [](RtClass& cls) {
        cls.addClassMethod("generalPasteboard", {}, [](const RtValue& receiver, Selector, std::span<const RtValue>) -> RtValue {
            // Each call makes a new instance. That is enough because the object holds only a name,
            // and pasteboardItems reads the live clipboard.
            return ObjectRuntime::makeInstance(*receiver.as<RtClassRef>(), { { "name", std::string("Apple CFPasteboard general") } });
        });
        // One item per kind of content the clipboard holds; nil without a clipboard.
        cls.addInstanceMethod("pasteboardItems", {}, [](const RtValue&, Selector, std::span<const RtValue>) -> RtValue {
            QClipboard* board = clipboard();
            if (!board)
                return {};
            // A clipboard without text gives an empty array, which callers can tell from the nil
            // returned when there is no clipboard.
            RtValue::Array items;
            if (!board->text().isEmpty())
                items.emplace_back(board->text().toStdString());
            return items;
        });
    });
    ObjectRuntime::defineClass(module, "SimPasteboardPlus.SimPasteboardInterfaceListener", "NSObject", [](RtClass& cls) {
        cls.addClassMethod("machServiceName", {},
            [](const RtValue&, Selector, std::span<const RtValue>) -> RtValue { return std::string(pasteboardListenerServiceName()); });
    });
    ObjectRuntime::defineClass(module, "SimPasteboardPlus.SimPasteboardInterface", "NSObject", [](RtClass& cls) {
        cls.addClassMethod("alloc", {}, [](const RtValue& receiver, Selector, std::span<const RtValue>) -> RtValue {
            return ObjectRuntime::makeInstance(*receiver.as<RtClassRef>());
        });
        // Nil unless the port is a listener's right that a device lookup gave.
        cls.addInstanceMethod("initWithConnectingToPort:managingPasteboard:delegate:delegateQueue:",
            { RtKind::uint64, RtKind::object, RtKind::object, RtKind::queue },
            [](const RtValue& receiver, Selector, std::span<const RtValue> arguments) -> RtValue {
                // The device is copied out so that the lock covers only the lookup.
                std::optional<UUID> device;
                {
                    std::lock_guard lock(portsMutex());
                    const auto it = listenerPorts().find(static_cast<std::uint32_t>(*arguments[0].as<std::uint64_t>()));
                    if (it != listenerPorts().end())
                        device = it->second;
                }
                // A nil pasteboard is refused just like an unknown port. The receiver is left
                // without a device in either case.
                if (!device || arguments[1].isNil())
                    return {};
                instanceOf(receiver).properties["device"] = *device;
                return receiver;
            });
        cls.addInstanceMethod("enableRemoteAutosync", {}, [](const RtValue& receiver, Selector, std::span<const RtValue>) -> RtValue {
            RtInstance& interface = instanceOf(receiver);
            // The flag makes a repeated enable do nothing; without it, a second call would replace
            // the running Autosync and take a new baseline.
            if (const auto device = deviceOf(interface); device && !flag(interface, "autosync")) {
                interface.properties["autosync"] = true;
                autosyncs()[&interface] = std::make_unique<Autosync>(*device);
            }
            return {};
        });
        cls.addInstanceMethod("disableRemoteAutosync", {}, [](const RtValue& receiver, Selector, std::span<const RtValue>) -> RtValue {
            RtInstance& interface = instanceOf(receiver);
            // Clearing the flag lets a later enable start afresh. Disabling an interface that was
            // never enabled is harmless, since erasing an absent key does nothing.
            interface.properties["autosync"] = false;
            autosyncs().erase(&interface);
            return {};
        });
        cls.addInstanceMethod("push", {}, [](const RtValue& receiver, Selector, std::span<const RtValue>) -> RtValue {
            if (const auto device = deviceOf(instanceOf(receiver)))
                push(*device);
            return {};
        });
        cls.addInstanceMethod("pull", {}, [](const RtValue& receiver, Selector, std::span<const RtValue>) -> RtValue {
            if (const auto device = deviceOf(instanceOf(receiver)))
                pull(*device);
            return {};
        });
    });
}

} // namespace vorlix::standin
