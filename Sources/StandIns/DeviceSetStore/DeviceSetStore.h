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
        bool operator==(const PairRecord&) const = default;
    };

    // Held while a change is made; released when it goes.
    class Lock {
    public:
        explicit Lock(const std::filesystem::path& set);

    private:
        UniqueFd m_fd;
    };

    explicit DeviceSetStore(std::filesystem::path set);
    const std::filesystem::path& path() const { return m_set; }

    // The folders whose device.plist reads and names the folder's own UDID, in UDID order.
    std::vector<DeviceRecord> devices() const;
    std::optional<DeviceRecord> device(const UUID& udid) const;
    std::filesystem::path deviceFolder(const UUID& udid) const;

    DeviceRecord createDevice(const std::string& name, const std::string& deviceType, const std::string& runtime) const;
    // False when there was no such device. Its pairs go with it.
    bool deleteDevice(const UUID& udid) const;
    // Rewrites the record under the lock; false when the device is gone.
    bool update(const UUID& udid, const std::function<void(DeviceRecord&)>& change) const;

    std::vector<PairRecord> pairs() const;
    PairRecord createPair(const UUID& gizmo, const UUID& companion) const;
    bool deletePair(const UUID& uuid) const;
    // Makes this pair the active one of its watch; false when it is gone.
    bool activatePair(const UUID& uuid) const;

    // A preference domain of the device ("data/Library/Preferences/<domain>.plist"); empty when
    // it has none yet. Setting merges into it; a null value removes its key.
    JSON preferences(const UUID& udid, const std::string& domain) const;
    void setPreferences(const UUID& udid, const std::string& domain, const JSON& values) const;

    // The simulated-device process of a device: it holds an exclusive lock on its lock file
    // for as long as it lives, and writes its pid beside it.
    std::filesystem::path runtimeLockPath(const UUID& udid) const;
    std::filesystem::path runtimePidPath(const UUID& udid) const;
    bool isRuntimeAlive(const UUID& udid) const;
    std::optional<pid_t> runtimePid(const UUID& udid) const;
    // The state as it is: a booted or shutting-down record whose process has died is shut down.
    std::int64_t effectiveState(const DeviceRecord& record) const;

private:
    void writeRecord(const DeviceRecord& record) const;
    void writePairs(const std::vector<PairRecord>& pairs) const;

    std::filesystem::path m_set;
};

} // namespace vorlix::standin
