#pragma once

#include "Base/Async/Task.h"
#include "Simulator/Runtimes/RuntimeRecords.h"
#include "Simulator/Runtimes/SimulatorRuntimeTypes.h"

#include <QUrl>

#include <chrono>
#include <cstddef>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

namespace vorlix {

// Which simulator build goes with an SDK build.
struct SDKToSimulatorMapping {
    std::string sdkBuildUpdate;
    std::string simulatorBuildUpdate;
    std::string sdkIdentifier;

    bool operator==(const SDKToSimulatorMapping&) const = default;
    static constexpr auto codingFields()
    {
        using M = SDKToSimulatorMapping;
        return std::tuple { jsonField("sdkBuildUpdate", &M::sdkBuildUpdate), jsonField("simulatorBuildUpdate", &M::simulatorBuildUpdate),
            jsonField("sdkIdentifier", &M::sdkIdentifier) };
    }
};

struct DownloadableRuntimesIndex {
    std::vector<DownloadableRuntime> downloadables;
    std::optional<std::vector<SDKToSimulatorMapping>> sdkToSimulatorMappings;

    static constexpr auto codingFields()
    {
        using I = DownloadableRuntimesIndex;
        return std::tuple { jsonField("downloadables", &I::downloadables),
            jsonField("sdkToSimulatorMappings", &I::sdkToSimulatorMappings) };
    }
};

// The downloadable runtimes this machine and the active Xcode can use, and the simulator builds
// the active SDKs pair with. Runs on the main thread.
namespace RuntimeIndex {

inline constexpr std::size_t maximumIndexSize = std::size_t(8) * 1024 * 1024;
inline constexpr auto fetchTimeout = std::chrono::seconds(60);

// The setting VORLIX_RUNTIME_INDEX_URL when set, else the index on Apple's download host.
QUrl indexURL();

// The index over https, a file: address inside the system tree, or plain http to this machine
// only; at most 8 MiB; within 60 seconds of the current clock. Only the usable downloadables are
// kept, in index order.
Task<DownloadableRuntimesIndex> fetchDownloadableRuntimesIndex(std::stop_token stop = {});

bool isSupportedOnThisMac(const DownloadableRuntime& runtime, bool xcode26OrLater);
// From the kernel's machine name; tests set what it reads.
bool hostIsAppleSilicon();
void setMachineNameOverride(std::optional<std::string> machine);

std::string_view sdkName(RequiredRuntimePlatform platform);
DownloadableRuntime::Platform downloadablePlatform(RequiredRuntimePlatform platform);
InstalledRuntime::Platform installedPlatform(RequiredRuntimePlatform platform);

// Nothing when the SDK's build cannot be read.
Task<std::optional<std::set<std::string>>> sdkCompatibleSimulatorBuilds(
    RequiredRuntimePlatform platform, std::optional<std::vector<SDKToSimulatorMapping>> mappings, std::stop_token stop = {});
Task<std::optional<std::set<std::string>>> offerableSimulatorBuilds(RequiredRuntimePlatform platform,
    std::vector<DownloadableRuntime> downloadables, std::optional<std::vector<SDKToSimulatorMapping>> mappings, std::stop_token stop = {});
// Nothing when the index cannot be fetched.
Task<std::optional<std::set<std::string>>> compatibleSimulatorBuilds(RequiredRuntimePlatform platform, std::stop_token stop = {});

// Newest version first, then newest build, then by name.
bool downloadableRuntimeOrder(const DownloadableRuntime& lhs, const DownloadableRuntime& rhs);

struct Offer {
    std::vector<DownloadableRuntime> offered;
    std::optional<DownloadableRuntime> selected;
};
Task<Offer> chooseOffer(RequiredRuntimePlatform platform, std::vector<DownloadableRuntime> downloadables,
    std::optional<std::vector<SDKToSimulatorMapping>> mappings, std::vector<InstalledRuntime> installed, std::stop_token stop = {});

bool isInstalled(const DownloadableRuntime& runtime, const std::vector<InstalledRuntime>& installed);

} // namespace RuntimeIndex

} // namespace vorlix
