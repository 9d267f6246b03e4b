#pragma once

#include "Base/Core/UUID.h"
#include "Base/Files/UniqueFd.h"
#include "Base/JSON/JSONCodec.h"

#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace vorlix::standin {

// A device set on disk (the object only names it: every operation reads or changes the files), shared by the in-process framework, the simulator tool and the
// simulated-device processes: "device_set.plist" (the pairs), one folder per device named by
// its UDID alone with "device.plist" and "data/". Every change holds an exclusive lock on the
// set's ".lock" and replaces files atomically, so two processes never see half a record.
//
// A boot or a shutdown under way is no change of the record: its state (booting, shutting down)
// is a Transition, a file in the device's run folder that its maker keeps locked. Readers take
// it for the device's state only while that lock is held, so a maker that dies mid-way (or a
// machine that goes down) leaves the device in the state its record last settled in. The
// record itself is only ever replaced flushed to disk, and only with a settled state.
class DeviceSetStore {
public:
    // The framework's state numbers.
    enum State : std::int64_t { creating = 0, shutdown = 1, booting = 2, booted = 3, shuttingDown = 4 };

    struct DeviceRecord {
        UUID udid;
        std::string name {};
        std::string deviceType {};
        std::string runtime {};
        std::int64_t state = shutdown;
        // What the last boot asked for: "persist" and the environment of launched programs.
        JSON bootOptions = JSON::object();
        bool operator==(const DeviceRecord&) const = default;
    };

    struct PairRecord {
        UUID uuid;
        UUID gizmo;
        UUID companion;
        bool active = false;
        // The two devices' processes have greeted each other since they booted.
        bool connected = false;
        bool operator==(const PairRecord&) const = default;
    };

    // Held while a change is made; released when it goes.
    class Lock {
    public:
        explicit Lock(const std::filesystem::path& set);

    private:
        UniqueFd m_fd;
    };

    // A boot or a shutdown under way, for as long as the object lives (see above). Ended by
    // finishTransition; one that goes without it leaves the record as it was.
    class Transition {
    public:
        Transition(Transition&&) noexcept = default;
        Transition& operator=(Transition&&) = delete;
        ~Transition();

    private:
        friend class DeviceSetStore;
        Transition(std::filesystem::path set, UUID udid, UniqueFd file);
        void end();

        std::filesystem::path m_set;
        UUID m_udid;
        UniqueFd m_file;
    };

    explicit DeviceSetStore(std::filesystem::path set);
    const std::filesystem::path& path() const { return m_set; }

    // The folders whose device.plist reads and names the folder's own UDID, in UDID order; the
    // state of each is that of its transition while one is under way.
    std::vector<DeviceRecord> devices() const;
    std::optional<DeviceRecord> device(const UUID& udid) const;
    std::filesystem::path deviceFolder(const UUID& udid) const;

    DeviceRecord createDevice(const std::string& name, const std::string& deviceType, const std::string& runtime) const;
    // False when there was no such device. Its pairs go with it.
    bool deleteDevice(const UUID& udid) const;
    // Rewrites the record under the lock, unless `change` left it as it was; false when the
    // device is gone. `change` sees the record as written, without a transition's state.
    bool update(const UUID& udid, const std::function<void(DeviceRecord&)>& change) const;

    // Under the lock: when `allow` accepts the device as it reads now (a transition's state
    // included), starts a transition to `state`. Nothing when the device is gone or refused.
    std::optional<Transition> beginTransition(const UUID& udid, std::int64_t state,
        const std::function<bool(const DeviceRecord&)>& allow) const;
    // Under the lock: writes the record as `change` leaves it (as update does), then ends the
    // transition. False when the device is gone.
    bool finishTransition(Transition transition, const std::function<void(DeviceRecord&)>& change) const;

    std::vector<PairRecord> pairs() const;
    PairRecord createPair(const UUID& gizmo, const UUID& companion) const;
    bool deletePair(const UUID& uuid) const;
    // Makes this pair the active one of its watch; false when it is gone.
    bool activatePair(const UUID& uuid) const;
    // Marks the pair connected (its devices greeted each other) or not; writes only a change.
    void setPairConnected(const UUID& uuid, bool connected) const;
    // Every pair of the device is no longer connected: one of its ends went down or came up.
    void disconnectPairs(const UUID& device) const;

    // A preference domain of the device ("data/Library/Preferences/<domain>.plist"); empty when
    // it has none yet. Setting merges into it; a null value removes its key.
    JSON preferences(const UUID& udid, const std::string& domain) const;
    void setPreferences(const UUID& udid, const std::string& domain, const JSON& values) const;

    // The simulated-device process of a device: it holds an exclusive lock on its lock file
    // for as long as it lives, and writes its pid beside it.
    std::filesystem::path runtimeLockPath(const UUID& udid) const;
    std::filesystem::path runtimePidPath(const UUID& udid) const;
    std::filesystem::path transitionPath(const UUID& udid) const;
    bool isRuntimeAlive(const UUID& udid) const;
    std::optional<pid_t> runtimePid(const UUID& udid) const;
    // The state as it is: a booted or shutting-down record whose process has died is shut down.
    std::int64_t effectiveState(const DeviceRecord& record) const;

private:
    std::optional<DeviceRecord> storedDevice(const UUID& udid) const;
    DeviceRecord withTransition(DeviceRecord record) const;
    // Under the lock: update's change of the record.
    bool rewrite(const UUID& udid, const std::function<void(DeviceRecord&)>& change) const;
    void writeRecord(const DeviceRecord& record) const;
    void writePairs(const std::vector<PairRecord>& pairs) const;

    std::filesystem::path m_set;
};

} // namespace vorlix::standin
