/*
 * Registers simulated disk-image classes with the object runtime and answers their calls from the
 * JSON records that runtimeImages keeps under the system root. A list call turns each record into
 * a small tree of objects holding the identifier, the image and its runtime info, and a delete
 * call takes the identifier object back and finds the record by its string. Both report through
 * the completion block passed in, not through their return value, which stays nil. An error
 * planned for the selector is consulted in both, but it only accompanies a listing, while it
 * replaces a deletion. The one state kept here is the shared manager instance, guarded by its
 * mutex.
 */
#include "Base/Files/SystemPaths.h"
#include "Platform/ObjectRuntime/ObjectRuntime.h"
#include "StandIns/RuntimeImages/RuntimeImages.h"
#include "StandIns/SimFrameworks/StandInFrameworks.h"

#include <algorithm>
#include <mutex>

namespace vorlix::standin {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view module = "CoreSimulator";
constexpr std::string_view managerClass = "SimDiskImageManager";
constexpr std::string_view errorDomain = "com.apple.CoreSimulator.SimError";

// Guards sharedManager, both when registration drops it and when the class method creates it on
// first use.
std::mutex sharedMutex;
RtObject sharedManager;

// The codes used below are 1 for an image that is not found or not removed, 2 for unreadable
// records or a bad argument, and 3 for an image that may not be deleted.
RtValue simError(std::int64_t code, std::string description)
{
    return std::shared_ptr<const RtError>(std::make_shared<RtError>(std::string(errorDomain), code, std::move(description)));
}

// Looks up an error arranged in advance for this manager class and selector. Nil means that none
// is planned, which callers test with isNil().
RtValue plannedError(const std::string& selector)
{
    if (auto planned = ObjectRuntime::completionError(std::string(managerClass), selector))
        return std::shared_ptr<const RtError>(std::make_shared<RtError>(*planned));
    return {};
}

// Copies each runtimeInfo entry under its own key. The bundle URL is set afterwards, so it
// replaces a runtimeBundleURL already present in that dictionary: a bundle "Example" becomes
// Example.simruntime inside the runtimes folder.
RtObject runtimeInfoObject(const JSON& record, const fs::path& root)
{
    RtValue::Dictionary properties;
    if (const auto info = record.find("runtimeInfo"); info != record.end() && info->is_object())
        for (const auto& [key, value] : info->items())
            properties[key] = rtValueFromJSON(value);
    if (const auto bundle = record.find("bundle"); bundle != record.end() && bundle->is_string())
        properties["runtimeBundleURL"]
            = RtURL { (runtimeImages::runtimesFolder(root) / (bundle->get<std::string>() + ".simruntime")).string() };
    return ObjectRuntime::makeInstance(ObjectRuntime::classNamed("SimDiskImageRuntimeInfo"), std::move(properties));
}

RtObject diskImageObject(const JSON& record, const fs::path& root)
{
    RtValue::Dictionary properties;
    // The identifier is wrapped in its own object rather than stored as plain text, because
    // deleteImage later reads opaqueValue back out of such an object.
    properties["identifier"] = ObjectRuntime::makeInstance(
        ObjectRuntime::classNamed("SimDiskImageIdentifier"), { { "opaqueValue", record.value("identifier", "") } });
    // The record's "kind" is exposed under another name, imageKind, and as an unsigned 64-bit
    // value. If it is missing or not an integer, the property stays unset.
    if (const auto kind = record.find("kind"); kind != record.end() && kind->is_number_integer())
        properties["imageKind"] = kind->get<std::uint64_t>();
    for (const char* key : { "deletable", "sizeBytes", "state" })
        if (const auto value = record.find(key); value != record.end())
            properties[key] = rtValueFromJSON(*value);
    if (const auto image = record.find("imagePath"); image != record.end() && image->is_string())
        properties["imageURL"] = RtURL { image->get<std::string>() };
    properties["runtimeInfo"] = runtimeInfoObject(record, root);
    return ObjectRuntime::makeInstance(ObjectRuntime::classNamed("SimDiskImage"), std::move(properties));
}

// Fills error only when the records cannot be read, and then returns nil. Readable records without
// entries give an empty dictionary and leave error as it was, so the two cases stay distinct.
RtValue listImages(const fs::path& root, RtValue& error)
{
    const auto records = runtimeImages::read(root);
    if (!records) {
        error = simError(2, "The runtime disk-image records could not be read.");
        return {};
    }
    RtValue::Dictionary images;
    // Entries that are not objects are skipped. If two records share an identifier, the later one
    // takes the place of the earlier.
    for (const JSON& record : *records)
        if (record.is_object())
            images[record.value("identifier", "")] = diskImageObject(record, root);
    return images;
}

RtValue deleteImage(const fs::path& root, const RtValue& identifier)
{
    // Points at the string inside the identifier object and stays null if the argument is not an
    // object, lacks opaqueValue or holds another type there. All of these end in the invalid
    // argument error.
    const std::string* text = nullptr;
    if (const auto* object = identifier.as<RtObject>(); object && *object)
        if (const auto found = (*object)->properties.find("opaqueValue"); found != (*object)->properties.end())
            text = found->second.as<std::string>();
    if (!text)
        return simError(2, "Invalid argument.");
    // Unreadable records count as an empty list here, so a deletion then ends with code 1, where a
    // listing reports code 2.
    const auto records = runtimeImages::read(root).value_or(std::vector<JSON> {});
    const auto record = std::find_if(
        records.begin(), records.end(), [&](const JSON& entry) { return entry.is_object() && entry.value("identifier", "") == *text; });
    if (record == records.end())
        return simError(1, "No disk image with the identifier " + *text + ".");
    // A record without the "deletable" key counts as not deletable. This test comes before the
    // removal, so a refused image keeps its record.
    if (!record->value("deletable", false))
        return simError(3, "The disk image " + *text + " cannot be deleted.");
    // The removal can still fail after the record was found; that is reported like an unknown
    // identifier.
    if (!runtimeImages::remove(root, *text))
        return simError(1, "No disk image with the identifier " + *text + ".");
    return {};
}

} // namespace

void registerDiskImages()
{
    {
        // Forgets the manager made under an earlier registration, so the next sharedManager call
        // builds one from the class it is then called on. The inner scope releases the mutex
        // before the classes are defined.
        std::lock_guard lock(sharedMutex);
        sharedManager.reset();
    }
    ObjectRuntime::defineClass(module, "SimDiskImageIdentifier", "NSObject", [](RtClass& cls) { cls.addKey("opaqueValue"); });
    ObjectRuntime::defineClass(module, "SimDiskImageRuntimeInfo", "NSObject", [](RtClass& cls) {
        for (const char* key :
            { "runtimeBundleURL", "platformIdentifier", "versionString", "buildVersionString", "supportedArchitectures" })
            cls.addKey(key);
    });
    ObjectRuntime::defineClass(module, "SimDiskImage", "NSObject", [](RtClass& cls) {
        for (const char* key : { "identifier", "imageURL", "deletable", "sizeBytes", "imageKind", "runtimeInfo", "state" })
            cls.addKey(key);
    });
    ObjectRuntime::defineClass(module, std::string(managerClass), "NSObject", [](RtClass& cls) {
        cls.addKey("developerDirectory");
        cls.addClassMethod("sharedManager", {}, [](const RtValue& receiver, Selector, std::span<const RtValue>) -> RtValue {
            // Creation happens under the lock, so concurrent first calls get the same instance.
            std::lock_guard lock(sharedMutex);
            if (!sharedManager)
                sharedManager = ObjectRuntime::makeInstance(*receiver.as<RtClassRef>());
            return sharedManager;
        });
        cls.addInstanceMethod("listDiskImagesOnCompletionQueue:completionHandler:", { RtKind::queue, RtKind::block },
            [](const RtValue&, Selector sel, std::span<const RtValue> arguments) -> RtValue {
                RtValue error;
                // The records are read even when an error is planned. If reading fails as well,
                // the planned error replaces the read error.
                RtValue images = listImages(SystemPaths::root(), error);
                // A planned error arrives beside the images, as the framework reports images it
                // could not mount.
                if (RtValue planned = plannedError(sel.name()); !planned.isNil())
                    error = planned;
                ObjectRuntime::deliverCompletion(std::string(managerClass), sel.name(), arguments[0], arguments[1], { images, error });
                return {};
            });
        cls.addInstanceMethod("deleteDiskImage:purgeMobileAsset:completionQueue:completionHandler:",
            { RtKind::object, RtKind::boolean, RtKind::queue, RtKind::block },
            [](const RtValue&, Selector sel, std::span<const RtValue> arguments) -> RtValue {
                // A planned error skips deleteImage altogether, so the records stay untouched. A
                // nil error in the completion means that the image was removed.
                RtValue error = plannedError(sel.name());
                if (error.isNil())
                    error = deleteImage(SystemPaths::root(), arguments[0]);
                ObjectRuntime::deliverCompletion(std::string(managerClass), sel.name(), arguments[2], arguments[3], { error });
                return {};
            });
    });
}

} // namespace vorlix::standin
