/*
 * Fetches the index of downloadable simulator runtimes, narrows it to what this host and Xcode can
 * use, and decides which build to offer for a platform. The offer starts from the active SDK's
 * build, follows the index's mappings to the matching simulator builds, keeps those with a
 * non-beta download, and takes the numerically highest. An unreadable SDK build travels through
 * these steps as nullopt, distinct from an empty set, until chooseOffer turns both into an empty
 * offer. The one piece of mutable shared state is the machine name override, which changes the
 * architecture filter.
 */
#include "Simulator/Runtimes/RuntimeIndex.h"

#include "Base/Async/LoggingFailure.h"
#include "Base/Async/Race.h"
#include "Base/Files/SystemPaths.h"
#include "Base/Text/Text.h"
#include "Foundation/PropertyList/PropertyList.h"
#include "Foundation/PropertyList/PropertyListFile.h"
#include "Net/HTTP/LoopbackHost.h"
#include "Net/HTTP/URLSessionHTTPClient.h"
#include "Simulator/Models/DeveloperDirectory.h"

#include <algorithm>
#include <cstdlib>
#include <sys/utsname.h>

namespace vorlix::RuntimeIndex {

namespace {

namespace fs = std::filesystem;

// Returns a reference to one process-wide slot, so the setter and hostIsAppleSilicon work on the
// same value. Nothing here locks it. An empty slot means the kernel is asked.
std::optional<std::string>& machineOverride()
{
    static std::optional<std::string> machine;
    return machine;
}

class RuntimeIndexAddressError : public Error {
public:
    explicit RuntimeIndexAddressError(std::string address) : m_address(std::move(address)) { }
    std::string description() const override
    {
        return "The simulator runtime index at " + m_address + " is not on an https address or inside the system folder.";
    }

private:
    std::string m_address;
};

// Both paths are made canonical first, so symbolic links and ".." segments are resolved before the
// containment test. With a root of /a/root, the address /a/root/../x becomes /a/x, whose relative
// path is "../x", and it is refused.
Data readLocalIndex(const QUrl& url)
{
    std::error_code error;
    const fs::path root = fs::weakly_canonical(SystemPaths::root(), error);
    const fs::path file = fs::weakly_canonical(fs::path(url.toLocalFile().toStdString()), error);
    const auto relative = file.lexically_relative(root);
    if (error || relative.empty() || relative.native().starts_with(".."))
        throw RuntimeIndexAddressError(url.toString().toStdString());
    // Reads the canonical path that was just tested, not the address as given. The size in the
    // message below is plain text, so it has to change together with maximumIndexSize.
    auto bytes = readBoundedFile(file, maximumIndexSize);
    if (!bytes)
        throw GenericError("The simulator runtime index " + file.string() + " cannot be read or is larger than 8 MiB.");
    return std::move(*bytes);
}

// The address and stop token are taken by value because the coroutine still needs them after it
// suspends. A file address is answered at once, with no client and no timeout.
Task<Data> fetchIndexBody(QUrl url, std::stop_token stop)
{
    if (url.isLocalFile())
        co_return readLocalIndex(url);
    const QString scheme = url.scheme().toLower();
    if (scheme != "https" && !(scheme == "http" && isLoopbackHost(url.host())))
        throw RuntimeIndexAddressError(url.toString().toStdString());
    URLSessionHTTPClient::Limits limits;
    limits.maximumBodySize = maximumIndexSize;
    // The lambda below holds its own reference to the client, which keeps it alive for as long as
    // the pending send needs it.
    auto client = std::make_shared<URLSessionHTTPClient>(limits);
    HTTPRequest request;
    request.method = "GET";
    request.url = url;
    // The deadline is the clock's, so a stalled host gives up after 60 seconds of it.
    auto sending = [client, request](std::stop_token inner) { return client->send(request, std::move(inner)); };
    auto bounded = withTimeout(fetchTimeout, std::move(sending), stop, Clock::current());
    HTTPResponse response = co_await std::move(bounded);
    co_return std::move(response.body);
}

// Matches the letters anywhere in the name and in any case, so "iOS 26.1 Beta 2" counts.
bool isBeta(const DownloadableRuntime& runtime)
{
    return lowercased(runtime.name).find("beta") != std::string::npos;
}

} // namespace

QUrl indexURL()
{
    // A variable that is set but empty counts as unset. The environment is read again on each
    // call, while the default address is built once.
    if (const char* setting = std::getenv("VORLIX_RUNTIME_INDEX_URL"); setting && *setting)
        return QUrl(QString::fromUtf8(setting));
    static const QUrl apple("https://devimages-cdn.apple.com/downloads/xcode/simulators/index2.dvtdownloadableindex");
    return apple;
}

Task<DownloadableRuntimesIndex> fetchDownloadableRuntimesIndex(std::stop_token stop)
{
    const auto xcode = co_await DeveloperDirectory::xcodeVersion(false, stop);
    // An unknown Xcode version counts as older than 26, which turns the architecture filter off.
    const bool xcode26OrLater = xcode && *xcode >= SemanticVersion { .major = 26 };
    const Data body = co_await fetchIndexBody(indexURL(), stop);
    // The property list is converted to JSON so that the codingFields of the index types can
    // decode it. A failure here or in the fetch is thrown to the caller, and the mappings are
    // passed on unfiltered.
    DownloadableRuntimesIndex index = JSONDecoder().decodeFromJSON<DownloadableRuntimesIndex>(propertyListToJSON(body));
    std::erase_if(index.downloadables, [&](const DownloadableRuntime& runtime) { return !isSupportedOnThisMac(runtime, xcode26OrLater); });
    co_return index;
}

bool isSupportedOnThisMac(const DownloadableRuntime& runtime, bool xcode26OrLater)
{
    if (runtime.contentType != DownloadableRuntime::ContentType::cryptexDiskImage)
        return false;
    if (!xcode26OrLater)
        return true;
    // Compares two yes/no answers: Apple silicon keeps the entries that list arm64, other hosts
    // those that do not. An entry without an architecture list reads as lacking arm64, so it is
    // dropped on Apple silicon and kept elsewhere.
    return runtime.hasArchitecture(SimulatorArchitecture::arm64) == hostIsAppleSilicon();
}

// Nothing is cached, so a changed override takes effect on the next call. If uname fails, the host
// is treated as not Apple silicon.
bool hostIsAppleSilicon()
{
    std::string machine;
    if (machineOverride()) {
        machine = *machineOverride();
    } else {
        struct utsname name { };
        if (::uname(&name) != 0)
            return false;
        machine = name.machine;
    }
    return machine == "arm64" || machine == "aarch64";
}

// Passing nullopt goes back to the kernel's name. An empty string still counts as an override and
// gives false.
void setMachineNameOverride(std::optional<std::string> machine)
{
    machineOverride() = std::move(machine);
}

// Also used as search text against lowercased identifiers in sdkCompatibleSimulatorBuilds, so the
// names must stay lower case. Here and in the next two functions, whatever is not iOS is taken as
// watchOS, so a new platform has to be added to all three.
std::string_view sdkName(RequiredRuntimePlatform platform)
{
    return platform == RequiredRuntimePlatform::iOS ? "iphoneos" : "watchos";
}

DownloadableRuntime::Platform downloadablePlatform(RequiredRuntimePlatform platform)
{
    return platform == RequiredRuntimePlatform::iOS ? DownloadableRuntime::Platform::iOS : DownloadableRuntime::Platform::watchOS;
}

InstalledRuntime::Platform installedPlatform(RequiredRuntimePlatform platform)
{
    return platform == RequiredRuntimePlatform::iOS ? InstalledRuntime::Platform::iOS : InstalledRuntime::Platform::watchOS;
}

Task<std::optional<std::set<std::string>>> sdkCompatibleSimulatorBuilds(
    RequiredRuntimePlatform platform, std::optional<std::vector<SDKToSimulatorMapping>> mappings, std::stop_token stop)
{
    const std::string sdk(sdkName(platform));
    const auto sdkBuild = co_await DeveloperDirectory::sdkBuildVersion(sdk, false, stop);
    if (!sdkBuild)
        co_return std::nullopt;
    std::set<std::string> builds;
    // The identifier only has to contain the SDK name, but the build must match exactly. Absent
    // mappings give an empty set, not nullopt. Several mappings may share an SDK build, and each
    // adds its simulator build.
    for (const SDKToSimulatorMapping& mapping : mappings.value_or(std::vector<SDKToSimulatorMapping> {}))
        if (lowercased(mapping.sdkIdentifier).find(sdk) != std::string::npos && mapping.sdkBuildUpdate == *sdkBuild)
            builds.insert(mapping.simulatorBuildUpdate);
    co_return builds;
}

Task<std::optional<std::set<std::string>>> offerableSimulatorBuilds(RequiredRuntimePlatform platform,
    std::vector<DownloadableRuntime> downloadables, std::optional<std::vector<SDKToSimulatorMapping>> mappings, std::stop_token stop)
{
    auto compatible = co_await sdkCompatibleSimulatorBuilds(platform, std::move(mappings), stop);
    if (!compatible)
        co_return std::nullopt;
    // A build stays if at least one non-beta download of this platform carries it.
    std::set<std::string> offerable;
    for (const DownloadableRuntime& runtime : downloadables)
        if (runtime.platform == downloadablePlatform(platform) && !isBeta(runtime)
            && compatible->contains(runtime.simulatorVersion.buildUpdate))
            offerable.insert(runtime.simulatorVersion.buildUpdate);
    co_return offerable;
}

// Works from the mappings alone, so the result may hold builds that have no download or only a
// beta one.
Task<std::optional<std::set<std::string>>> compatibleSimulatorBuilds(RequiredRuntimePlatform platform, std::stop_token stop)
{
    auto index = co_await ignoringFailure(fetchDownloadableRuntimesIndex(stop));
    if (!index)
        co_return std::nullopt;
    co_return co_await sdkCompatibleSimulatorBuilds(platform, std::move(index->sdkToSimulatorMappings), stop);
}

// A positive comparison puts lhs first, which gives descending order: "18.10" comes before "18.2".
// Names only break ties and ascend.
bool downloadableRuntimeOrder(const DownloadableRuntime& lhs, const DownloadableRuntime& rhs)
{
    if (const auto order = numericCompare(lhs.simulatorVersion.version, rhs.simulatorVersion.version); order != 0)
        return order > 0;
    if (const auto order = numericCompare(lhs.simulatorVersion.buildUpdate, rhs.simulatorVersion.buildUpdate); order != 0)
        return order > 0;
    return lhs.name < rhs.name;
}

bool isInstalled(const DownloadableRuntime& runtime, const std::vector<InstalledRuntime>& installed)
{
    return std::ranges::any_of(installed, [&](const InstalledRuntime& entry) {
        // Platform and build decide the match; version and name play no part. The qualified call
        // picks the overload for installed platforms, not this namespace's one for required
        // platforms.
        return vorlix::downloadablePlatform(entry.platformIdentifier) == runtime.platform
            && entry.build == runtime.simulatorVersion.buildUpdate;
    });
}

Task<Offer> chooseOffer(RequiredRuntimePlatform platform, std::vector<DownloadableRuntime> downloadables,
    std::optional<std::vector<SDKToSimulatorMapping>> mappings, std::vector<InstalledRuntime> installed, std::stop_token stop)
{
    // The candidates are copied out before downloadables is moved into offerableSimulatorBuilds
    // below; after that move the list can no longer be relied on.
    std::vector<DownloadableRuntime> candidates;
    for (const DownloadableRuntime& runtime : downloadables)
        if (runtime.platform == downloadablePlatform(platform) && !isBeta(runtime))
            candidates.push_back(runtime);
    std::stable_sort(candidates.begin(), candidates.end(), downloadableRuntimeOrder);
    const auto builds = co_await offerableSimulatorBuilds(platform, std::move(downloadables), std::move(mappings), stop);
    if (!builds || builds->empty())
        co_return Offer {};
    // Points into the set, which stays unchanged while the pointer is used. The set's own order is
    // by bytes and would put "22A400" after "22A3351", but numerically 3351 beats 400, so each
    // build is compared.
    const std::string* best = nullptr;
    for (const std::string& build : *builds)
        if (!best || numericCompare(build, *best) > 0)
            best = &build;
    Offer offer;
    for (DownloadableRuntime& runtime : candidates)
        if (runtime.simulatorVersion.buildUpdate == *best)
            offer.offered.push_back(std::move(runtime));
    // All offered entries share one platform and build, so isInstalled answers the same for each.
    // The selection is therefore the first entry, or nothing when that build is already installed.
    for (const DownloadableRuntime& runtime : offer.offered)
        if (!isInstalled(runtime, installed)) {
            offer.selected = runtime;
            break;
        }
    co_return offer;
}

} // namespace vorlix::RuntimeIndex
