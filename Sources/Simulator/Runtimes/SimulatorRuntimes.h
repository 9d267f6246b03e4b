#pragma once

#include "Base/Async/AsyncStream.h"
#include "Base/Async/TaskHandle.h"
#include "Base/Observation/Observable.h"
#include "Simulator/Runtimes/RuntimeIndex.h"

#include <QObject>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string_view>
#include <vector>

namespace vorlix {

// The application's one model of simulator runtimes: per required platform what can be
// downloaded, what would be, and the status of loading or downloading it; for the machine, the
// installed runtimes. Lives on the main thread; `changes` tells observers to redraw. Nothing
// is loaded until a caller asks.
class SimulatorRuntimes : public QObject {
public:
    struct PlatformState {
        DownloadStatus downloadStatus = DownloadStatus::loading();
        std::vector<DownloadableRuntime> availableDownloadables;
        std::optional<DownloadableRuntime> selectedDownloadable;
        std::shared_ptr<TaskHandle> downloadTask;
    };

    // What clears the embedded pool's idle devices after a download (its unborrowed devices).
    using IdleDeviceRemoval = std::function<Task<>(std::stop_token)>;

    SimulatorRuntimes();
    ~SimulatorRuntimes() override;

    static constexpr std::string_view simulatorSetupRefreshNotification = "SimulatorSetupRefresh";

    DownloadStatus downloadStatus(RequiredRuntimePlatform platform) const;
    std::optional<DownloadableRuntime> selectedDownloadable(RequiredRuntimePlatform platform) const;
    std::vector<DownloadableRuntime> availableDownloadables(RequiredRuntimePlatform platform) const;
    const std::vector<InstalledRuntime>& installedRuntimes() const { return m_installedRuntimes; }
    bool hasDownloadTask(RequiredRuntimePlatform platform) const;
    // Bumped by every change of the platforms' states or the installed runtimes.
    Observable<std::uint64_t>& changes() { return m_changes; }
    // Told each time "SimulatorSetupRefresh" is posted (after a completed download).
    ObservableSubscription observeSetupRefresh(std::function<void()> observer);

    Task<> loadIfNeeded(RequiredRuntimePlatform platform, std::stop_token stop = {});
    Task<> refresh(RequiredRuntimePlatform platform, std::stop_token stop = {});
    // Sorted by identifier text; throws the bridge's SimulatorHostError.
    static Task<std::vector<InstalledRuntime>> fetchInstalledRuntimes(std::stop_token stop = {});
    Task<> reloadInstalledRuntimes(std::stop_token stop = {});
    static Task<std::optional<std::set<std::string>>> compatibleSimulatorBuilds(
        RequiredRuntimePlatform platform, std::stop_token stop = {});

    // Deletable installed runtimes of the platform whose build is not the runtime's: what the
    // clean-up before a download removes, and what the setup step counts the size of.
    std::vector<InstalledRuntime> previousVersions(RequiredRuntimePlatform platform, const DownloadableRuntime& selected) const;

    void startDownload(RequiredRuntimePlatform platform, bool deletePreviousVersions);
    void cancelDownload(RequiredRuntimePlatform platform);
    // The stages of one xcodebuild download; throws unsupportedRuntimeFormat for a runtime that
    // is not a cryptex disk image.
    static AsyncStream<DownloadStage> downloadStream(const DownloadableRuntime& runtime);
    // The platform name and build xcodebuild is given come from the runtime record alone.
    static Task<std::vector<std::string>> downloadArguments(DownloadableRuntime runtime, std::stop_token stop = {});
    static Task<> deleteRuntime(InstalledRuntime runtime, std::stop_token stop = {});

    void setIdleDeviceRemoval(IdleDeviceRemoval removal) { m_idleDeviceRemoval = std::move(removal); }

private:
    static Task<> performDownload(SimulatorRuntimes* self, std::uint64_t task, bool deletePreviousVersions,
        RequiredRuntimePlatform platform, DownloadableRuntime selected, std::stop_token stop);
    Task<> finishDownload(RequiredRuntimePlatform platform, std::stop_token stop);
    // Read, change and write back one platform's entry.
    void update(RequiredRuntimePlatform platform, const std::function<void(PlatformState&)>& change);
    void changed();

    std::map<RequiredRuntimePlatform, PlatformState> m_platformStates;
    std::vector<InstalledRuntime> m_installedRuntimes;
    Observable<std::uint64_t> m_changes;
    Observable<std::uint64_t> m_setupRefreshes;
    std::map<RequiredRuntimePlatform, std::uint64_t> m_downloadTaskIDs;
    std::uint64_t m_nextTaskID = 1;
    IdleDeviceRemoval m_idleDeviceRemoval;
};

} // namespace vorlix
