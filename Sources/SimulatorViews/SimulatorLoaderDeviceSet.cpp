// The loader's device-set side: opening the embedded set, finding a device in it, and waiting,
// driven by the set's notifications, for the device's main display.
#include "SimulatorViews/SimulatorLoaderController.h"

#include "Base/Core/Error.h"
#include "Base/Files/AppPaths.h"
#include "Base/Files/FileSystemError.h"
#include "Base/Logging/Logger.h"
#include "SimulatorViews/ActorHop.h"
#include "Simulator/Models/DeveloperDirectory.h"

#include <filesystem>

namespace vorlix {

namespace {

namespace fs = std::filesystem;
using Cause = SimulatorHostError::Case;

// The logger is built on the first call and shared by later ones; a function-local static is
// initialised once even when threads race for it.
const Logger& simulatorLoaderDeviceSetLogger()
{
    static const Logger instance("vorlix", "SimulatorLoader");
    return instance;
}

// discardDeviceSet compares a set's path with this one to decide whether its devices may be
// deleted. Comparing two fs::path values is purely lexical and resolves no links.
fs::path xcodeDeviceSetFolder()
{
    return AppPaths::home() / "Library" / "Developer" / "CoreSimulator" / "Devices";
}

// Both failures of resolveCoreDevice carry the same case; only the internal details tell a device
// that is not listed from one without its data.
SimulatorHostError missingDevice(std::string details)
{
    return SimulatorHostError(Cause::failedToResolveSimulatorDevice, SimulatorHostError::Details { .internalDetails = std::move(details) });
}

} // namespace

// Returns the set already held, or opens one and keeps it for later calls. A held set whose folder
// has gone is discarded first, which empties m_deviceSet, so the same call goes on to create the
// folder and open a new set.
Task<CoreDeviceSet> SimulatorLoaderController::loadDeviceSet(std::stop_token stop)
{
    const fs::path folder = CoreDeviceSet::defaultSetURL();
    std::error_code error;
    if (m_deviceSet && !fs::exists(folder, error)) {
        simulatorLoaderDeviceSetLogger().debug("the device set's folder {} went", folder.string());
        LogMetadata metadata;
        metadata.path = folder.string();
        co_await discardDeviceSet(std::move(metadata), stop);
    }
    if (m_deviceSet) {
        CoreDeviceSet open = *m_deviceSet;
        co_return open;
    }
    // These two come before the folder is created, so when either throws no new folder is left
    // behind.
    const std::string developer = co_await DeveloperDirectory::developerDirectoryPath(false, stop);
    const std::shared_ptr<CoreServiceContext> context = co_await CoreSimulatorActor::shared().serviceContext(developer, stop);
    // An existing folder is no error here, and missing parents are created too. The call resets
    // error on success, so nothing from the exists() check above is mistaken for a failure.
    fs::create_directories(folder, error);
    if (error) {
        simulatorLoaderDeviceSetLogger().debug("cannot create the device set's folder {}: {}", folder.string(), error.message());
        throw SimulatorHostError(Cause::failedToCreateDeviceSetDirectory,
            SimulatorHostError::Details { .underlyingError = std::make_exception_ptr(FileSystemError("create", folder, error.value())) });
    }
    const auto open = [context, folder] { return context->deviceSet(folder.string()); };
    const CoreDeviceSet set = co_await onSimulatorActor<CoreDeviceSet>(open, stop);
    // Stored only once the set is open: a throw above leaves m_deviceSet empty and the next call
    // tries again.
    m_deviceSet = set;
    emit changed();
    co_return set;
}

// Looks the device up by id alone and then asks whether its data is on disk, since a set can still
// list a device whose folder is gone. The name goes only into the metadata.
Task<CoreDevice> SimulatorLoaderController::resolveCoreDevice(Device device, std::stop_token stop)
{
    const CoreDeviceSet set = co_await loadDeviceSet(stop);
    const auto list = [set] { return set.devices(); };
    const std::vector<CoreDevice> devices = co_await onSimulatorActor<std::vector<CoreDevice>>(list, stop);
    const auto found = std::ranges::find_if(devices, [&](const CoreDevice& candidate) { return candidate.id() == device.id; });
    LogMetadata metadata;
    metadata.deviceID = device.id;
    metadata.name = device.name;
    if (found == devices.end()) {
        simulatorLoaderDeviceSetLogger().debug("{} is not in the device set", device.id.description());
        throw missingDevice("Missing device " + device.id.rawValue.uuidString());
    }
    const CoreDevice core = *found;
    const fs::path folder = CoreDeviceSet::defaultSetURL();
    const auto present = [core, folder] { return core.isPresentOnDisk(folder); };
    if (co_await onSimulatorActor<bool>(present, stop))
        co_return core;
    simulatorLoaderDeviceSetLogger().debug("{} has lost its data", device.id.description());
    // Discarding makes the next loadDeviceSet open the set afresh. It also deletes the set's other
    // devices, unless the set is Xcode's. This call still fails; it does not look a second time.
    co_await discardDeviceSet(metadata, stop);
    throw missingDevice("Missing device data directory for " + device.id.rawValue.uuidString());
}

// Deletes the set's devices one after another, ends any wait for a display, then forgets the set.
// A SimulatorHostError from one deletion is logged and the loop goes on; an exception of another
// type leaves the function with m_deviceSet still held.
Task<> SimulatorLoaderController::discardDeviceSet(LogMetadata logMetadata, std::stop_token stop)
{
    if (!m_deviceSet) {
        teardownDescriptorWait();
        co_return;
    }
    const CoreDeviceSet set = *m_deviceSet;
    const auto read = [set] { return std::make_pair(set.devices(), set.setPath()); };
    const auto [devices, setPath] = co_await onSimulatorActor<std::pair<std::vector<CoreDevice>, std::optional<std::string>>>(read, stop);
    // Xcode's own set holds simulators the user made and may still want: forgetting that set
    // deletes none of them.
    const bool xcodeSet = setPath && fs::path(*setPath) == xcodeDeviceSetFolder();
    // Whoever discards the set meanwhile, this one goes on with the devices it read.
    for (const CoreDevice& device : xcodeSet ? std::vector<CoreDevice> {} : devices) {
        // The failure's text is carried out of the catch block because C++ allows no co_await
        // inside a handler, and reading the name for the log needs one.
        std::optional<std::string> failed;
        try {
            co_await CoreDeviceSet::deleteDevice(set, device, stop);
        } catch (const SimulatorHostError& failure) {
            failed = failure.description();
        }
        if (failed) {
            const auto readName = [device] { return device.name(); };
            const std::string name = co_await onSimulatorActor<std::string>(readName, stop);
            simulatorLoaderDeviceSetLogger().debug(
                "could not delete {} ({}) from {}: {}", device.id().description(), name, setPath.value_or("?"), *failed);
        }
    }
    (void)logMetadata;
    teardownDescriptorWait();
    m_deviceSet.reset();
    emit changed();
}

// Returns once the device has a main display, and throws when the wait is stopped, torn down or
// cannot be notified. The wait's state lives in the m_descriptor members, so
// teardownDescriptorWait can end it from outside.
Task<> SimulatorLoaderController::waitForDisplayDescriptor(CoreDevice device, Device requested, std::stop_token stop)
{
    const auto hasDisplay = [device] { return device.mainDisplayDescriptor().has_value(); };
    if (co_await onSimulatorActor<bool>(hasDisplay, stop))
        co_return;
    const CoreDeviceSet set = co_await loadDeviceSet(stop);

    // The token marks the members as belonging to this wait. After a suspension, a different or
    // empty m_descriptorWaitToken means that the wait was torn down or another took its place.
    const UUID token = UUID::random();
    m_descriptorWaitToken = token;
    // The wait keeps its own copy of the set, so the handler is unregistered from the set it was
    // registered with, whatever happens to m_deviceSet.
    m_descriptorDeviceSet = set;
    // One pending wake-up however many notifications come: the display is looked at anew anyway.
    auto [stream, continuation] = AsyncStream<std::monostate>::makeStream(AsyncStream<std::monostate>::BufferingPolicy::bufferingNewest(1));
    m_descriptorNotificationContinuation = continuation;
    emit changed();
    // The handler runs on the actor's queue and touches nothing of the controller.
    auto held = std::make_shared<NotificationContinuation>(continuation);
    const auto registerHandler = [set, held] {
        return set.registerNotificationHandler([held](const CoreDeviceSet::Notification&) { held->yield(std::monostate {}); });
    };
    // Awaited without the stop, so a registration made is always undone when it is not kept.
    const std::stop_token unstoppable;
    const std::optional<std::uint64_t> registration = co_await onSimulatorActor<std::optional<std::uint64_t>>(registerHandler, unstoppable);
    held.reset();
    const auto unregisterHandler = [set, registration] {
        if (registration)
            set.unregisterNotificationHandler(*registration);
        return true;
    };
    // This check must stay ahead of the token check, which reads a member. The lambda uses only
    // its own copies.
    if (stop.stop_requested()) {
        // The controller may be gone: nothing of it is touched.
        unregisterHandler();
        throw CancelledError();
    }
    // A teardown during the registration found no ID in m_descriptorRegistrationID and could not
    // unregister the handler, so it is done here.
    if (m_descriptorWaitToken != token) {
        co_await onSimulatorActor<bool>(unregisterHandler, unstoppable);
        throw SimulatorHostError(Cause::cancelled);
    }
    m_descriptorRegistrationID = registration;
    if (!registration) {
        abandonDescriptorWait(token);
        simulatorLoaderDeviceSetLogger().debug("the device set of {} cannot notify", requested.id.description());
        throw SimulatorHostError(Cause::deviceSetNotificationsUnavailable);
    }
    emit changed();
    // The display is asked for before each wait for an event. One that appeared after the first
    // check but before the registration brings no notification, and the first round finds it.
    for (;;) {
        if (co_await onSimulatorActor<bool>(hasDisplay, stop)) {
            finishDescriptorWait(token);
            co_return;
        }
        std::optional<std::monostate> event;
        bool stopped = false;
        try {
            event = co_await stream.next(stop);
        } catch (const CancelledError&) {
            stopped = true;
        }
        // Whoever asked the stop has torn the wait down, and the controller may be gone.
        if (stopped)
            throw CancelledError();
        // An empty event means the stream was finished. After a teardown the token no longer
        // matches, and finishDescriptorWait changes nothing.
        if (!event) {
            finishDescriptorWait(token);
            throw SimulatorHostError(Cause::cancelled);
        }
    }
}

// Ends the wait named by the token; a late call from an older wait leaves a newer one alone.
void SimulatorLoaderController::finishDescriptorWait(const UUID& token)
{
    if (m_descriptorWaitToken != token)
        return;
    if (m_descriptorNotificationContinuation)
        m_descriptorNotificationContinuation->finish();
    m_descriptorNotificationContinuation.reset();
    m_descriptorWaitToken.reset();
    // The members are emptied before changed() goes out, so a listener that ends the wait again
    // finds nothing to unregister twice.
    const auto registration = std::exchange(m_descriptorRegistrationID, std::nullopt);
    const auto set = std::exchange(m_descriptorDeviceSet, std::nullopt);
    emit changed();
    // The actor is this thread: unregistering needs no hop of its own.
    if (registration && set)
        set->unregisterNotificationHandler(*registration);
}

// For a wait whose registration gave no ID: there is no handler to unregister, and the waiting
// loop has not begun, so the stream is not finished either.
void SimulatorLoaderController::abandonDescriptorWait(const UUID& token)
{
    if (m_descriptorWaitToken != token)
        return;
    m_descriptorWaitToken.reset();
    m_descriptorNotificationContinuation.reset();
    m_descriptorRegistrationID.reset();
    m_descriptorDeviceSet.reset();
    emit changed();
}

// Ends whichever wait is current, without asking for a token. Finishing the stream is what wakes
// the waiting loop, which then throws as cancelled.
void SimulatorLoaderController::teardownDescriptorWait()
{
    if (m_descriptorNotificationContinuation)
        m_descriptorNotificationContinuation->finish();
    const auto registration = std::exchange(m_descriptorRegistrationID, std::nullopt);
    const auto set = std::exchange(m_descriptorDeviceSet, std::nullopt);
    // Read before the token is reset, so that changed() is emitted only when a wait was really
    // ended; discardDeviceSet also calls this when there is none.
    const bool hadWait = m_descriptorWaitToken.has_value();
    m_descriptorWaitToken.reset();
    m_descriptorNotificationContinuation.reset();
    // The handler is unregistered too, so a torn-down wait leaves nothing behind in the set.
    if (registration && set)
        set->unregisterNotificationHandler(*registration);
    if (hadWait)
        emit changed();
}

} // namespace vorlix
