/*
 * Finds the simulator device that serves a request, either one already in a device set or a new
 * one made from the newest runtime that has a fitting device type. Devices and device types are
 * both reduced to DeviceModelCandidate values, compared in that form, and the winner is then
 * mapped back to the object it came from. Reuse and creation both go through deviceTypeAndRuntime,
 * so the reused device is preferably of the model and runtime that creation would have picked.
 * Every function that walks a set or a context first asserts that it runs on CoreSimulatorActor,
 * and nothing is kept between calls.
 */
#include "Simulator/PrivateSimulatorBridge/DeviceProvisioner.h"

#include "Simulator/PrivateSimulatorBridge/CoreSimulatorActor.h"

#include <QString>

#include <algorithm>
#include <map>

namespace vorlix::DeviceProvisioner {

namespace {

namespace fs = std::filesystem;
using Cause = SimulatorHostError::Case;

bool isUsable(const CoreDevice& device, const std::optional<fs::path>& setURL)
{
    // Unknown availability counts as unavailable. Without a set URL the check on disk is skipped,
    // so availability alone decides.
    return device.isAvailable().value_or(false) && (!setURL || device.isPresentOnDisk(*setURL));
}

// A device without a type still gives a candidate, with an unknown family and no model identifier.
// deviceModels drops such devices itself; reusableDevice keeps them when the request takes any
// family.
DeviceModelCandidate candidateOf(const CoreDevice& device)
{
    const auto type = device.deviceType();
    const auto runtime = device.runtime();
    return DeviceModelCandidate {
        .name = device.name(),
        .family = type ? familyFromModelName(type->name.value_or("")) : Device::Family::unknown,
        .modelIdentifier = type ? std::optional(type->id) : std::nullopt,
        .runtimeIdentifier = runtime ? std::optional(runtime->id) : std::nullopt,
        .runtimeVersion = runtime ? runtime->version : std::nullopt,
        .isBooted = device.isBooted(),
    };
}

// The runtime fields are empty and isBooted is false for every type, so they cannot tip a
// comparison between two types.
DeviceModelCandidate candidateOf(const CoreDeviceType& type)
{
    std::string name = type.name().value_or("");
    const Device::Family family = familyFromModelName(name);
    return DeviceModelCandidate { .name = std::move(name), .family = family, .modelIdentifier = type.identifier(),
        .runtimeIdentifier = {}, .runtimeVersion = {}, .isBooted = false };
}

// A missing version passes only the `any` wish. Version 17.2 passes a minimum of 17.0 but not an
// exact 17.0.
bool passesRuntimeWish(const std::optional<SemanticVersion>& version, const DeviceRequest::RuntimePreference& wish)
{
    switch (wish.kind) {
    case DeviceRequest::RuntimePreference::Kind::exact:
        return version && *version == wish.version;
    case DeviceRequest::RuntimePreference::Kind::minimum:
        return version && *version >= wish.version;
    case DeviceRequest::RuntimePreference::Kind::any:
        return true;
    }
    return false;
}

bool passesName(const std::string& deviceName, const std::optional<DeviceRequest::NameMatch>& wish)
{
    if (!wish)
        return true;
    if (wish->kind == DeviceRequest::NameMatch::Kind::exact)
        return deviceName == wish->text;
    // Unlike the exact match, this is a substring search that ignores case: "pro" finds "iPhone 15
    // Pro". An empty text matches every name.
    return QString::fromStdString(deviceName).contains(QString::fromStdString(wish->text), Qt::CaseInsensitive);
}

bool isSimulatorPlatform(const std::optional<std::string>& platform)
{
    return platform && (platform->find("iphonesimulator") != std::string::npos || platform->find("watchsimulator") != std::string::npos);
}

} // namespace

std::vector<DeviceModel> deviceModels(const CoreDeviceSet& set, const std::set<Device::Family>& families, const std::optional<fs::path>& setURL)
{
    CoreSimulatorActor::shared().assertIsCurrent();
    // The map holds the device that stands for each candidate, the vector the candidates in the
    // order first met. A candidate enters the vector only when its key is new, so the two hold the
    // same candidates.
    std::unordered_map<DeviceModelCandidate, DeviceModel> models;
    std::vector<DeviceModelCandidate> candidates;
    for (const CoreDevice& device : set.devices()) {
        if (!isUsable(device, setURL))
            continue;
        const auto type = device.deviceType();
        if (!type || type->id.empty())
            continue;
        DeviceModelCandidate candidate = candidateOf(device);
        if (!families.contains(candidate.family))
            continue;
        // The name is copied, not moved, because the candidate is still needed whole as the map's
        // key.
        DeviceModel model { .id = device.id(), .name = candidate.name, .family = candidate.family };
        // A later device with the same candidate stands for the model instead.
        if (const auto [it, inserted] = models.insert_or_assign(candidate, std::move(model)); inserted)
            candidates.push_back(std::move(candidate));
    }
    std::vector<DeviceModel> answer;
    // at() relies on rankedUnique answering only candidates it was given; one that is not in the
    // map would throw.
    for (const DeviceModelCandidate& candidate : DeviceModelCandidate::rankedUnique(candidates))
        answer.push_back(models.at(candidate));
    return answer;
}

std::optional<DeviceModelCandidate> preferredCandidate(std::span<const DeviceModelCandidate> candidates,
    const std::optional<std::string>& runtimeIdentifier, const std::optional<std::string>& modelIdentifier)
{
    std::vector<DeviceModelCandidate> narrowed;
    // Narrowing needs both identifiers and a candidate matching both; otherwise the whole list is
    // the pool.
    if (runtimeIdentifier && modelIdentifier)
        for (const DeviceModelCandidate& candidate : candidates)
            if (candidate.runtimeIdentifier == runtimeIdentifier && candidate.modelIdentifier == modelIdentifier)
                narrowed.push_back(candidate);
    // The pool may view `narrowed`, and `best` points into the pool, so the result is returned as
    // a copy.
    const std::span<const DeviceModelCandidate> pool = narrowed.empty() ? candidates : std::span<const DeviceModelCandidate>(narrowed);
    if (pool.empty())
        return std::nullopt;
    const DeviceModelCandidate* best = &pool.front();
    for (const DeviceModelCandidate& candidate : pool.subspan(1)) {
        // Being booted outranks the candidates' own order: a booted device beats a shut down one
        // that sorts lower. Full ties keep the earlier candidate.
        if ((candidate.isBooted && !best->isBooted) || (candidate.isBooted == best->isBooted && candidate < *best))
            best = &candidate;
    }
    return *best;
}

std::optional<CoreDevice> reusableDevice(const CoreDeviceSet& set, const CoreServiceContext& context, const DeviceRequest& request,
    const std::set<Device::ID>& excluding, const std::optional<fs::path>& setURL)
{
    CoreSimulatorActor::shared().assertIsCurrent();
    // Parallel lists: kept[i] is the device behind candidates[i]. Both must grow together, as the
    // choice is turned back into a device by index.
    std::vector<CoreDevice> kept;
    std::vector<DeviceModelCandidate> candidates;
    for (const CoreDevice& device : set.devices()) {
        if (excluding.contains(device.id()) || !isUsable(device, setURL))
            continue;
        DeviceModelCandidate candidate = candidateOf(device);
        if (!passesName(candidate.name, request.name))
            continue;
        if (request.deviceFamily != Device::Family::any && candidate.family != request.deviceFamily)
            continue;
        if (!passesRuntimeWish(candidate.runtimeVersion, request.runtime))
            continue;
        kept.push_back(device);
        candidates.push_back(std::move(candidate));
    }
    if (kept.empty())
        return std::nullopt;

    // What a new device would get is the preference; when none can be made, any device will do.
    std::optional<std::string> runtimeIdentifier;
    std::optional<std::string> modelIdentifier;
    try {
        const TypeAndRuntime choice = deviceTypeAndRuntime(request, context);
        runtimeIdentifier = choice.runtime.identifier();
        modelIdentifier = choice.deviceType.identifier();
    } catch (const SimulatorHostError&) {
    }
    // When several kept devices have equal candidates, the loop below answers the first in the
    // set's order.
    const auto chosen = preferredCandidate(candidates, runtimeIdentifier, modelIdentifier);
    for (std::size_t i = 0; i < kept.size(); ++i)
        if (candidates[i] == chosen)
            return kept[i];
    return std::nullopt;
}

std::optional<CoreDeviceType> deviceType(const CoreDeviceRuntime& runtime, std::span<const CoreDeviceType> types)
{
    // A runtime that cannot say whether it supports a type is taken to support it. The pointers
    // refer into `types`.
    std::vector<const CoreDeviceType*> supported;
    for (const CoreDeviceType& type : types)
        if (runtime.supports(type).value_or(true))
            supported.push_back(&type);
    if (supported.empty())
        return std::nullopt;
    std::optional<DeviceModelCandidate> lowest;
    for (const CoreDeviceType* type : supported) {
        DeviceModelCandidate candidate = candidateOf(*type);
        if (!lowest || candidate < *lowest)
            lowest = std::move(candidate);
    }
    for (const CoreDeviceType* type : supported)
        if (type->identifier() == lowest->modelIdentifier)
            return *type;
    return std::nullopt;
}

TypeAndRuntime deviceTypeAndRuntime(const DeviceRequest& request, const CoreServiceContext& context)
{
    CoreSimulatorActor::shared().assertIsCurrent();
    std::vector<std::pair<SemanticVersion, CoreDeviceRuntime>> runtimes;
    for (const CoreDeviceRuntime& runtime : context.supportedRuntimes()) {
        if (!runtime.available().value_or(false) || !isSimulatorPlatform(runtime.platformIdentifier()))
            continue;
        const auto version = runtime.version();
        if (!passesRuntimeWish(version, request.runtime))
            continue;
        // A runtime without a version gets here only under the `any` wish and is sorted by a
        // default-constructed version.
        runtimes.emplace_back(version.value_or(SemanticVersion {}), runtime);
    }
    if (runtimes.empty())
        throw SimulatorHostError(Cause::noMatchingRuntime);
    // Newest first; the stable sort leaves runtimes of equal version in the order the context
    // lists them.
    std::ranges::stable_sort(runtimes, [](const auto& lhs, const auto& rhs) { return lhs.first > rhs.first; });

    // A new device needs one definite family, so `any` becomes iPhone here, while reusableDevice
    // accepts every family for the same request.
    const Device::Family family = request.deviceFamily == Device::Family::any ? Device::Family::iphone : request.deviceFamily;
    std::vector<CoreDeviceType> familyTypes;
    for (const CoreDeviceType& type : context.supportedDeviceTypes())
        if (const auto name = type.name(); name && familyFromModelName(*name) == family)
            familyTypes.push_back(type);
    // The newest runtime wins only if it supports a type of the family. With 18.0 and 17.5 listed
    // and only 17.5 supporting one, 17.5 is chosen.
    for (const auto& [version, runtime] : runtimes)
        if (auto type = deviceType(runtime, familyTypes))
            return TypeAndRuntime { .family = family, .runtime = runtime, .deviceType = std::move(*type) };
    throw SimulatorHostError(Cause::noDeviceTypesAvailable);
}

// The parameters are taken by value so that they live in the coroutine's frame; references could
// dangle once the call suspends at co_await.
Task<CoreDevice> createDevice(CoreDeviceSet set, std::shared_ptr<CoreServiceContext> context, DeviceRequest request, std::stop_token stop)
{
    CoreSimulatorActor::shared().assertIsCurrent();
    TypeAndRuntime choice = deviceTypeAndRuntime(request, *context);
    const std::string name = choice.deviceType.name().value_or("");
    const RtObject made = co_await CoreDeviceSet::createDevice(set, name, choice.deviceType, choice.runtime, stop);
    // The created object counts as a device only if CoreDevice::make accepts it; otherwise the
    // caller gets an error instead of an empty result.
    auto device = CoreDevice::make(made);
    if (!device)
        throw SimulatorHostError(Cause::deviceMissingUDID);
    co_return std::move(*device);
}

} // namespace vorlix::DeviceProvisioner
