#include "StandIns/SimRuntime/SimRuntime.h"

#include "Base/Process/UnsupervisedChild.h"
#include "StandIns/DeviceSetStore/DeviceSetStore.h"
#include "StandIns/SimRuntime/AccessibilityTree.h"
#include "StandIns/SimRuntime/AppProcesses.h"
#include "StandIns/SimRuntime/IndigoMessage.h"
#include "StandIns/SimRuntime/RuntimeControl.h"
#include "StandIns/SimRuntime/RuntimeDisplay.h"

#include <QGuiApplication>

#include <atomic>
#include <cerrno>
#include <deque>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <set>
#include <poll.h>
#include <string_view>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace vorlix::standin {

namespace {

namespace fs = std::filesystem;
namespace rc = runtimecontrol;

std::atomic<bool> g_terminate { false };

void onTerminate(int)
{
    g_terminate = true;
}

// The programs of the simulated system that "killall" can restart.
constexpr std::string_view systemProcesses[] = { "SpringBoard", "backboardd", "Preferences", "MobileSafari", "nanotimekitd" };

class Runtime {
public:
    Runtime(DeviceSetStore store, UUID udid) : m_store(std::move(store)), m_udid(udid) { }

    int run()
    {
        const fs::path folder = m_store.deviceFolder(m_udid);
        std::error_code error;
        if (!fs::is_directory(folder, error)) {
            std::fprintf(stderr, "vorlix-simruntime: no device %s in %s\n", m_udid.uuidString().c_str(), m_store.path().c_str());
            return 1;
        }
        if (!takeLock())
            return 1;
        // Its readers take the pid only while this process holds the lock, so a plain write does.
        writePid();
        // A device that comes up has greeted nobody yet.
        m_store.disconnectPairs(m_udid);
        if (!listen())
            return 1;
        startDisplay(folder);
        m_watch.reset(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
        if (m_watch)
            ::inotify_add_watch(m_watch.get(), folder.c_str(), IN_DELETE_SELF | IN_MOVE_SELF);
        loop();
        cleanUp();
        return 0;
    }

private:
    bool takeLock()
    {
        const fs::path lock = m_store.runtimeLockPath(m_udid);
        fs::create_directories(lock.parent_path());
        m_lock.reset(::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
        // A reader that only tests the lock holds it for a moment: wait that out, not a runtime.
        for (int attempt = 0; m_lock && attempt < 200; ++attempt) {
            if (::flock(m_lock.get(), LOCK_EX | LOCK_NB) == 0)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::fprintf(stderr, "vorlix-simruntime: the device %s is already running\n", m_udid.uuidString().c_str());
        return false;
    }

    void writePid() const
    {
        const UniqueFd fd(::open(m_store.runtimePidPath(m_udid).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
        const std::string text = std::to_string(::getpid()) + "\n";
        if (!fd || ::write(fd.get(), text.data(), text.size()) != static_cast<ssize_t>(text.size()))
            std::fprintf(stderr, "vorlix-simruntime: cannot write its pid: %s\n", std::strerror(errno));
    }

    bool listen()
    {
        m_socketPath = rc::socketPath(m_udid);
        fs::remove(m_socketPath);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        const std::string path = m_socketPath.string();
        if (path.size() >= sizeof(address.sun_path))
            return false;
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        m_listener.reset(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        if (!m_listener || ::bind(m_listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0
            || ::listen(m_listener.get(), 16) != 0) {
            std::fprintf(stderr, "vorlix-simruntime: cannot listen at %s: %s\n", path.c_str(), std::strerror(errno));
            return false;
        }
        return true;
    }

    void startDisplay(const fs::path& folder)
    {
        const auto record = m_store.device(m_udid);
        const std::string deviceType = record ? record->deviceType : std::string();
        const auto [width, height] = RuntimeDisplay::screenSize(deviceType);
        // What was set before this boot shows from the first frame.
        for (const char* domain :
            { "com.apple.uikitservices.userInterfaceStyleMode", "com.apple.Accessibility", "com.apple.springboard.statusBarOverrides" }) {
            JSON values = m_store.preferences(m_udid, domain);
            if (values.is_object() && !values.empty())
                m_settings[domain] = std::move(values);
        }
        m_display.emplace(rc::controlFolder(m_udid), width, height, folder / "data", RuntimeDisplay::screenScale(deviceType));
        m_display->setSettings(m_settings);
    }

    // Events to the display's subscribers never wait: one that cannot be taken now is dropped,
    // and the next frame's message says all a subscriber needs (it carries the generation).
    void publish(const JSON& message)
    {
        const std::string bytes = message.dump();
        for (const int fd : m_subscribers)
            ::send(fd, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    }

    void drawFrame()
    {
        // An app launched, ended or sent home since the last frame changes what is shown.
        m_display->setForegroundApp(m_apps.foregroundScreen());
        const std::uint64_t generation = m_display->surface()->generation();
        const auto damage = m_display->drawIfDue(RuntimeDisplay::Clock::now());
        if (damage.empty())
            return;
        JSON rects = JSON::array();
        for (const auto& rect : damage)
            rects.push_back({ rect.x, rect.y, rect.width, rect.height });
        JSON message = m_display->surfaceMessage();
        message["type"] = "damage";
        message["seed"] = m_display->surface()->seed();
        message["rects"] = std::move(rects);
        if (generation != m_lastPublishedGeneration)
            publish(m_display->surfaceMessage());
        m_lastPublishedGeneration = generation;
        publish(message);
    }

    bool deviceFolderGone() const
    {
        std::error_code error;
        return !fs::is_directory(m_store.deviceFolder(m_udid), error);
    }

    void loop()
    {
        while (!g_terminate && !m_shutdown) {
            std::vector<pollfd> fds { { m_listener.get(), POLLIN, 0 } };
            if (m_watch)
                fds.push_back({ m_watch.get(), POLLIN, 0 });
            const std::size_t firstClient = fds.size();
            for (const UniqueFd& client : m_clients)
                fds.push_back({ client.get(), POLLIN, 0 });
            // The wake-up also notices a folder that went while no event could say so.
            int timeout = 500;
            if (const auto due = m_display->timeUntilDue(RuntimeDisplay::Clock::now()))
                timeout = std::min<int>(timeout, int(due->count()));
            const int ready = ::poll(fds.data(), fds.size(), timeout);
            m_apps.reap();
            if (deviceFolderGone())
                return;
            greetPartners();
            if (ready <= 0) {
                drawFrame();
                continue;
            }
            if (fds[0].revents & POLLIN)
                accept();
            std::vector<std::size_t> closed;
            for (std::size_t i = firstClient; i < fds.size(); ++i) {
                if (!fds[i].revents)
                    continue;
                const std::size_t index = i - firstClient;
                if (!receiveFrom(m_clients[index].get()))
                    closed.push_back(index);
            }
            for (auto it = closed.rbegin(); it != closed.rend(); ++it) {
                m_subscribers.erase(m_clients[*it].get());
                m_clients.erase(m_clients.begin() + static_cast<std::ptrdiff_t>(*it));
            }
            drawFrame();
        }
    }

    void accept()
    {
        UniqueFd client(::accept4(m_listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!client)
            return;
        // The folder is private already; the peer's user is checked all the same.
        ucred peer {};
        socklen_t size = sizeof(peer);
        if (::getsockopt(client.get(), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != ::getuid()) {
            std::fprintf(stderr, "vorlix-simruntime: refused a connection of user %u\n", static_cast<unsigned>(peer.uid));
            return;
        }
        m_clients.push_back(std::move(client));
    }

    // Takes what a client sent: HID messages, as many as are waiting (input comes in bursts and
    // needs no answer), or one request. False ends the connection.
    bool receiveFrom(int fd)
    {
        for (int taken = 0; taken < maximumMessagesPerWake; ++taken) {
            const auto packet = rc::receivePacket(fd, std::chrono::milliseconds(0));
            if (!packet)
                return taken > 0;
            if (packet->empty()) {
                ++m_droppedInput;
                std::fprintf(stderr, "vorlix-simruntime: dropped a message over %zu bytes\n", rc::maximumMessageSize);
                continue;
            }
            const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(packet->data()), packet->size());
            if (indigo::isMessage(bytes)) {
                applyInput(bytes);
                continue;
            }
            const auto message = rc::parseMessage(*packet);
            return message && handle(fd, *message);
        }
        return true;
    }

    // A HID message as the device takes it: checked against its own header first, then each
    // event applied to the screen and handed to the app in front.
    void applyInput(std::span<const std::uint8_t> bytes)
    {
        const auto& surface = m_display->surface();
        const auto decoded = indigo::decode(bytes, double(surface->width()), double(surface->height()));
        if (!decoded) {
            ++m_droppedInput;
            std::fprintf(stderr, "vorlix-simruntime: dropped a malformed HID message of %zu bytes\n", bytes.size());
            return;
        }
        if (decoded->unknownRecords > 0) {
            m_unknownRecords += decoded->unknownRecords;
            std::fprintf(stderr, "vorlix-simruntime: dropped %zu HID records of unknown kinds\n", decoded->unknownRecords);
        }
        for (const indigo::Event& event : decoded->events) {
            apply(event);
            const std::string description = indigo::describe(event);
            m_apps.forwardInput(description);
            m_inputLog.push_back(description);
            if (m_inputLog.size() > inputLogLimit) {
                m_inputLog.pop_front();
                ++m_inputLogStart;
            }
            ++m_inputEvents;
        }
    }

    void apply(const indigo::Event& event)
    {
        if (const auto* touch = std::get_if<indigo::Touch>(&event)) {
            std::vector<std::pair<double, double>> markers;
            if (touch->phase != indigo::TouchPhase::up)
                for (const auto& point : touch->points)
                    markers.emplace_back(point.x, point.y);
            m_display->setTouches(std::move(markers));
        } else if (const auto* button = std::get_if<indigo::Button>(&event); button && button->down) {
            if (button->code == homeButton) {
                m_apps.leaveForeground();
                m_display->setSiriShown(false);
            } else if (button->code == siriButton) {
                m_display->setSiriShown(true);
            }
        }
    }

    // The input log from entry `from` on, as much as one answer holds.
    bool inputLog(int fd, const JSON& message)
    {
        const std::uint64_t from = std::max<std::uint64_t>(message.value("from", std::uint64_t(0)), m_inputLogStart);
        JSON events = JSON::array();
        std::size_t size = 0;
        std::uint64_t next = from;
        for (; next < m_inputLogStart + m_inputLog.size(); ++next) {
            const std::string& entry = m_inputLog[std::size_t(next - m_inputLogStart)];
            if (size + entry.size() > rc::maximumMessageSize / 2 && !events.empty())
                break;
            size += entry.size();
            events.push_back(JSON::parse(entry));
        }
        return rc::send(fd,
            { { "type", "input-log" }, { "events", std::move(events) }, { "next", next }, { "total", m_inputEvents },
                { "dropped", m_droppedInput }, { "unknownRecords", m_unknownRecords } });
    }

    // False ends the connection.
    bool handle(int fd, const JSON& message)
    {
        const std::string type = message.value("type", "");
        if (type == "hello")
            return rc::send(fd, { { "type", "ready" }, { "pid", ::getpid() } });
        if (type == "shutdown") {
            m_shutdown = true;
            return rc::send(fd, { { "type", "ok" } });
        }
        if (type == "settings") {
            const auto domain = message.find("domain");
            const auto values = message.find("values");
            if (domain == message.end() || !domain->is_string() || values == message.end() || !values->is_object())
                return rc::send(fd, { { "type", "error" }, { "description", "malformed settings" } });
            JSON& held = m_settings[domain->get<std::string>()];
            if (!held.is_object())
                held = JSON::object();
            for (const auto& [key, value] : values->items()) {
                if (value.is_null())
                    held.erase(key);
                else
                    held[key] = value;
            }
            m_display->setSettings(m_settings);
            return rc::send(fd, { { "type", "ok" } });
        }
        if (type == "subscribe-display") {
            // From now on the connection hears of every surface and every frame.
            m_subscribers.insert(fd);
            m_lastPublishedGeneration = m_display->surface()->generation();
            return rc::send(fd, m_display->surfaceMessage());
        }
        if (type == "animate") {
            m_display->animate(message.value("fps", 0));
            return rc::send(fd, { { "type", "ok" } });
        }
        if (type == "status") {
            JSON settings = JSON::object();
            for (const auto& [domain, values] : m_settings)
                settings[domain] = values;
            return rc::send(fd,
                { { "type", "status" }, { "pid", ::getpid() }, { "settings", settings }, { "restarts", m_restarts },
                    { "orientation", m_orientation }, { "frames", m_display->framesDrawn() },
                    { "generation", m_display->surface()->generation() } });
        }
        if (type == "spawn")
            return spawn(fd, message);
        if (type == "accessibility-tree") {
            m_display->setForegroundApp(m_apps.foregroundScreen());
            return rc::send(fd, accessibilitytree::encode(m_display->accessibilityElements(), rc::maximumMessageSize));
        }
        if (type == "input-log")
            return inputLog(fd, message);
        if (AppProcesses::handles(type))
            return m_apps.handle(fd, message);
        if (type == "mach-message")
            return machMessage(fd, message);
        if (type == "pair-hello")
            return rc::send(fd, { { "type", "ok" } });
        if (type == "pasteboard-get" || type == "pasteboard-set")
            return pasteboard(fd, message);
        return rc::send(fd, { { "type", "error" }, { "description", "unknown message " + type } });
    }

    // The workspace service takes the orientation event: a 24-byte header naming itself, the
    // event word, a 4-byte payload of the orientation code (1 portrait, 2 upside down, 3 and 4
    // the landscapes).
    bool machMessage(int fd, const JSON& message)
    {
        const auto refuse = [&](const std::string& why) { return rc::send(fd, { { "type", "error" }, { "description", why } }); };
        if (message.value("port", "") != "PurpleWorkspacePort")
            return refuse("no such port");
        const auto bytes = message.find("bytes");
        if (bytes == message.end() || !bytes->is_array() || bytes->size() != 80)
            return refuse("not an orientation event");
        const auto word = [&](std::size_t offset) {
            std::uint32_t value = 0;
            for (std::size_t i = 0; i < 4; ++i)
                value |= std::uint32_t((*bytes)[offset + i].get<int>() & 0xff) << (8 * i);
            return value;
        };
        const std::uint32_t code = word(76);
        if (word(0) != 0x13 || word(4) != 80 || word(24) != 0x20032 || word(72) != 4 || code < 1 || code > 4)
            return refuse("not an orientation event");
        m_orientation = code;
        m_display->setOrientation(code);
        return rc::send(fd, { { "type", "ok" } });
    }

    // A phone greets the watch of each of its active pairs that has not connected; once the
    // watch's process answers, the pair is connected. Only the phone asks, so two processes
    // never wait for each other's answer.
    void greetPartners()
    {
        for (const auto& pair : m_store.pairs()) {
            if (pair.companion != m_udid || !pair.active || pair.connected)
                continue;
            const auto partner = rc::Connection::open(pair.gizmo, std::chrono::milliseconds(0), rc::Connection::Greeting::none);
            if (!partner)
                continue;
            const auto answer
                = partner->request({ { "type", "pair-hello" }, { "pair", pair.uuid.uuidString() } }, std::chrono::milliseconds(500));
            if (answer && answer->value("type", "") == "ok")
                m_store.setPairConnected(pair.uuid, true);
        }
    }

    // The device's own pasteboard: its text and a count of its changes.
    bool pasteboard(int fd, const JSON& message)
    {
        if (message.value("type", "") == "pasteboard-set") {
            const auto text = message.find("text");
            if (text == message.end() || !text->is_string())
                return rc::send(fd, { { "type", "error" }, { "description", "malformed pasteboard" } });
            m_pasteboard = text->get<std::string>();
            ++m_pasteboardChanges;
        }
        JSON answer { { "type", "pasteboard" }, { "changeCount", m_pasteboardChanges } };
        if (m_pasteboard)
            answer["text"] = *m_pasteboard;
        return rc::send(fd, answer);
    }

    bool spawn(int fd, const JSON& message)
    {
        const std::string path = message.value("path", "");
        std::vector<std::string> arguments;
        if (const auto it = message.find("arguments"); it != message.end() && it->is_array())
            for (const JSON& argument : *it)
                if (argument.is_string())
                    arguments.push_back(argument.get<std::string>());
        if (path != "/usr/bin/killall")
            return rc::send(fd,
                { { "type", "error" }, { "domain", "NSPOSIXErrorDomain" }, { "code", ENOENT },
                    { "description", "No such file or directory" } });
        const int pid = ++m_nextPid;
        if (!rc::send(fd, { { "type", "spawned" }, { "pid", pid } }))
            return false;
        // argv[0] is the program's own path; each name after it is a process to restart.
        int status = arguments.size() < 2 ? 1 : 0;
        for (std::size_t i = 1; i < arguments.size(); ++i) {
            const bool known = std::ranges::find(systemProcesses, std::string_view(arguments[i])) != std::end(systemProcesses);
            if (known)
                m_restarts[arguments[i]] = m_restarts.value(arguments[i], 0) + 1;
            if (arguments[i] == "SpringBoard")
                m_display->reloadHomeScreen();
            else
                status = 1;
        }
        return rc::send(fd, { { "type", "exited" }, { "pid", pid }, { "status", status } });
    }

    // Everything that says the device runs goes first, its lock last of them; only then are the
    // connections closed, so a shutdown waiting for the hang-up finds the device free, and may
    // boot it again at once.
    void cleanUp()
    {
        m_apps.endAll();
        m_store.disconnectPairs(m_udid);
        m_listener.reset();
        m_display.reset();
        std::error_code ignored;
        fs::remove(m_socketPath, ignored);
        fs::remove(m_socketPath.parent_path(), ignored);
        fs::remove(m_store.runtimePidPath(m_udid), ignored);
        m_lock.reset();
        m_clients.clear();
        // Closing an inotify instance waits out the kernel's readers of its watches, milliseconds
        // that nobody should wait for: it goes last, after the hang-up.
        m_watch.reset();
    }

    DeviceSetStore m_store;
    UUID m_udid;
    UniqueFd m_lock;
    UniqueFd m_listener;
    UniqueFd m_watch;
    std::vector<UniqueFd> m_clients;
    std::set<int> m_subscribers;
    std::optional<RuntimeDisplay> m_display;
    std::uint64_t m_lastPublishedGeneration = 0;
    fs::path m_socketPath;
    std::map<std::string, JSON> m_settings;
    JSON m_restarts = JSON::object();
    // The orientation event's code; the device starts upright.
    std::uint32_t m_orientation = 1;
    int m_nextPid = 1000;
    std::optional<std::string> m_pasteboard;
    std::int64_t m_pasteboardChanges = 0;
    bool m_shutdown = false;
    AppProcesses m_apps { m_store, m_udid };
    // What input did, for the tests' eyes; the oldest entries go first.
    static constexpr std::size_t inputLogLimit = 4096;
    static constexpr int maximumMessagesPerWake = 256;
    static constexpr std::uint32_t homeButton = 0;
    static constexpr std::uint32_t siriButton = 1010;
    std::deque<std::string> m_inputLog;
    std::uint64_t m_inputLogStart = 0;
    std::uint64_t m_inputEvents = 0;
    std::uint64_t m_droppedInput = 0;
    std::uint64_t m_unknownRecords = 0;
};

} // namespace

int runSimRuntime(int argc, char** argv)
{
    std::optional<std::string> set;
    std::optional<UUID> udid;
    bool detach = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--version") {
            std::printf("%s %s\n", rc::programName.data(), rc::version.data());
            return 0;
        }
        if (argument == "--set" && i + 1 < argc)
            set = argv[++i];
        else if (argument == "--udid" && i + 1 < argc)
            udid = UUID::fromString(argv[++i]);
        else if (argument == "--detach")
            detach = true;
        else {
            std::fprintf(stderr, "usage: vorlix-simruntime --set PATH --udid UDID [--detach] | --version\n");
            return 64;
        }
    }
    if (!set || !udid) {
        std::fprintf(stderr, "usage: vorlix-simruntime --set PATH --udid UDID [--detach] | --version\n");
        return 64;
    }
    if (detach) {
        // Away from whoever started us: it reaps this first process, init the rest.
        if (!detachFromStarter())
            return 1;
    }
    // The screen is drawn with Qt, off any display server; the fonts are the installed DejaVu.
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    int qtArgc = 1;
    QGuiApplication application(qtArgc, argv);
    struct sigaction action { };
    action.sa_handler = onTerminate;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    ::signal(SIGPIPE, SIG_IGN);
    try {
        return Runtime(DeviceSetStore(*set), *udid).run();
    } catch (const std::exception& exception) {
        std::fprintf(stderr, "vorlix-simruntime: %s\n", exception.what());
        return 1;
    }
}

} // namespace vorlix::standin
