/*
 * Defines the runtime classes for device sets, devices and pairs, and tells registered handlers
 * what changed in a set's folder. The objects carry identifiers and paths, while names, states and
 * pairings are read from the store at each call, so several objects for one device agree.
 * Asynchronous methods ask for a planned error first and answer through completion blocks. One
 * watch per folder compares the store with what it last told; it is woken by a directory monitor,
 * by the end of a runtime process and by changes made through these classes.
 */
#include "Base/Async/TaskHandle.h"
#include "Base/Async/Thread.h"
#include "Foundation/DirectoryMonitor/DirectoryMonitor.h"
#include "Platform/Mach/MachPorts.h"
#include "Platform/ObjectRuntime/ObjectRuntime.h"
#include "StandIns/DeviceSetStore/DeviceSetStore.h"
#include "StandIns/SimFrameworks/DeviceIO.h"
#include "StandIns/SimFrameworks/DeviceLifecycle.h"
#include "StandIns/SimFrameworks/SimulatorStandIn.h"
#include "StandIns/SimFrameworks/StandInFrameworks.h"
#include "StandIns/SimRuntime/RuntimeControl.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <poll.h>
#include <set>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace vorlix::standin {

namespace {

namespace fs = std::filesystem;
namespace rc = runtimecontrol;
using namespace std::chrono_literals;
using Store = DeviceSetStore;

constexpr std::string_view module = "CoreSimulator";

// The named services a booted device offers.
constexpr std::array<std::string_view, 1> machServices { "PurpleWorkspacePort" };

// The conversion to a pointer to const gives the form in which completions here pass their errors.
RtValue simError(std::int64_t code, std::string description)
{
    return std::shared_ptr<const RtError>(std::make_shared<RtError>(std::string(simErrorDomain), code, std::move(description)));
}

// The reference points into the instance or to the static empty text, so it must not outlive the
// instance. An absent key and a value of another kind both give the empty text.
const std::string& textOf(const RtInstance& instance, std::string_view key)
{
    static const std::string empty;
    const auto it = instance.properties.find(key);
    const auto* text = it == instance.properties.end() ? nullptr : it->second.as<std::string>();
    return text ? *text : empty;
}

// For instances that carry a UUID under "UDID", as makeDevice gives them; this is a precondition
// and is not tested. A pair keeps its identifier under "UUID" instead.
UUID udidOf(const RtInstance& instance)
{
    return *instance.properties.find("UDID")->second.as<UUID>();
}

// The value must hold an object. The reference is borrowed from it, which is why the detached
// threads below copy the store and identifier out before they start.
const RtInstance& instanceOf(const RtValue& value)
{
    return **value.as<RtObject>();
}

// Builds a Store for each call from the path the object carries; no store is kept in the object.
Store storeOf(const RtInstance& instance)
{
    return Store(textOf(instance, "setPath"));
}

// Makes another instance at each call, so a device is recognised by its UDID and not by the
// identity of its object.
RtObject makeDevice(const std::string& set, const std::string& developer, const UUID& udid)
{
    return ObjectRuntime::makeInstance(
        ObjectRuntime::classNamed("SimDevice"), { { "UDID", udid }, { "setPath", set }, { "developerDir", developer } });
}

RtObject makePair(const std::string& set, const std::string& developer, const UUID& uuid)
{
    return ObjectRuntime::makeInstance(
        ObjectRuntime::classNamed("SimDevicePair"), { { "UUID", uuid }, { "setPath", set }, { "developerDir", developer } });
}

// ---- Notifications: one watch per set folder, shared by every set object of that folder.

class SetWatch : public std::enable_shared_from_this<SetWatch> {
public:
    // Watches nothing until a handler is added or the monitor is started. The object has to be
    // owned by a shared_ptr, because the monitor's task and the runtime watchers reach it through
    // weak_from_this.
    SetWatch(std::string set, std::string developer) : m_set(std::move(set)), m_developer(std::move(developer)) { }

    // Takes a baseline for the first handler, so devices that exist at registration are not
    // reported as added. With two devices present and a third created later, the handler hears one
    // device_added, for the third.
    std::uint64_t add(RtValue queue, RtValue block)
    {
        std::lock_guard lock(m_mutex);
        // While there are no handlers, refresh returns early and the baseline grows stale, so
        // whoever comes first afterwards needs a new one. Later handlers share the baseline
        // already in use.
        if (m_handlers.empty())
            takeSnapshot();
        // Numbering begins at 1, so 0 is not handed out as the first registration's token.
        const std::uint64_t id = m_nextID++;
        m_handlers.emplace(id, std::make_pair(std::move(queue), std::move(block)));
        return id;
    }

    // False for an identifier that is unknown or already removed. The monitor keeps running after
    // the last removal, and a refresh that had already copied its handlers can still deliver to
    // the one removed.
    bool remove(std::uint64_t id)
    {
        std::lock_guard lock(m_mutex);
        return m_handlers.erase(id) > 0;
    }

    // Called on the queue's thread, which runs the monitor's stream.
    void startMonitor()
    {
        // Each registration with a queue asks for a start; once the task exists, further requests
        // do nothing.
        if (m_monitor)
            return;
        // The watch owns the task, so a strong pointer held by the task would form a cycle and
        // neither would be destroyed.
        std::weak_ptr<SetWatch> weak = weak_from_this();
        m_monitor = std::make_unique<TaskHandle>([weak, set = m_set](std::stop_token stop) -> Task<> {
            // The system clock: batching must not wait for a test's clock to be moved.
            DirectoryMonitor monitor(set, 0.02, Clock::system());
            auto events = monitor.events();
            // What changed between the handler's snapshot and this watch is told now: nothing
            // else would wake its handlers for it.
            if (auto watch = weak.lock())
                watch->refresh();
            // A batch serves as a wake-up alone: its contents are not read, because refresh
            // compares the whole set.
            while (auto batch = co_await events.next(stop))
                if (auto watch = weak.lock())
                    watch->refresh();
        });
    }

    // Compares the set on disk with what was last told and tells every handler the changes.
    void refresh()
    {
        // Notices and handlers are gathered under the lock and delivered after it is released. A
        // block that registers or unregisters a handler therefore does not run into a mutex its
        // own thread holds.
        std::vector<RtValue::Dictionary> notices;
        std::vector<std::pair<RtValue, RtValue>> handlers;
        {
            std::lock_guard lock(m_mutex);
            // The baseline is left as it is here; `add` renews it for the next first handler.
            if (m_handlers.empty())
                return;
            const Store store(m_set);
            std::map<UUID, std::int64_t> states;
            for (const auto& record : store.devices()) {
                std::int64_t state = store.effectiveState(record);
                // When the effective state is Shutdown and the record says otherwise, the record
                // on disk is corrected. Other differences are told but not written back. If this
                // write wakes the monitor again, that refresh finds Shutdown already in the
                // baseline and has nothing to tell for it.
                if (state != record.state && state == Store::shutdown)
                    store.update(record.udid, [](Store::DeviceRecord& r) { r.state = Store::shutdown; });
                states[record.udid] = state;
                // Asked again at every refresh for each booted device; watchRuntime ignores a
                // process it already watches.
                if (state == Store::booted)
                    watchRuntime(store, record.udid);
            }
            // Say the baseline holds A as Shutdown and B as Booted, and the disk now holds A as
            // Booted and C as Shutdown. This loop gives device_state for A and device_added for C,
            // and the next one gives device_removed for B.
            for (const auto& [udid, state] : states) {
                const auto old = m_states.find(udid);
                if (old == m_states.end())
                    notices.push_back(notice("device_added", udid));
                else if (old->second != state) {
                    auto changed = notice("device_state", udid);
                    // The old state is the one last told, not the one last on disk. A device that
                    // passes from Shutdown through Booting to Booted between two refreshes is
                    // reported as one change from Shutdown to Booted.
                    changed["old_state"] = old->second;
                    changed["new_state"] = state;
                    notices.push_back(std::move(changed));
                }
            }
            // The object in this notice stands for a device no longer in the store: its UDID can
            // still be read, but keys taken from the record, such as its name, answer nil.
            for (const auto& [udid, state] : m_states)
                if (!states.contains(udid))
                    notices.push_back(notice("device_removed", udid));
            // What is compared is the flag stored with the pair. The pair's "connected" key is
            // stricter, as it also wants the pair active and both devices booted.
            std::map<UUID, bool> pairs;
            for (const auto& pair : store.pairs())
                pairs[pair.uuid] = pair.connected;
            for (const auto& [pair, connected] : pairs) {
                const auto old = m_pairs.find(pair);
                if (old == m_pairs.end())
                    notices.push_back({ { "notification", "pair_added" }, { "pair", makePair(m_set, m_developer, pair) } });
                else if (old->second != connected)
                    notices.push_back({ { "notification", "pair_connection" }, { "pair", makePair(m_set, m_developer, pair) },
                        { "connected", connected } });
            }
            // Here the notice carries the bare identifier under "pair_uuid", where the other pair
            // notices carry an object under "pair".
            for (const auto& [pair, connected] : m_pairs)
                if (!pairs.contains(pair))
                    notices.push_back({ { "notification", "pair_removed" }, { "pair_uuid", pair } });
            // Replaced under the same lock that covered the comparison, so two refreshes on
            // different threads do not tell the same change twice.
            m_states = std::move(states);
            m_pairs = std::move(pairs);
            for (const auto& [id, handler] : m_handlers)
                handlers.push_back(handler);
        }
        // Each notice goes to every copied handler before the next one is sent. Device notices
        // come ahead of pair notices, and within each group additions and changes come ahead of
        // removals.
        for (const auto& dictionary : notices)
            for (const auto& [queue, block] : handlers)
                ObjectRuntime::deliverCompletion(
                    "SimDeviceSet", "registerNotificationHandlerOnQueue:handler:", queue, block, { RtValue(dictionary) });
    }

    // Silences a watch that is being dropped. Without handlers a late refresh returns at once, and
    // the writes wake watcher threads that would otherwise sit in poll until their runtime ends.
    void stop()
    {
        std::lock_guard lock(m_mutex);
        m_handlers.clear();
        for (const int fd : m_watcherStops)
            [[maybe_unused]] const auto ignored = ::eventfd_write(fd, 1);
        // The watcher threads close these descriptors themselves, so the numbers are forgotten
        // here and not closed. Keeping them would let a second stop write to a number that has
        // since been reused.
        m_watcherStops.clear();
        m_watchedRuntimes.clear();
    }

    // Destroyed on the queue's thread, where the monitor runs.
    std::unique_ptr<TaskHandle> m_monitor;

private:
    RtValue::Dictionary notice(const char* name, const UUID& udid) const
    {
        return { { "notification", name }, { "device", makeDevice(m_set, m_developer, udid) } };
    }

    // Sets the baseline without telling anyone. The caller holds m_mutex, which also covers the
    // watcher lists that watchRuntime changes.
    void takeSnapshot()
    {
        const Store store(m_set);
        m_states.clear();
        for (const auto& record : store.devices()) {
            m_states[record.udid] = store.effectiveState(record);
            // Runtimes already running at registration need a watcher now, since their end may
            // come before any refresh.
            if (m_states[record.udid] == Store::booted)
                watchRuntime(store, record.udid);
        }
        // Cleared before it is filled, as for the states above, so pairs deleted since an earlier
        // baseline do not linger and get reported as removed.
        m_pairs.clear();
        for (const auto& pair : store.pairs())
            m_pairs[pair.uuid] = pair.connected;
    }

    // A runtime's end is not a change of any file: its process is watched instead.
    void watchRuntime(const Store& store, const UUID& udid)
    {
        // The key includes the pid, so a device booted again under a new pid gets a watcher of its
        // own, while repeated calls for the same process add nothing.
        const auto pid = store.runtimePid(udid);
        if (!pid || m_watchedRuntimes.contains({ udid, *pid }))
            return;
        // The descriptor refers to the process itself, so the pid being reused later cannot be
        // mistaken for it. Where it cannot be opened, this runtime simply goes without a watcher.
        const int process = static_cast<int>(::syscall(SYS_pidfd_open, *pid, 0));
        if (process < 0)
            return;
        // A second descriptor for the same poll, through which `stop` can wake the thread while
        // the runtime still lives.
        const int stopFd = ::eventfd(0, EFD_CLOEXEC);
        if (stopFd < 0) {
            ::close(process);
            return;
        }
        // Entered before the thread starts. The caller holds m_mutex, so even a process that ends
        // at once cannot have its entry erased before it is complete.
        m_watchedRuntimes.insert({ udid, *pid });
        m_watcherStops.push_back(stopFd);
        // A sleeping watcher thread must not keep a dropped watch alive.
        std::weak_ptr<SetWatch> weak = weak_from_this();
        Thread::detached([weak, process, stopFd, udid, pid = *pid] {
            // Index 0 is the process and index 1 the stop signal. The poll has no time limit, so
            // one of the two has to wake it.
            pollfd fds[] = { { process, POLLIN, 0 }, { stopFd, POLLIN, 0 } };
            while (::poll(fds, 2, -1) < 0 && errno == EINTR) { }
            // If both are ready, the process's end wins. That does no harm after a stop, because
            // refresh then finds no handlers.
            const bool ended = fds[0].revents != 0;
            ::close(process);
            // Woken by `stop`, which has already emptied both lists, so the thread has just its
            // descriptors to close.
            if (!ended) {
                ::close(stopFd);
                return;
            }
            if (auto watch = weak.lock()) {
                {
                    // Held for this block alone: refresh below locks the same mutex, which is not
                    // recursive.
                    std::lock_guard lock(watch->m_mutex);
                    watch->m_watchedRuntimes.erase({ udid, pid });
                    // Taken off the list before it is closed, so `stop` cannot write to a
                    // descriptor number that already belongs to something else.
                    std::erase(watch->m_watcherStops, stopFd);
                }
                // The process is gone, but its lock may be released a moment after it is.
                for (int attempt = 0; attempt < 100 && Store(watch->m_set).isRuntimeAlive(udid); ++attempt)
                    std::this_thread::sleep_for(5ms);
                // Comes after at most 100 pauses of 5ms, about half a second. Refreshing while the
                // lock still counts as held could read the device as running, and no further
                // wake-up would come from this process.
                watch->refresh();
            }
            ::close(stopFd);
        });
    }

    // The path as first given for this folder; it is also the one put into the objects of the
    // notices.
    std::string m_set;
    std::string m_developer;
    // Guards the handlers, both baselines and the watcher lists, but not m_monitor.
    std::mutex m_mutex;
    // Queue and block by registration number. The map's order makes delivery follow the order of
    // registration.
    std::map<std::uint64_t, std::pair<RtValue, RtValue>> m_handlers;
    std::uint64_t m_nextID = 1;
    // The states last told, or found when the first handler came: the baseline that refresh
    // compares against.
    std::map<UUID, std::int64_t> m_states;
    // Each pair and whether it is connected.
    std::map<UUID, bool> m_pairs;
    // Device and pid of every runtime that has a watcher thread at present.
    std::set<std::pair<UUID, pid_t>> m_watchedRuntimes;
    // One eventfd for each running watcher, used to wake it; closing it is left to that thread.
    std::vector<int> m_watcherStops;
};

// The mutex covers the map alone; each SetWatch has its own lock for its contents.
struct Watches {
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<SetWatch>> bySet;
};

// A function-local static, so it is made at first use and its construction is thread-safe.
Watches& watches()
{
    static Watches instance;
    return instance;
}

std::shared_ptr<SetWatch> watchOf(const std::string& set, const std::string& developer, bool make)
{
    auto& w = watches();
    std::lock_guard lock(w.mutex);
    // Different spellings of a folder share one watch: "/sets/a/../b" and "/sets/b" both give the
    // key "/sets/b". The path is normalised as text, so links on disk are not followed.
    const std::string key = fs::path(set).lexically_normal().string();
    auto it = w.bySet.find(key);
    if (it == w.bySet.end()) {
        // Callers that just want to tell or remove something pass false, and get null when nobody
        // has registered for the folder.
        if (!make)
            return nullptr;
        // The watch keeps the folder and developer path of whoever came first; those passed by
        // later callers are ignored.
        it = w.bySet.emplace(key, std::make_shared<SetWatch>(set, developer)).first;
    }
    return it->second;
}

// After a change of ours: the handlers hear of it at once, not when the monitor notices.
void changed(const std::string& set)
{
    // By now watchOf has released the registry's lock, so the blocks run by this refresh may look
    // up watches themselves.
    if (auto watch = watchOf(set, {}, false))
        watch->refresh();
}

// ---- Settings: kept in the device's preferences, pushed to its runtime.

bool refuseUnlessBooted(const RtInstance& device, std::span<const RtValue> arguments, const std::string& what)
{
    // Answers true when the call was refused, so callers return at once on true. The last argument
    // is taken as the error slot, so there must be at least one argument. A device gone from the
    // store is reported as Shutdown.
    const Store store = storeOf(device);
    const UUID udid = udidOf(device);
    if (isBooted(store, udid))
        return false;
    const auto record = store.device(udid);
    // The value holds a pointer to the caller's slot and that pointer may itself be null, hence
    // the two tests before it is written.
    auto* slot = arguments.back().as<RtErrorSlot*>();
    if (slot && *slot)
        (*slot)->error = std::make_shared<RtError>(std::string(simErrorDomain), 405,
            "Unable to " + what + " in current state: " + stateName(record ? store.effectiveState(*record) : Store::shutdown));
    return true;
}

// Stores the values first and then sends them to the running device. If the push fails the answer
// is false, but the values remain in the preferences, where the getters read them.
bool setPreferences(const RtInstance& device, std::span<const RtValue> arguments, const std::string& domain, const JSON& values)
{
    if (refuseUnlessBooted(device, arguments, "change settings"))
        return false;
    const Store store = storeOf(device);
    const UUID udid = udidOf(device);
    store.setPreferences(udid, domain, values);
    // With no connection there is no answer either, so both failures end in the same error below.
    const auto connection = rc::Connection::open(udid, 1s);
    const auto answer = connection
        ? connection->request({ { "type", "settings" }, { "domain", domain }, { "values", values } }, rc::answerTimeout)
        : std::nullopt;
    // An answer without a "type" counts as a failure too, since the default text is not "ok".
    if (!answer || answer->value("type", "") != "ok") {
        if (auto* slot = arguments.back().as<RtErrorSlot*>(); slot && *slot)
            (*slot)->error = std::make_shared<RtError>(std::string(simErrorDomain), 1, "The simulated device did not take the setting.");
        return false;
    }
    return true;
}

// The fallback is used for a key that is absent and for one that holds anything but an integer. An
// interface style that was never set thus reads as 1.
std::int64_t preferenceNumber(const RtInstance& device, const std::string& domain, const std::string& key, std::int64_t fallback)
{
    const JSON values = storeOf(device).preferences(udidOf(device), domain);
    const auto it = values.find(key);
    return it != values.end() && it->is_number_integer() ? it->get<std::int64_t>() : fallback;
}

// Each name is one preference group. Setters and getters of the same setting have to use the same
// one, or a value that was set would not be read back.
constexpr const char* interfaceDomain = "com.apple.uikitservices.userInterfaceStyleMode";
constexpr const char* accessibilityDomain = "com.apple.Accessibility";
constexpr const char* textSizeDomain = "com.apple.UIKit";
constexpr const char* locationDomain = "com.apple.locationd";
constexpr const char* keyboardDomain = "com.apple.Preferences";
constexpr const char* statusBarDomain = "com.apple.springboard.statusBarOverrides";

using Setter = std::function<std::optional<JSON>(std::span<const RtValue>)>;

// A setter "…:error:" that writes one preference group; the answer is YES or NO.
void addSetter(RtClass& cls, std::string_view selector, std::vector<RtKind> kinds, std::string domain, Setter values)
{
    cls.addInstanceMethod(selector, std::move(kinds),
        [domain = std::move(domain), values = std::move(values)](
            const RtValue& receiver, Selector, std::span<const RtValue> arguments) -> RtValue {
            // No group means the argument was out of range. The answer is then NO before the
            // device's state is looked at, and neither the store nor the runtime is touched.
            const auto group = values(arguments);
            if (!group)
                return false;
            return setPreferences(instanceOf(receiver), arguments, domain, *group);
        });
}

// Gives 0 for an argument that holds another kind of value; the index itself must be in range.
std::uint64_t unsignedAt(std::span<const RtValue> arguments, std::size_t index)
{
    const auto* value = arguments[index].as<std::uint64_t>();
    return value ? *value : 0;
}

// Fills the device class: keys that read the store, the asynchronous lifecycle and spawn methods,
// the service lookup and the settings. Keys taken from the record answer nil once the device has
// left the store, except "available", which answers false.
void defineDevice(RtClass& cls)
{
    addDeviceAccessibility(cls);
    cls.addKey("UDID");
    cls.addKey("setPath");
    cls.addKey("name", [](const RtInstance& device) -> RtValue {
        const auto record = storeOf(device).device(udidOf(device));
        return record ? RtValue(record->name) : RtValue();
    });
    // The effective state and not the stored one, so this key agrees with the checks that boot and
    // shutdown make.
    cls.addKey("state", [](const RtInstance& device) -> RtValue {
        const Store store = storeOf(device);
        const auto record = store.device(udidOf(device));
        return record ? RtValue(std::uint64_t(store.effectiveState(*record))) : RtValue();
    });
    // True when the record exists and both its runtime and its device type can be resolved;
    // failing one of them is enough for false.
    cls.addKey("available", [](const RtInstance& device) -> RtValue {
        const auto record = storeOf(device).device(udidOf(device));
        return record && runtimeObject(record->runtime) && deviceTypeObject(textOf(device, "developerDir"), record->deviceType);
    });
    cls.addKey("devicePath", [](const RtInstance& device) -> RtValue { return storeOf(device).deviceFolder(udidOf(device)).string(); });
    cls.addKey("runtime", [](const RtInstance& device) -> RtValue {
        const auto record = storeOf(device).device(udidOf(device));
        return record ? RtValue(runtimeObject(record->runtime)) : RtValue();
    });
    cls.addKey("deviceType", [](const RtInstance& device) -> RtValue {
        const auto record = storeOf(device).device(udidOf(device));
        return record ? RtValue(deviceTypeObject(textOf(device, "developerDir"), record->deviceType)) : RtValue();
    });
    cls.addKey("io", [](const RtInstance& device) -> RtValue { return deviceIOObject(storeOf(device), udidOf(device)); });
    cls.addKey("bootStatus", [](const RtInstance& device) -> RtValue {
        const Store store = storeOf(device);
        const auto record = store.device(udidOf(device));
        if (!record)
            return {};
        const std::int64_t state = store.effectiveState(*record);
        // A picture of this moment: the object keeps the values it is made with and does not
        // follow the device. Its status is terminal at Booted alone, so Shutdown counts as not
        // terminal.
        return ObjectRuntime::makeInstance(ObjectRuntime::classNamed("SimDeviceBootInfo"),
            { { "isTerminalStatus", state == Store::booted }, { "state", std::uint64_t(state) } });
    });

    cls.addInstanceMethod("bootAsyncWithOptions:completionHandler:", { RtKind::dictionary, RtKind::block },
        [](const RtValue& receiver, Selector selector, std::span<const RtValue> arguments) -> RtValue {
            const auto& device = instanceOf(receiver);
            // A boot blocks until the runtime is up, so it gets its own thread. Everything is
            // captured by value, because the receiver and the arguments are borrowed and may be
            // gone once this method returns.
            Thread::detached([store = storeOf(device), udid = udidOf(device), options = jsonFromRtValue(arguments[0]), block = arguments[1],
                                 name = selector.name()] {
                std::optional<RtValue> error;
                // A planned error takes the place of the boot: the device is not touched.
                // Otherwise options that are not a dictionary become an empty object, and each
                // change of state is passed on to the set's handlers at once.
                if (auto planned = ObjectRuntime::completionError("SimDevice", name))
                    error = RtValue(std::shared_ptr<const RtError>(std::make_shared<RtError>(*planned)));
                else if (auto refused = bootDevice(
                             store, udid, options.is_object() ? options : JSON::object(), [set = store.path().string()] { changed(set); }))
                    error = RtValue(std::shared_ptr<const RtError>(std::make_shared<RtError>(std::move(*refused))));
                // The boot has no completion queue: its block runs on a thread of the framework's.
                ObjectRuntime::deliverCompletion("SimDevice", name, RtValue(), block, { error.value_or(RtValue()) });
            });
            // Returned while the boot is still under way; its outcome reaches the caller through
            // the block.
            return {};
        });
    cls.addInstanceMethod("shutdownAsyncWithCompletionQueue:completionHandler:", { RtKind::queue, RtKind::block },
        [](const RtValue& receiver, Selector selector, std::span<const RtValue> arguments) -> RtValue {
            const auto& device = instanceOf(receiver);
            Thread::detached(
                [store = storeOf(device), udid = udidOf(device), queue = arguments[0], block = arguments[1], name = selector.name()] {
                    std::optional<RtValue> error;
                    // As with booting, a planned error means that the shutdown is not attempted
                    // and the device keeps running.
                    if (auto planned = ObjectRuntime::completionError("SimDevice", name))
                        error = RtValue(std::shared_ptr<const RtError>(std::make_shared<RtError>(*planned)));
                    else if (auto refused = shutdownDevice(store, udid, [set = store.path().string()] { changed(set); }))
                        error = RtValue(std::shared_ptr<const RtError>(std::make_shared<RtError>(std::move(*refused))));
                    // Success is told by a nil error, on the queue the caller chose.
                    ObjectRuntime::deliverCompletion("SimDevice", name, queue, block, { error.value_or(RtValue()) });
                });
            return {};
        });
    // The services of the simulated system, reached by name. A right carries what is sent to it
    // over the device's control socket.
    cls.addInstanceMethod("lookup:error:", { RtKind::text, RtKind::errorSlot },
        [](const RtValue& receiver, Selector, std::span<const RtValue> arguments) -> RtValue {
            const auto& device = instanceOf(receiver);
            // A refusal has filled the error slot already, and 0 stands for no port.
            if (refuseUnlessBooted(device, arguments, "lookup"))
                return std::int64_t(0);
            const std::string service = *arguments[0].as<std::string>();
            if (service == pasteboardListenerServiceName()) {
                // This right takes whatever is sent, reads none of it and reports success; nothing
                // goes to the runtime.
                const auto port = MachPorts::insertSendRight([](std::span<const std::byte>) { return MachPorts::success; });
                // Ties the port to this device, so that it is known which device a listener
                // belongs to.
                notePasteboardListenerPort(port, udidOf(device));
                return std::int64_t(port);
            }
            // Names outside the list are refused with code 3, so a right is made just for services
            // the runtime is expected to serve.
            if (std::ranges::find(machServices, service) == machServices.end()) {
                if (auto* slot = arguments[1].as<RtErrorSlot*>(); slot && *slot)
                    (*slot)->error = std::make_shared<RtError>(std::string(simErrorDomain), 3, "No such service: " + service);
                return std::int64_t(0);
            }
            const UUID udid = udidOf(device);
            // The right outlives this call, so it holds copies of the identifier and the name. It
            // connects anew for each message, which means a device shut down after the lookup
            // makes the send fail as an invalid destination.
            return std::int64_t(MachPorts::insertSendRight([udid, service](std::span<const std::byte> message) -> MachPorts::ReturnCode {
                const auto connection = rc::Connection::open(udid, 1s, rc::Connection::Greeting::none);
                if (!connection)
                    return MachPorts::sendInvalidDestination;
                // JSON has no raw bytes, so each one becomes a number from 0 to 255: the bytes
                // 0x01 and 0xFF are sent as [1, 255].
                JSON bytes = JSON::array();
                for (const std::byte byte : message)
                    bytes.push_back(std::to_integer<int>(byte));
                const auto answer
                    = connection->request({ { "type", "mach-message" }, { "port", service }, { "bytes", bytes } }, rc::answerTimeout);
                if (!answer)
                    return MachPorts::sendInvalidDestination;
                // A runtime that answers but refuses gives invalid data, which the sender can tell
                // from one that could not be reached.
                return answer->value("type", "") == "ok" ? MachPorts::success : MachPorts::sendInvalidData;
            }));
        });
    cls.addInstanceMethod("spawnAsyncWithPath:options:terminationQueue:terminationHandler:completionQueue:completionHandler:",
        { RtKind::text, RtKind::dictionary, RtKind::queue, RtKind::block, RtKind::queue, RtKind::block },
        [](const RtValue& receiver, Selector selector, std::span<const RtValue> arguments) -> RtValue {
            const auto& device = instanceOf(receiver);
            // Stays an empty array when there are no options or they have no "arguments" entry, so
            // the runtime receives a list either way.
            JSON argv = JSON::array();
            if (const auto* options = arguments[1].as<RtValue::Dictionary>())
                if (auto it = options->find("arguments"); it != options->end())
                    argv = jsonFromRtValue(it->second);
            Thread::detached([store = storeOf(device), udid = udidOf(device), path = *arguments[0].as<std::string>(), argv,
                                 terminationQueue = arguments[2], termination = arguments[3], completionQueue = arguments[4],
                                 completion = arguments[5], name = selector.name()] {
                // Captures by reference, which is sound because it is used on this thread alone
                // while the captured values live. Failures pass a pid of 0.
                auto complete = [&](RtValue error, std::int64_t pid) {
                    ObjectRuntime::deliverCompletion("SimDevice", name, completionQueue, completion, { std::move(error), RtValue(pid) });
                };
                // A planned completion error still lets the program run: both blocks are called.
                const auto planned = ObjectRuntime::completionError("SimDevice", name);
                // From here on the completion has been called, so every later path must test
                // `planned` before calling it again.
                if (planned)
                    complete(std::shared_ptr<const RtError>(std::make_shared<RtError>(*planned)), 0);
                // With a planned error the completion is already answered, and as nothing ran
                // there is no termination to tell.
                if (!isBooted(store, udid)) {
                    if (!planned)
                        complete(simError(405, "Unable to lookup in current state: Shutdown"), 0);
                    return;
                }
                // Kept open past the spawn, because the program's exit is reported over the same
                // connection.
                const auto connection = rc::Connection::open(udid, 1s);
                const auto answer = connection
                    ? connection->request({ { "type", "spawn" }, { "path", path }, { "arguments", argv } }, rc::answerTimeout)
                    : std::nullopt;
                if (!answer || answer->value("type", "") != "spawned") {
                    if (planned)
                        return;
                    // An error that the runtime reports is passed on with its own domain, code and
                    // description, with defaults for absent fields. No answer, or one of another
                    // type, becomes a general error with code 1.
                    if (answer && answer->value("type", "") == "error")
                        complete(std::shared_ptr<const RtError>(std::make_shared<RtError>(answer->value("domain", "NSPOSIXErrorDomain"),
                                     answer->value("code", std::int64_t(0)), answer->value("description", ""))),
                            0);
                    else
                        complete(simError(1, "The simulated device did not answer."), 0);
                    return;
                }
                // Told before the wait below, so the caller learns the pid while the program may
                // still be running.
                if (!planned)
                    complete(RtValue(), answer->value("pid", std::int64_t(0)));
                // Holds this thread until the exit is reported or the wait gives up.
                const auto exited = connection->receive(rc::answerTimeout);
                // The suffix keeps this delivery apart from the completion, which goes out under
                // the plain selector. The status is -1 when no exit message came, and 0 when one
                // came without a status.
                ObjectRuntime::deliverCompletion("SimDevice", name + "#termination", terminationQueue, termination,
                    { RtValue(exited ? exited->value("status", std::int64_t(0)) : std::int64_t(-1)) });
            });
            return {};
        });

    // Getters answer the device's preferences, with the platform's defaults.
    cls.addInstanceMethod("currentUIInterfaceStyle", {}, [](const RtValue& receiver, Selector, std::span<const RtValue>) -> RtValue {
        // The key has to match the one written by "setUIInterfaceStyle:error:" below.
        return preferenceNumber(instanceOf(receiver), interfaceDomain, "UserInterfaceStyleMode", 1);
    });
    cls.addInstanceMethod("currentIncreaseContrastMode", {}, [](const RtValue& receiver, Selector, std::span<const RtValue>) -> RtValue {
        return preferenceNumber(instanceOf(receiver), accessibilityDomain, "IncreaseContrast", 1);
    });
    cls.addInstanceMethod("currentContentSizeCategory", {}, [](const RtValue& receiver, Selector, std::span<const RtValue>) -> RtValue {
        return preferenceNumber(instanceOf(receiver), textSizeDomain, "ContentSizeCategory", 4);
    });
    addSetter(cls, "setUIInterfaceStyle:error:", { RtKind::int64, RtKind::errorSlot }, interfaceDomain,
        [](std::span<const RtValue> a) -> std::optional<JSON> {
            return JSON { { "UserInterfaceStyleMode", *a[0].as<std::int64_t>() } };
        });
    addSetter(cls, "setIncreaseContrastEnabled:error:", { RtKind::boolean, RtKind::errorSlot }, accessibilityDomain,
        [](std::span<const RtValue> a) -> std::optional<JSON> {
            // The mode is stored as a number: 2 for on and 1 for off. The getter above falls back
            // to 1, so a device whose contrast was never set reads as off.
            return JSON { { "IncreaseContrast", *a[0].as<bool>() ? 2 : 1 } };
        });
    addSetter(cls, "setContentSizeCategory:error:", { RtKind::int64, RtKind::errorSlot }, textSizeDomain,
        [](std::span<const RtValue> a) -> std::optional<JSON> {
            const std::int64_t category = *a[0].as<std::int64_t>();
            // Both ends are allowed: 1 and 12 are stored, 0 and 13 are refused. The getter's
            // fallback of 4 lies within the range.
            if (category < 1 || category > 12)
                return std::nullopt;
            return JSON { { "ContentSizeCategory", category } };
        });
    addSetter(cls, "setLocationWithLatitude:andLongitude:error:", { RtKind::real, RtKind::real, RtKind::errorSlot }, locationDomain,
        [](std::span<const RtValue> a) -> std::optional<JSON> {
            return JSON { { "Latitude", *a[0].as<double>() }, { "Longitude", *a[1].as<double>() } };
        });
    addSetter(cls, "setHardwareKeyboardEnabled:keyboardType:error:", { RtKind::boolean, RtKind::uint64, RtKind::errorSlot }, keyboardDomain,
        [](std::span<const RtValue> a) -> std::optional<JSON> {
            // Both values travel in one group, so the runtime gets the keyboard's state and type
            // in a single message.
            return JSON { { "HardwareKeyboardEnabled", *a[0].as<bool>() }, { "HardwareKeyboardType", unsignedAt(a, 1) } };
        });
    addSetter(cls, "setKeyboardLanguage:error:", { RtKind::text, RtKind::errorSlot }, keyboardDomain,
        [](std::span<const RtValue> a) -> std::optional<JSON> {
            return JSON { { "KeyboardLanguage", *a[0].as<std::string>() } };
        });
    addSetter(cls, "clearStatusBarOverrides:error:", { RtKind::int64, RtKind::errorSlot }, statusBarDomain,
        [](std::span<const RtValue>) -> std::optional<JSON> {
            // Null marks an override as cleared. The five keys are those the override setters
            // below write, so a new override needs its key here as well. The argument is not read.
            return JSON { { "timeString", nullptr }, { "dataNetworkType", nullptr }, { "wiFi", nullptr }, { "cellular", nullptr },
                { "battery", nullptr } };
        });
    addSetter(cls, "overrideStatusBarTimeString:error:", { RtKind::text, RtKind::errorSlot }, statusBarDomain,
        [](std::span<const RtValue> a) -> std::optional<JSON> {
            return JSON { { "timeString", *a[0].as<std::string>() } };
        });
    addSetter(cls, "overrideStatusBarDataNetworkType:error:", { RtKind::uint64, RtKind::errorSlot }, statusBarDomain,
        [](std::span<const RtValue> a) -> std::optional<JSON> {
            return JSON { { "dataNetworkType", unsignedAt(a, 0) } };
        });
    addSetter(cls, "overrideStatusBarWiFiMode:bars:error:", { RtKind::uint64, RtKind::uint64, RtKind::errorSlot }, statusBarDomain,
        [](std::span<const RtValue> a) -> std::optional<JSON> {
            // Mode and bars are nested under one key, so both are replaced together and a single
            // null clears them.
            return JSON { { "wiFi", { { "mode", unsignedAt(a, 0) }, { "bars", unsignedAt(a, 1) } } } };
        });
    addSetter(cls,
        "overrideStatusBarCellularMode:operatorName:bars:error:", { RtKind::uint64, RtKind::text, RtKind::uint64, RtKind::errorSlot },
        statusBarDomain, [](std::span<const RtValue> a) -> std::optional<JSON> {
            return JSON { { "cellular",
                { { "mode", unsignedAt(a, 0) }, { "operatorName", *a[1].as<std::string>() }, { "bars", unsignedAt(a, 2) } } } };
        });
    addSetter(cls, "overrideStatusBarBatteryState:batteryLevel:showNotCharging:error:",
        { RtKind::uint64, RtKind::uint64, RtKind::boolean, RtKind::errorSlot }, statusBarDomain,
        [](std::span<const RtValue> a) -> std::optional<JSON> {
            return JSON { { "battery",
                { { "state", unsignedAt(a, 0) }, { "level", unsignedAt(a, 1) }, { "showNotCharging", *a[2].as<bool>() } } } };
        });
}

// What a set's asynchronous operation hands its completion: the error, and its object if any.
using Outcome = std::pair<RtValue, RtValue>;
using SetOperation = std::function<Outcome(const RtInstance& set, std::span<const RtValue> arguments)>;

// A method of the set taking its own arguments, then a completion queue and block. The fault
// plan's error and a missing object argument are answered before `operation` runs; any
// successful change is told to the set's notification handlers.
void addSetOperation(RtClass& cls, std::string_view selector, std::vector<RtKind> kinds, bool answersObject, SetOperation operation)
{
    // Counted before the queue and block are appended, so it is also the index of the queue, with
    // the block right after it. Creating a device has three arguments of its own, which puts the
    // queue at 3 and the block at 4.
    const std::size_t own = kinds.size();
    kinds.push_back(RtKind::queue);
    kinds.push_back(RtKind::block);
    cls.addInstanceMethod(selector, std::move(kinds),
        [own, answersObject, operation = std::move(operation)](
            const RtValue& receiver, Selector sel, std::span<const RtValue> arguments) -> RtValue {
            const auto& set = instanceOf(receiver);
            Outcome outcome;
            // Looks at the method's own arguments alone; a nil completion queue or block is not
            // counted.
            const bool objectMissing = std::ranges::any_of(arguments.first(own), [](const RtValue& a) { return a.kind() == RtKind::nil; });
            // The order matters: a planned error wins over a bad argument, and either one keeps
            // the operation from running, so the set stays as it was. The operation itself runs on
            // the calling thread.
            if (auto planned = ObjectRuntime::completionError("SimDeviceSet", sel.name()))
                outcome.first = std::shared_ptr<const RtError>(std::make_shared<RtError>(*planned));
            else if (objectMissing)
                outcome.first = simError(2, "Invalid argument.");
            else {
                outcome = operation(set, arguments);
                // A nil error means success. The handlers are told before the completion is
                // delivered.
                if (outcome.first.isNil())
                    changed(textOf(set, "setPath"));
            }
            std::vector<RtValue> values { outcome.first };
            // Decided by the method and not by the outcome, so a block that expects an object gets
            // nil in its place on failure and the number of values stays the same.
            if (answersObject)
                values.push_back(outcome.second);
            ObjectRuntime::deliverCompletion("SimDeviceSet", sel.name(), arguments[own], arguments[own + 1], std::move(values));
            return {};
        });
}

void defineDeviceSet(RtClass& cls)
{
    cls.addKey("setPath");
    // Read from the store and built anew at each call, so a kept array does not follow later
    // changes.
    cls.addKey("devices", [](const RtInstance& set) -> RtValue {
        RtValue::Array devices;
        for (const auto& record : storeOf(set).devices())
            devices.push_back(makeDevice(textOf(set, "setPath"), textOf(set, "developerDir"), record.udid));
        return devices;
    });
    // The platform's pairs are a set.
    cls.addKey("devicePairs", [](const RtInstance& set) -> RtValue {
        RtValue::Array pairs;
        for (const auto& pair : storeOf(set).pairs())
            pairs.push_back(makePair(textOf(set, "setPath"), textOf(set, "developerDir"), pair.uuid));
        // The array is wrapped in an instance of the set class that registerDeviceSets defines,
        // whose "allObjects" gives it back.
        return ObjectRuntime::makeInstance(ObjectRuntime::classNamed("NSSet"), { { "allObjects", std::move(pairs) } });
    });

    addSetOperation(cls,
        "createDeviceAsyncWithType:runtime:name:completionQueue:completionHandler:", { RtKind::object, RtKind::object, RtKind::text }, true,
        [](const RtInstance& set, std::span<const RtValue> arguments) -> Outcome {
            // The type and runtime arrive as objects, but the store wants their identifiers.
            const std::string type = textOf(instanceOf(arguments[0]), "identifier");
            const std::string runtime = textOf(instanceOf(arguments[1]), "identifier");
            const auto record = storeOf(set).createDevice(*arguments[2].as<std::string>(), type, runtime);
            return { RtValue(), makeDevice(textOf(set, "setPath"), textOf(set, "developerDir"), record.udid) };
        });
    addSetOperation(cls, "deleteDeviceAsync:completionQueue:completionHandler:", { RtKind::object }, false,
        [](const RtInstance& set, std::span<const RtValue> arguments) -> Outcome {
            const Store store = storeOf(set);
            const UUID udid = udidOf(instanceOf(arguments[0]));
            // A running device is refused with 405 before anything is deleted, so its folder is
            // not removed from under its process. One the store does not know gives 404.
            if (isBooted(store, udid))
                return { simError(405, "Unable to delete a device in the current state: Booted"), RtValue() };
            if (!store.deleteDevice(udid))
                return { simError(404, "Invalid device: " + udid.uuidString()), RtValue() };
            return {};
        });
    addSetOperation(cls, "createDevicePairAsyncWithGizmo:companion:completionQueue:completionHandler:", { RtKind::object, RtKind::object },
        true, [](const RtInstance& set, std::span<const RtValue> arguments) -> Outcome {
            try {
                // The first argument becomes the gizmo and the second the companion. A pairing the
                // store rejects by throwing invalid_argument is turned into error 2 with the
                // store's own text.
                const auto made = storeOf(set).createPair(udidOf(instanceOf(arguments[0])), udidOf(instanceOf(arguments[1])));
                return { RtValue(), makePair(textOf(set, "setPath"), textOf(set, "developerDir"), made.uuid) };
            } catch (const std::invalid_argument& refused) {
                return { simError(2, refused.what()), RtValue() };
            }
        });
    addSetOperation(cls, "unpairDevicePairAsync:completionQueue:completionHandler:", { RtKind::object }, false,
        [](const RtInstance& set, std::span<const RtValue> arguments) -> Outcome {
            // The argument must be a pair object, whose identifier lies under "UUID".
            const UUID uuid = *instanceOf(arguments[0]).properties.find("UUID")->second.as<UUID>();
            if (!storeOf(set).deletePair(uuid))
                return { simError(404, "Invalid device pair: " + uuid.uuidString()), RtValue() };
            return {};
        });
    cls.addInstanceMethod("registerNotificationHandlerOnQueue:handler:", { RtKind::queue, RtKind::block },
        [](const RtValue& receiver, Selector, std::span<const RtValue> arguments) -> RtValue {
            const auto& set = instanceOf(receiver);
            auto watch = watchOf(textOf(set, "setPath"), textOf(set, "developerDir"), true);
            // Added before the monitor starts: the baseline dates from registration, and the
            // monitor's first refresh tells whatever changed in between.
            const std::uint64_t id = watch->add(arguments[0], arguments[1]);
            // The monitor needs a queue to run on. A handler registered without one still hears of
            // changes made through these classes and of runtimes that end.
            if (const auto* queue = arguments[0].as<std::shared_ptr<RtQueue>>()) {
                (*queue)->async([watch] { watch->startMonitor(); });
            }
            return id;
        });
    cls.addInstanceMethod("unregisterNotificationHandler:error:", { RtKind::uint64, RtKind::errorSlot },
        [](const RtValue& receiver, Selector, std::span<const RtValue> arguments) -> RtValue {
            // Passing false keeps an unregistration from making a watch. A folder that has none
            // answers NO, as does an unknown number.
            auto watch = watchOf(textOf(instanceOf(receiver), "setPath"), {}, false);
            return watch && watch->remove(unsignedAt(arguments, 0));
        });
}

void defineDevicePair(RtClass& cls)
{
    cls.addKey("UUID");
    // Looks the pair up in the store for each key, so answers follow the disk; a pair that has
    // been deleted makes the keys answer nil.
    auto record = [](const RtInstance& pair) -> std::optional<Store::PairRecord> {
        const UUID uuid = *pair.properties.find("UUID")->second.as<UUID>();
        for (const auto& found : storeOf(pair).pairs())
            if (found.uuid == uuid)
                return found;
        return std::nullopt;
    };
    cls.addKey("gizmo", [record](const RtInstance& pair) -> RtValue {
        const auto found = record(pair);
        return found ? RtValue(makeDevice(textOf(pair, "setPath"), textOf(pair, "developerDir"), found->gizmo)) : RtValue();
    });
    cls.addKey("companion", [record](const RtInstance& pair) -> RtValue {
        const auto found = record(pair);
        return found ? RtValue(makeDevice(textOf(pair, "setPath"), textOf(pair, "developerDir"), found->companion)) : RtValue();
    });
    cls.addKey("active", [record](const RtInstance& pair) -> RtValue {
        const auto found = record(pair);
        return found ? RtValue(found->active) : RtValue();
    });
    cls.addKey("connected", [record](const RtInstance& pair) -> RtValue {
        const auto found = record(pair);
        if (!found)
            return {};
        const Store store = storeOf(pair);
        // All four conditions must hold. A pair that is active and marked connected still answers
        // false while its companion is shut down.
        return found->active && found->connected && isBooted(store, found->gizmo) && isBooted(store, found->companion);
    });
    cls.addInstanceMethod("setActiveAsyncWithCompletionQueue:completionHandler:", { RtKind::queue, RtKind::block },
        [](const RtValue& receiver, Selector selector, std::span<const RtValue> arguments) -> RtValue {
            const auto& pair = instanceOf(receiver);
            RtValue error;
            // Stays false when an error was planned, and the pair is then not activated.
            bool done = false;
            if (auto planned = ObjectRuntime::completionError("SimDevicePair", selector.name()))
                error = std::shared_ptr<const RtError>(std::make_shared<RtError>(*planned));
            else {
                Store store = storeOf(pair);
                done = store.activatePair(*pair.properties.find("UUID")->second.as<UUID>());
                if (!done)
                    error = simError(404, "Invalid device pair.");
            }
            // This block takes the success flag first and the error second, unlike the set's
            // operations, which put the error first.
            ObjectRuntime::deliverCompletion("SimDevicePair", selector.name(), arguments[0], arguments[1], { RtValue(done), error });
            return {};
        });
}

} // namespace

// The object carries just the two paths; no device or pair is read from the folder here.
RtObject makeDeviceSet(const std::string& path, const std::string& developer)
{
    return ObjectRuntime::makeInstance(ObjectRuntime::classNamed("SimDeviceSet"), { { "setPath", path }, { "developerDir", developer } });
}

void registerDeviceSets()
{
    // Defined because "devicePairs" answers an instance of it. The content can be read as a key or
    // through a method, and the method gives an empty array when the property is absent.
    ObjectRuntime::defineClass(ObjectRuntime::rootModule, "NSSet", "NSObject", [](RtClass& cls) {
        cls.addKey("allObjects");
        cls.addInstanceMethod("allObjects", {}, [](const RtValue& receiver, Selector, std::span<const RtValue>) -> RtValue {
            const auto& properties = instanceOf(receiver).properties;
            const auto it = properties.find("allObjects");
            return it == properties.end() ? RtValue(RtValue::Array {}) : it->second;
        });
    });
    ObjectRuntime::defineClass(module, "SimDeviceSet", "NSObject", defineDeviceSet);
    ObjectRuntime::defineClass(module, "SimDevice", "NSObject", defineDevice);
    ObjectRuntime::defineClass(module, "SimDevicePair", "NSObject", defineDevicePair);
    // Has no behaviour of its own: both keys give back the values "bootStatus" put in.
    ObjectRuntime::defineClass(module, "SimDeviceBootInfo", "NSObject", [](RtClass& cls) {
        cls.addKey("isTerminalStatus");
        cls.addKey("state");
    });
}

void resetDeviceSets()
{
    // Comes first, so boots waiting on the clock see the new generation, give up and end their
    // runtimes.
    SimulatorStandIn::beginGeneration();
    std::map<std::string, std::shared_ptr<SetWatch>> old;
    {
        auto& w = watches();
        std::lock_guard lock(w.mutex);
        // Takes the watches out under the registry's lock and tears them down after it is
        // released, so threads that look up a watch meanwhile are not held up. A registration from
        // now on makes a new one.
        old.swap(w.bySet);
    }
    for (auto& [set, watch] : old) {
        // Before the monitor goes, so a refresh it may still be running finds no handlers to
        // collect.
        watch->stop();
        watch->m_monitor.reset();
    }
}

} // namespace vorlix::standin
