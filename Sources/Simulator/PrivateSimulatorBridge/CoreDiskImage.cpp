#include "Simulator/PrivateSimulatorBridge/CoreDiskImage.h"

#include "Simulator/Models/DeveloperDirectory.h"
#include "Simulator/PrivateSimulatorBridge/CoreSimulatorActor.h"
#include "Simulator/PrivateSimulatorBridge/FrameworkLoader.h"

#include <limits>

namespace vorlix {

namespace {

using Cause = SimulatorHostError::Case;

constexpr std::string_view managerClass = "SimDiskImageManager";

// A URL value, or a URL object answering its path.
std::optional<RtURL> urlFrom(const RtValue& value)
{
    if (const auto* url = value.as<RtURL>())
        return *url;
    if (value.as<RtObject>()) {
        static const Selector path = Selector::named("path");
        if (const auto imp = bridge::methodImplementation(path, value))
            if (auto text = bridge::stringValue(callImp(*imp, value, path)))
                return RtURL { std::move(*text) };
    }
    return std::nullopt;
}

std::exception_ptr errorPointer(const RtValue& value)
{
    if (const auto* error = value.as<std::shared_ptr<const RtError>>(); error && *error)
        return std::make_exception_ptr(**error);
    return nullptr;
}

} // namespace

std::optional<CoreDiskImageIdentifier> CoreDiskImageIdentifier::make(const RtValue& base)
{
    const auto* object = base.as<RtObject>();
    if (!object || !*object || !bridge::hasText(base, rawValue(Key::opaqueValue)))
        return std::nullopt;
    return CoreDiskImageIdentifier(*object);
}

std::optional<CoreDiskImageRuntimeInfo> CoreDiskImageRuntimeInfo::make(const RtValue& base)
{
    const auto* object = base.as<RtObject>();
    if (!object || !*object || !bridge::hasText(base, rawValue(Key::platformIdentifier)))
        return std::nullopt;
    return CoreDiskImageRuntimeInfo(*object);
}

std::optional<RtURL> CoreDiskImageRuntimeInfo::runtimeBundleURL() const
{
    return urlFrom(value(Key::runtimeBundleURL));
}

std::optional<std::vector<std::string>> CoreDiskImageRuntimeInfo::supportedArchitectures() const
{
    const auto elements = objects(Key::supportedArchitectures);
    if (!elements)
        return std::nullopt;
    std::vector<std::string> names;
    for (const RtValue& element : *elements)
        if (const auto* name = element.as<std::string>())
            names.push_back(*name);
    return names;
}

CoreDiskImage::Kind::Kind(std::uint64_t rawKind)
{
    switch (rawKind) {
    case 0: m_value = DiskImage {}; break;
    case 1: m_value = LegacyDownload {}; break;
    case 2: m_value = Bundled {}; break;
    case 3: m_value = CryptexDiskImage {}; break;
    case 4: m_value = PatchableCryptexDiskImage {}; break;
    default: m_value = Other { rawKind }; break;
    }
}

std::string CoreDiskImage::Kind::displayName() const
{
    struct Names {
        std::string operator()(DiskImage) const { return "Disk Image"; }
        std::string operator()(LegacyDownload) const { return "Legacy Download"; }
        std::string operator()(Bundled) const { return "Bundled with Xcode"; }
        std::string operator()(CryptexDiskImage) const { return "Cryptex Disk Image"; }
        std::string operator()(PatchableCryptexDiskImage) const { return "Patchable Cryptex Disk Image"; }
        std::string operator()(Other other) const { return "CoreSimulator Disk Image Kind " + std::to_string(other.rawValue); }
    };
    return std::visit(Names {}, m_value);
}

CoreDiskImage::CoreDiskImage(RtObject base, UUID id, CoreDiskImageIdentifier identifier)
    : CoreSimulatorObject(std::move(base))
    , m_id(id)
    , m_identifier(std::move(identifier))
{ }

std::optional<CoreDiskImage> CoreDiskImage::make(const RtValue& base)
{
    const auto* object = base.as<RtObject>();
    if (!object || !*object)
        return std::nullopt;
    auto identifier = CoreDiskImageIdentifier::make(bridge::valueForKey(base, rawValue(Key::identifier)));
    if (!identifier)
        return std::nullopt;
    const auto id = UUID::fromString(identifier->opaqueValue().value_or(""));
    if (!id)
        return std::nullopt;
    return CoreDiskImage(*object, *id, std::move(*identifier));
}

std::optional<RtURL> CoreDiskImage::imageURL() const
{
    return urlFrom(value(Key::imageURL));
}

CoreDiskImage::Kind CoreDiskImage::imageKind() const
{
    return Kind(bridge::unsignedValue(value(Key::imageKind)).value_or(std::numeric_limits<std::uint64_t>::max()));
}

std::optional<CoreDiskImageRuntimeInfo> CoreDiskImage::runtimeInfo() const
{
    return CoreDiskImageRuntimeInfo::make(value(Key::runtimeInfo));
}

Task<std::shared_ptr<CoreDiskImageManager>> CoreDiskImageManager::make(std::string developerDirectory, std::stop_token stop)
{
    co_await FrameworkLoader::shared().loadFramework(bridge::coreSimulatorPath(), stop);
    CoreSimulatorActor::shared().assertIsCurrent();
    static const Selector sharedManager = Selector::named("sharedManager");
    const RtClassRef cls = ObjectRuntime::classNamed(managerClass);
    if (!cls)
        throw bridge::classMissing(managerClass);
    const auto imp = bridge::classMethodImplementation(sharedManager, cls);
    if (!imp)
        throw bridge::selectorMissing(managerClass, sharedManager);
    const RtValue answer = callImp(*imp, cls, sharedManager);
    const auto* object = answer.as<RtObject>();
    if (!object || !*object)
        throw SimulatorHostError(
            Cause::failedToPrepareSimulator, { .internalDetails = "Failed to resolve SimDiskImageManager.sharedManager." });
    auto manager = std::make_shared<CoreDiskImageManager>(*object);
    bridge::setValueForKey(manager->base(), rawValue(Key::developerDirectory), RtURL { developerDirectory });
    co_return manager;
}

Task<std::shared_ptr<CoreDiskImageManager>> CoreDiskImageManager::forActiveDeveloperDirectory(std::stop_token stop)
{
    std::string developerDirectory = co_await DeveloperDirectory::developerDirectoryPath(false, stop);
    co_return co_await make(std::move(developerDirectory), stop);
}

Task<std::vector<CoreDiskImage>> CoreDiskImageManager::listDiskImages(std::stop_token stop) const
{
    static const Selector list = Selector::named("listDiskImagesOnCompletionQueue:completionHandler:");
    const RtObject manager = base();
    if (!bridge::methodImplementation(list, manager))
        throw bridge::selectorMissing(managerClass, list);
    std::vector<RtValue> noArguments;
    const std::vector<RtValue> delivered
        = co_await bridge::callWithCompletion(manager, list, std::move(noArguments), bridge::CompletionQueue::actor, stop);
    const RtValue dictionary = delivered.empty() ? RtValue() : delivered[0];
    const auto* entries = dictionary.as<RtValue::Dictionary>();
    // An error beside a dictionary is the framework's note about images it left out.
    if (!entries)
        throw SimulatorHostError(
            Cause::failedToListRuntimes, { .underlyingError = delivered.size() > 1 ? errorPointer(delivered[1]) : nullptr });
    std::vector<CoreDiskImage> images;
    for (const auto& [key, object] : *entries) {
        CoreSimulatorActor::shared().assertIsCurrent();
        if (auto image = CoreDiskImage::make(object))
            images.push_back(std::move(*image));
    }
    co_return images;
}

Task<std::optional<CoreDiskImage>> CoreDiskImageManager::diskImage(UUID id, std::stop_token stop) const
{
    for (CoreDiskImage& image : co_await listDiskImages(stop))
        if (image.id() == id)
            co_return std::move(image);
    co_return std::nullopt;
}

Task<> CoreDiskImageManager::deleteDiskImage(CoreDiskImage image, std::stop_token stop) const
{
    static const Selector remove = Selector::named("deleteDiskImage:purgeMobileAsset:completionQueue:completionHandler:");
    const RtObject manager = base();
    if (!bridge::methodImplementation(remove, manager))
        throw bridge::selectorMissing(managerClass, remove);
    // The identifier object, not the image, names what goes; the downloaded asset goes with it.
    std::vector<RtValue> arguments { RtValue(image.identifier().base()), RtValue(true) };
    const std::vector<RtValue> delivered
        = co_await bridge::callWithCompletion(manager, remove, std::move(arguments), bridge::CompletionQueue::actor, stop);
    if (auto error = delivered.empty() ? nullptr : errorPointer(delivered[0]))
        throw SimulatorHostError(Cause::failedToDeleteRuntime, { .underlyingError = error });
}

} // namespace vorlix
