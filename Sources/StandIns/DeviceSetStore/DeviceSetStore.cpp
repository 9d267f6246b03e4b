/*
 * Keeps devices, pairs, preferences and state changes as property lists on disk, holding nothing
 * in memory between calls. A change takes a Lock, reads the current file, alters the value and
 * replaces the file, so the whole sequence is one step to other writers. Readers take no Lock and
 * rely on files being replaced whole. Lock does not nest, so code running under it may use only
 * the methods that do not take it. A device's state has two layers: recordFrom gives the stored
 * one, and withTransition lays a live transition over it.
 */
#include "StandIns/DeviceSetStore/DeviceSetStore.h"

#include "Base/Files/AtomicFile.h"
#include "Base/Files/PathSafety.h"
#include "Foundation/PropertyList/PropertyList.h"
#include "Foundation/PropertyList/PropertyListFile.h"
#include "StandIns/XcodeTools/PropertyListWriter.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <stdexcept>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>

namespace vorlix::standin {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view setFile = "device_set.plist";
constexpr std::string_view recordFile = "device.plist";
constexpr std::string_view transitionFile = "transition.plist";

// When no value comes back, or the root is not a dictionary, the result is an empty object, so
// callers can look up keys at once and simply find none.
JSON readObject(const fs::path& file)
{
    auto value = readPropertyListFile(file);
    return value && value->is_object() ? std::move(*value) : JSON::object();
}

void writeObject(const fs::path& file, const JSON& value)
{
    AtomicFile::write(file, propertyListXML(value));
}

std::optional<UUID> uuidField(const JSON& object, std::string_view key)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? UUID::fromString(it->get<std::string>()) : std::nullopt;
}

// Only a UDID is required. Missing fields keep the defaults of DeviceRecord, so a plist holding
// nothing but a UDID reads as a device in state 1 (shutdown) with empty boot options.
std::optional<DeviceSetStore::DeviceRecord> recordFrom(const JSON& plist)
{
    const auto udid = uuidField(plist, "UDID");
    if (!udid)
        return std::nullopt;
    DeviceSetStore::DeviceRecord record { .udid = *udid };
    record.name = plist.value("name", "");
    record.deviceType = plist.value("deviceType", "");
    record.runtime = plist.value("runtime", "");
    if (const auto it = plist.find("state"); it != plist.end() && it->is_number_integer())
        record.state = it->get<std::int64_t>();
    if (const auto it = plist.find("bootOptions"); it != plist.end() && it->is_object())
        record.bootOptions = *it;
    return record;
}

// Tries the lock of a file without waiting: held by someone else when it cannot be taken.
bool isLockedElsewhere(const fs::path& file)
{
    const UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd)
        return false;
    // Getting the lock proves that nobody held it; closing the descriptor on return gives it back.
    // A file that cannot be opened counts as not locked.
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0)
        return false;
    return errno == EWOULDBLOCK;
}

// The state a transition file names while its maker still holds it locked; nothing once the
// maker has gone (the lock went with it) or for anything but a state of change.
std::optional<std::int64_t> liveTransitionState(const fs::path& file)
{
    const UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    // The probe asks for a shared lock, so two readers testing at once do not take each other for
    // the maker; only the maker's exclusive lock refuses it. The tests run in this order because
    // errno means something only after flock has failed.
    if (!fd || ::flock(fd.get(), LOCK_SH | LOCK_NB) == 0 || errno != EWOULDBLOCK)
        return std::nullopt;
    // Read through the descriptor whose lock was tested, not the name, which may be replaced.
    Data bytes(4096);
    const ssize_t got = ::pread(fd.get(), bytes.data(), bytes.size(), 0);
    // A read that fills all 4096 bytes may have been cut short, so it is refused along with an
    // empty or failed one.
    if (got <= 0 || static_cast<std::size_t>(got) == bytes.size())
        return std::nullopt;
    bytes.resize(static_cast<std::size_t>(got));
    try {
        const JSON value = propertyListToJSON(bytes);
        const auto state = value.find("state");
        if (state == value.end() || !state->is_number_integer())
            return std::nullopt;
        const auto number = state->get<std::int64_t>();
        // Only 2 (booting) and 4 (shutting down) pass. A locked file naming 3 is ignored, since a
        // settled state belongs in the record.
        if (number != DeviceSetStore::booting && number != DeviceSetStore::shuttingDown)
            return std::nullopt;
        return number;
    } catch (const PropertyListError&) {
        return std::nullopt;
    }
}

} // namespace

// flock belongs to the open descriptor, not to the process, so a second Lock on the same set in
// the same thread would wait forever for the first. The folder is made beforehand so that the
// first change to a new set has somewhere to put the lock file.
DeviceSetStore::Lock::Lock(const fs::path& set)
{
    fs::create_directories(set);
    m_fd.reset(::open((set / ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!m_fd)
        throw std::system_error(errno, std::generic_category(), "cannot open the lock of the device set " + set.string());
    // A signal can interrupt the wait, which then starts again; any other failure throws, so a
    // constructed Lock is a held one.
    while (::flock(m_fd.get(), LOCK_EX) != 0)
        if (errno != EINTR)
            throw std::system_error(errno, std::generic_category(), "cannot lock the device set " + set.string());
}

DeviceSetStore::DeviceSetStore(fs::path set)
    : m_set(std::move(set))
{ }

fs::path DeviceSetStore::deviceFolder(const UUID& udid) const
{
    return m_set / udid.uuidString();
}

// A set that is missing or cannot be listed gives an empty list, and an error part-way ends the
// walk with the devices found so far.
std::vector<DeviceSetStore::DeviceRecord> DeviceSetStore::devices() const
{
    std::vector<DeviceRecord> found;
    std::error_code error;
    for (fs::directory_iterator it(m_set, error), end; !error && it != end; it.increment(error)) {
        const std::string folder = it->path().filename().string();
        const auto udid = UUID::fromString(folder);
        // Only the canonical name: a copy or a link named otherwise is no device of the set.
        if (!udid || udid->uuidString() != folder || !it->is_directory(error) || it->is_symlink(error))
            continue;
        // The UDID inside must match the folder's, so a device.plist copied from another device
        // does not show the same device twice.
        if (auto record = recordFrom(readObject(it->path() / recordFile)); record && record->udid == *udid)
            found.push_back(withTransition(std::move(*record)));
    }
    std::ranges::sort(found, {}, [](const DeviceRecord& record) { return record.udid.uuidString(); });
    return found;
}

// The record as last written, without any transition. Changes start from this one: starting from
// device() could write a passing state such as 2 (booting) into the record.
std::optional<DeviceSetStore::DeviceRecord> DeviceSetStore::storedDevice(const UUID& udid) const
{
    auto record = recordFrom(readObject(deviceFolder(udid) / recordFile));
    return record && record->udid == udid ? record : std::nullopt;
}

std::optional<DeviceSetStore::DeviceRecord> DeviceSetStore::device(const UUID& udid) const
{
    auto record = storedDevice(udid);
    return record ? std::optional(withTransition(std::move(*record))) : std::nullopt;
}

// With a stored state of 1 and a locked transition file naming 2, the result is 2; once that lock
// is gone, the same call gives 1 again.
DeviceSetStore::DeviceRecord DeviceSetStore::withTransition(DeviceRecord record) const
{
    if (const auto state = liveTransitionState(transitionPath(record.udid)))
        record.state = *state;
    return record;
}

// The caller holds the Lock. The file is built afresh from these six fields, so a new field of
// DeviceRecord is lost on the next write unless it is added both here and in recordFrom.
void DeviceSetStore::writeRecord(const DeviceRecord& record) const
{
    writeObject(deviceFolder(record.udid) / recordFile,
        JSON { { "UDID", record.udid.uuidString() }, { "name", record.name }, { "deviceType", record.deviceType },
            { "runtime", record.runtime }, { "state", record.state }, { "bootOptions", record.bootOptions } });
}

DeviceSetStore::DeviceRecord DeviceSetStore::createDevice(const std::string& name, const std::string& deviceType,
    const std::string& runtime) const
{
    const Lock lock(m_set);
    DeviceRecord record { .udid = UUID::random(), .name = name, .deviceType = deviceType, .runtime = runtime };
    // The name stays inside the record: folders are named by the UDID alone.
    fs::create_directories(deviceFolder(record.udid) / "data");
    // Until this write the folder has no record, and devices() passes it over.
    writeRecord(record);
    return record;
}

bool DeviceSetStore::deleteDevice(const UUID& udid) const
{
    const Lock lock(m_set);
    if (!device(udid))
        return false;
    std::vector<PairRecord> kept;
    for (const PairRecord& pair : pairs())
        if (!(pair.gizmo == udid) && !(pair.companion == udid))
            kept.push_back(pair);
    // Pairs go before the folder: a stop between the two steps leaves a device without pairs, not
    // pairs that name a device already gone.
    writePairs(kept);
    fs::remove_all(deviceFolder(udid));
    return true;
}

bool DeviceSetStore::update(const UUID& udid, const std::function<void(DeviceRecord&)>& change) const
{
    const Lock lock(m_set);
    return rewrite(udid, change);
}

// Shared by update and finishTransition, which each hold the Lock already. The change must leave
// the UDID alone, because writeRecord picks the folder from it. True means the device was found,
// even when nothing was written.
bool DeviceSetStore::rewrite(const UUID& udid, const std::function<void(DeviceRecord&)>& change) const
{
    auto record = storedDevice(udid);
    if (!record)
        return false;
    const DeviceRecord before = *record;
    change(*record);
    if (!(*record == before))
        writeRecord(*record);
    return true;
}

DeviceSetStore::Transition::Transition(fs::path set, UUID udid, UniqueFd file)
    : m_set(std::move(set))
    , m_udid(udid)
    , m_file(std::move(file))
{ }

// Unless end() has already run, this takes the set's Lock, so a Transition must not be dropped by
// code that holds that Lock itself: it would wait for ever.
DeviceSetStore::Transition::~Transition()
{
    if (!m_file)
        return;
    try {
        const Lock lock(m_set);
        end();
    } catch (const std::exception&) {
        // Its lock goes with the descriptor all the same: the file left behind is passed over.
        m_file.reset();
    }
}

// Under the set's lock.
void DeviceSetStore::Transition::end()
{
    // Only its own file: once a dead runtime let a boot in during a shutdown, the boot's stays.
    const fs::path named = DeviceSetStore(m_set).transitionPath(m_udid);
    struct stat own { };
    struct stat found { };
    // Device and inode numbers tell whether the name still leads to this file. If the descriptor
    // is on inode 10 and a later transition was renamed into place as inode 11, the name is left
    // alone. The descriptor stays open until after the comparison, so its inode number cannot be
    // reused meanwhile.
    if (::fstat(m_file.get(), &own) == 0 && ::lstat(named.c_str(), &found) == 0 && own.st_dev == found.st_dev && own.st_ino == found.st_ino)
        ::unlink(named.c_str());
    m_file.reset();
}

// The check by allow and the start of the transition share one Lock, so of two callers that both
// want to boot a device, the second sees the first's state. For the same reason allow must not
// call anything that takes the Lock.
std::optional<DeviceSetStore::Transition> DeviceSetStore::beginTransition(const UUID& udid, std::int64_t state,
    const std::function<bool(const DeviceRecord&)>& allow) const
{
    const Lock lock(m_set);
    const auto record = device(udid);
    if (!record || !allow(*record))
        return std::nullopt;
    const fs::path file = transitionPath(udid);
    const fs::path folder = file.parent_path();
    fs::create_directories(folder);
    // What a maker killed while writing left; no other maker is at work while the set is locked.
    AtomicFile::removeAbandonedTemporaries(folder);
    // Named as the house's atomic writes name theirs, so the clean-up above knows it. Built piece
    // by piece: g++ 12 at -O3 sees a false overflow in the chained concatenation.
    std::string name = ".";
    name += transitionFile;
    name += ".tmp-";
    name += UUID::random().uuidString().substr(0, 8);
    const fs::path temporary = folder / name;
    // O_CLOEXEC matters for the lock too: a program started by the maker would otherwise inherit
    // the descriptor and keep the transition alive after the maker died.
    UniqueFd fd(::open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd)
        throw std::system_error(errno, std::generic_category(), "cannot mark a change of state of the device " + udid.uuidString());
    // Replaced whole, as every file of the set is, so no reader sees half of it. Not flushed:
    // the file means nothing once its maker is gone, and a machine that goes down takes every
    // maker with it, so only the record (flushed) has to outlive a crash.
    const std::string bytes = propertyListXML(JSON { { "state", state } });
    int error = 0;
    // Lock, write, then rename: the file gets its real name only once it is locked and complete,
    // so a reader cannot find it unlocked and take its maker for dead. The lock stays with the
    // open file through the rename. A short write, say 100 of 200 bytes, sets no errno and is
    // reported as EIO.
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
        error = errno;
    else if (const ssize_t wrote = ::write(fd.get(), bytes.data(), bytes.size()); wrote != static_cast<ssize_t>(bytes.size()))
        error = wrote < 0 ? errno : EIO;
    else if (::rename(temporary.c_str(), file.c_str()) != 0)
        error = errno;
    if (error != 0) {
        ::unlink(temporary.c_str());
        throw std::system_error(error, std::generic_category(), "cannot mark a change of state of the device " + udid.uuidString());
    }
    // The descriptor moves into the Transition with its lock; closing it anywhere else would end
    // the transition.
    return Transition(m_set, udid, std::move(fd));
}

// If rewrite throws, the local Lock is released before the parameter is destroyed, so the
// Transition's destructor can take the Lock again and clean up.
bool DeviceSetStore::finishTransition(Transition transition, const std::function<void(DeviceRecord&)>& change) const
{
    const Lock lock(m_set);
    const bool found = rewrite(transition.m_udid, change);
    // After the record: a reader never meets the state from before the change again.
    transition.end();
    return found;
}

std::vector<DeviceSetStore::PairRecord> DeviceSetStore::pairs() const
{
    std::vector<PairRecord> found;
    const JSON set = readObject(m_set / setFile);
    const auto entries = set.find("DevicePairs");
    if (entries == set.end() || !entries->is_object())
        return found;
    for (const auto& [key, entry] : entries->items()) {
        const auto uuid = UUID::fromString(key);
        // Malformed entries are skipped. As writePairs rebuilds the dictionary from such a list,
        // they are absent from the file after the next change of pairs.
        if (!uuid || !entry.is_object())
            continue;
        const auto gizmo = uuidField(entry, "gizmo");
        const auto companion = uuidField(entry, "companion");
        if (gizmo && companion)
            found.push_back({ *uuid, *gizmo, *companion, entry.value("active", false), entry.value("connected", false) });
    }
    return found;
}

// The caller holds the Lock from before it called pairs(), or another writer's pair could be lost
// in between. Other top-level keys of the file are read again and kept.
void DeviceSetStore::writePairs(const std::vector<PairRecord>& pairs) const
{
    JSON entries = JSON::object();
    for (const PairRecord& pair : pairs)
        entries[pair.uuid.uuidString()] = JSON { { "gizmo", pair.gizmo.uuidString() }, { "companion", pair.companion.uuidString() },
            { "active", pair.active }, { "connected", pair.connected } };
    JSON set = readObject(m_set / setFile);
    set["DevicePairs"] = std::move(entries);
    writeObject(m_set / setFile, set);
}

DeviceSetStore::PairRecord DeviceSetStore::createPair(const UUID& gizmo, const UUID& companion) const
{
    const Lock lock(m_set);
    // Both ends must exist now; the Lock keeps either from being deleted before the pair is
    // written.
    if (!device(gizmo) || !device(companion))
        throw std::invalid_argument("a pair needs two devices of the set");
    auto all = pairs();
    PairRecord pair { UUID::random(), gizmo, companion, false, false };
    all.push_back(pair);
    writePairs(all);
    return pair;
}

bool DeviceSetStore::deletePair(const UUID& uuid) const
{
    const Lock lock(m_set);
    auto all = pairs();
    const auto removed = std::erase_if(all, [&](const PairRecord& pair) { return pair.uuid == uuid; });
    if (removed)
        writePairs(all);
    return removed > 0;
}

bool DeviceSetStore::activatePair(const UUID& uuid) const
{
    const Lock lock(m_set);
    auto all = pairs();
    const auto it = std::ranges::find(all, uuid, &PairRecord::uuid);
    if (it == all.end())
        return false;
    const UUID gizmo = it->gizmo;
    // If a gizmo has pair A active and connected and pair B neither, activating B leaves A neither
    // and B active but not yet connected. Activating A again keeps its connection. Pairs of other
    // gizmos are untouched, even with the same companion.
    for (PairRecord& pair : all)
        if (pair.gizmo == gizmo) {
            pair.active = pair.uuid == uuid;
            pair.connected = pair.connected && pair.active;
        }
    writePairs(all);
    return true;
}

void DeviceSetStore::setPairConnected(const UUID& uuid, bool connected) const
{
    const Lock lock(m_set);
    auto all = pairs();
    const auto it = std::ranges::find(all, uuid, &PairRecord::uuid);
    // An unknown pair is ignored without a word to the caller.
    if (it == all.end() || it->connected == connected)
        return;
    it->connected = connected;
    writePairs(all);
}

void DeviceSetStore::disconnectPairs(const UUID& device) const
{
    const Lock lock(m_set);
    auto all = pairs();
    bool changed = false;
    for (PairRecord& pair : all)
        if ((pair.gizmo == device || pair.companion == device) && pair.connected) {
            pair.connected = false;
            changed = true;
        }
    if (changed)
        writePairs(all);
}

// A domain that does not make a single file name reads as empty, whereas setPreferences throws for
// it.
JSON DeviceSetStore::preferences(const UUID& udid, const std::string& domain) const
{
    if (!PathSafety::isSingleComponent(domain + ".plist"))
        return JSON::object();
    return readObject(deviceFolder(udid) / "data" / "Library" / "Preferences" / (domain + ".plist"));
}

void DeviceSetStore::setPreferences(const UUID& udid, const std::string& domain, const JSON& values) const
{
    if (!PathSafety::isSingleComponent(domain + ".plist"))
        throw std::invalid_argument("not a preference domain: " + domain);
    const Lock lock(m_set);
    const fs::path folder = deviceFolder(udid) / "data" / "Library" / "Preferences";
    fs::create_directories(folder);
    // The merge goes one level deep: a stored {a: 1, b: {x: 1}} given {a: null, b: {y: 2}} becomes
    // {b: {y: 2}}, with the old b replaced whole.
    JSON merged = readObject(folder / (domain + ".plist"));
    // Property lists hold no null: a null value removes its key.
    for (const auto& [key, value] : values.items()) {
        if (value.is_null())
            merged.erase(key);
        else
            merged[key] = value;
    }
    writeObject(folder / (domain + ".plist"), merged);
}

fs::path DeviceSetStore::runtimeLockPath(const UUID& udid) const
{
    return deviceFolder(udid) / "data" / "var" / "run" / "runtime.lock";
}

fs::path DeviceSetStore::runtimePidPath(const UUID& udid) const
{
    return deviceFolder(udid) / "data" / "var" / "run" / "runtime.pid";
}

fs::path DeviceSetStore::transitionPath(const UUID& udid) const
{
    return deviceFolder(udid) / "data" / "var" / "run" / std::string(transitionFile);
}

// The lock answers this rather than the pid file, because the kernel drops it however the process
// ends, while a pid file can stay behind.
bool DeviceSetStore::isRuntimeAlive(const UUID& udid) const
{
    return isLockedElsewhere(runtimeLockPath(udid));
}

std::optional<pid_t> DeviceSetStore::runtimePid(const UUID& udid) const
{
    std::ifstream in(runtimePidPath(udid));
    long pid = 0;
    // Zero and negative numbers address process groups in kill(), and 1 is init, so none of them
    // can name a runtime. A number returned here does not show that the process still runs;
    // isRuntimeAlive does.
    if (!(in >> pid) || pid <= 1)
        return std::nullopt;
    return static_cast<pid_t>(pid);
}

std::int64_t DeviceSetStore::effectiveState(const DeviceRecord& record) const
{
    // A stored 3 (booted) whose runtime lock is free gives 1 (shutdown). Booting is passed through
    // as it stands, without asking for a live runtime.
    if ((record.state == booted || record.state == shuttingDown) && !isRuntimeAlive(record.udid))
        return shutdown;
    return record.state;
}

} // namespace vorlix::standin
