// The gates of a device run and the run's start: signing team, Developer Mode, pairing.
#include "App/ProjectWindow/DeviceRuns.h"

#include "App/ProjectWindow/PreviewControllers.h"
#include "Base/Async/Background.h"
#include "Base/Async/Detach.h"
#include "Base/Async/Settled.h"
#include "Base/Core/Error.h"
#include "Base/Files/SystemPaths.h"
#include "Base/Process/Process.h"
#include "Base/Settings/UserDefaults.h"
#include "BuildPipeline/Run/ConnectedDevicesManager.h"
#include "BuildPipeline/Run/RunTargetOption.h"
#include "Simulator/Models/DeveloperDirectory.h"

#include <QDesktopServices>

#include <algorithm>

#ifndef VORLIX_APPLE_DEVELOPER_BASE
// Can be set from the build. It must stay a string literal, since the documentation path is joined
// to it at compile time.
#define VORLIX_APPLE_DEVELOPER_BASE "https://developer.apple.com"
#endif

namespace vorlix {

namespace {

const Logger& deviceRunsLogger()
{
    static const Logger logger("app.vorlix", "DeviceRuns");
    return logger;
}

Task<std::vector<DevelopmentTeam>> findTeams(std::stop_token stop)
{
    // The sources are files on disk: read off the main thread.
    co_return co_await runInBackground([] { return DevelopmentTeam::availableTeams(); }, stop);
}

Task<std::optional<ConnectedDevice>> waitOnSharedManager(std::string id, std::stop_token stop)
{
    co_return co_await ConnectedDevicesManager::shared().waitForPairedDevice(std::move(id), stop);
}

// Waits for the open command to end, not for Xcode to finish starting. An unsuccessful exit
// becomes an exception, which launchXcodeForPairing turns into the error shown to the user.
Task<> openApplicationHidden(std::filesystem::path application, std::stop_token stop)
{
    // Xcode pairs the device; it starts in the background, neither shown nor brought forward.
    Process::Configuration configuration { .arguments = { "open", "-g", "-j", "-a", application.string() },
        .standardOutput = Process::Output::Discard };
    const Process::Result result = co_await Process::run(std::move(configuration), stop);
    if (!result.status.isSuccess())
        throw std::runtime_error("open " + application.string() + " ended " + result.status.description());
}

Task<> launchActiveXcode(std::stop_token stop)
{
    const QUrl url = co_await DeveloperDirectory::xcodeApplicationURL(false, stop);
    co_await openApplicationHidden(url.toLocalFile().toStdString(), stop);
}

// Without -g and -j the application comes to the front, as fits a button the user pressed. It
// takes no stop token, so cancelling an attempt does not touch it.
Task<> openApplication(std::filesystem::path application)
{
    Process::Configuration configuration { .arguments = { "open", "-a", application.string() },
        .standardOutput = Process::Output::Discard };
    const Process::Result result = co_await Process::run(std::move(configuration));
    if (!result.status.isSuccess())
        throw std::runtime_error("open " + application.string() + " ended " + result.status.description());
}

void openWithSystem(const std::filesystem::path& application)
{
    detach(openApplication(application), deviceRunsLogger());
}

} // namespace

DeviceRuns::DeviceRuns(
    QWidget* host, QPointer<PreviewControllers> previews, std::shared_ptr<UserDefaults> defaults, Environment environment)
    : QObject(host)
    , m_host(host)
    , m_previews(std::move(previews))
    , m_defaults(std::move(defaults))
    , m_environment(std::move(environment))
{
    // Each hook the caller left empty gets its real counterpart here, so the rest of the class can
    // call them without checking. A caller can replace one and keep the others.
    if (!m_environment.availableTeams)
        m_environment.availableTeams = findTeams;
    if (!m_environment.waitForPairedDevice)
        m_environment.waitForPairedDevice = waitOnSharedManager;
    if (!m_environment.launchXcode)
        m_environment.launchXcode = launchActiveXcode;
    if (!m_environment.openApplication)
        m_environment.openApplication = openWithSystem;
    if (!m_environment.openURL)
        m_environment.openURL = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    if (!m_environment.developerModeDocumentationURL)
        m_environment.developerModeDocumentationURL
            = QUrl(QStringLiteral(VORLIX_APPLE_DEVELOPER_BASE "/documentation/xcode/enabling-developer-mode-on-a-device"));

    // The new value is ignored because present() reads every flag afresh, so one handler serves
    // all five.
    const auto present = [this](const auto&) { this->present(); };
    m_watches.push_back(m_showSigningRequiredAlert.observe(present));
    m_watches.push_back(m_showTeamPickerAlert.observe(present));
    m_watches.push_back(m_showDeveloperModeSheet.observe(present));
    m_watches.push_back(m_showPairingTimeoutAlert.observe(present));
    m_watches.push_back(m_deviceRunError.observe(present));
    if (m_previews)
        m_previewsWatch = m_previews->changes().observe([this](std::uint64_t) { watchRunStatus(); });
}

DeviceRuns::~DeviceRuns()
{
    // The watches go first, so nothing that changes during teardown can call present() on a
    // half-destroyed object.
    m_watches.clear();
    m_previewsWatch = {};
    m_pairingTask.reset();
    m_replacedAttempts.clear();
    // The host may have destroyed these dialogs already; the guarded pointers are then null and
    // deleting them does nothing.
    delete m_signingRequiredAlert;
    delete m_teamPickerAlert;
    delete m_pairingTimeoutAlert;
    delete m_runFailedAlert;
    delete m_developerModeSheet;
}

std::string DeviceRuns::deviceName(Device::Family family)
{
    switch (family) {
    case Device::Family::iphone: return "iPhone";
    case Device::Family::ipad: return "iPad";
    case Device::Family::watch: return "Apple Watch";
    default: return "device";
    }
}

std::string DeviceRuns::pairingTimeoutText(Device::Family family)
{
    const std::string name = deviceName(family);
    // Capitalised just for the start of the sentence: an unknown family gives "Device pairing
    // timed out. Make sure your device is...", an iPhone gives "iPhone pairing timed out. Make
    // sure your iPhone is...".
    const std::string first = name == "device" ? "Device" : name;
    return first + " pairing timed out. Make sure your " + name + " is available, unlocked, and trusted if prompted, then try again.";
}

std::vector<std::string> DeviceRuns::developerModeSteps(Device::Family family)
{
    if (family == Device::Family::watch)
        return {};
    const std::string name = deviceName(family);
    return {
        "Plug your " + name + " into your Mac.",
        "On your " + name + ", go to Settings \u2192 Privacy & Security \u2192 Developer Mode. Turn it on.",
        "When your " + name + " finishes restarting, click Continue.",
    };
}

Device::Family DeviceRuns::developerModeSheetFamily() const
{
    // The pending device wins because it is the one the sheet holds up; the active device is the
    // fallback.
    if (const auto& pending = m_pendingDeviceRun.value())
        return pending->family;
    return pairingTimeoutFamily();
}

Device::Family DeviceRuns::pairingTimeoutFamily() const
{
    if (m_previews && m_previews->activeDevice())
        return m_previews->activeDevice()->family;
    // iPhone when supported, else iPad, else Apple Watch, else any.
    return primaryDeviceFamily(m_previews ? m_previews->supportedPlatforms() : SupportedPlatforms());
}

std::optional<std::string> DeviceRuns::storedSigningTeamID() const
{
    return m_defaults ? m_defaults->string(selectedSigningTeamIDKey) : std::nullopt;
}

std::vector<std::string> DeviceRuns::developerModeAlertShownDevices() const
{
    std::vector<std::string> udids;
    if (!m_defaults)
        return udids;
    if (const auto list = m_defaults->array(developerModeAlertShownDevicesKey)) {
        // Entries that are not strings are skipped here, though recordDeveloperModeShown leaves
        // them in the stored list.
        for (const auto& value : *list)
            if (const auto* udid = value.ifString())
                udids.push_back(*udid);
    }
    return udids;
}

void DeviceRuns::recordDeveloperModeShown(const std::string& udid)
{
    if (!m_defaults)
        return;
    // Kept as it is, entries of another type included; the udid goes at the end, once.
    UserDefaults::Array list = m_defaults->array(developerModeAlertShownDevicesKey).value_or(UserDefaults::Array {});
    // With A and a number stored, recording A writes nothing, while recording B stores A, the
    // number, B.
    for (const auto& value : list)
        if (const auto* existing = value.ifString(); existing && *existing == udid)
            return;
    list.emplace_back(udid);
    m_defaults->set(developerModeAlertShownDevicesKey, UserDefaults::Value(std::move(list)));
}

// Starts new work without cancelling what is still running. The older handle is kept in
// m_replacedAttempts until its work has finished and is swept out at a later start, so
// m_pairingTask is always the newest attempt, the one stopDeviceRun cancels.
void DeviceRuns::startAttempt(std::function<Task<>(std::stop_token)> work)
{
    std::erase_if(m_replacedAttempts, [](const auto& attempt) { return attempt->isFinished(); });
    if (m_pairingTask && !m_pairingTask->isFinished())
        m_replacedAttempts.push_back(std::move(m_pairingTask));
    m_pairingTask = std::make_shared<TaskHandle>(this, std::move(work));
}

void DeviceRuns::startDeviceRun(ConnectedDevice device)
{
    // Made active first, so a later pairing timeout text names this device's family.
    if (m_previews)
        m_previews->setActiveDevice(device);
    startAttempt([self = QPointer(this), device](std::stop_token stop) { return prepareDeviceRun(self, device, stop); });
}

// Runs the gates in order: a team exists, a team is chosen, the Developer Mode steps were shown. A
// gate that needs the user raises its flag and ends the attempt, and the user's answer starts a
// new one. It is handed a guarded pointer because this object can go away at any co_await, hence
// the check after each.
Task<> DeviceRuns::prepareDeviceRun(QPointer<DeviceRuns> self, ConnectedDevice device, std::stop_token stop)
{
    if (!self)
        co_return;
    const std::vector<DevelopmentTeam> teams = co_await self->m_environment.availableTeams(stop);
    if (!self)
        co_return;
    if (teams.empty()) {
        self->m_showSigningRequiredAlert.set(true);
        co_return;
    }
    // A stored team counts only while it is one of the teams found now: a team that went away
    // is never signed with.
    const auto stored = self->storedSigningTeamID();
    // With T1 stored and only T2 found, T2 is stored without asking; with T2 and T3 found, the
    // picker opens.
    const bool storedIsListed
        = stored && std::any_of(teams.begin(), teams.end(), [&](const DevelopmentTeam& team) { return team.teamID == *stored; });
    if (!storedIsListed) {
        if (teams.size() == 1) {
            self->m_defaults->set(selectedSigningTeamIDKey, UserDefaults::Value(teams.front().teamID));
        } else {
            // The flag goes last: raising it builds the picker, which reads the list of teams, and
            // a choice then needs the pending device.
            self->m_pendingDeviceRun.set(device);
            self->m_availableDevelopmentTeams.set(teams);
            self->m_showTeamPickerAlert.set(true);
            co_return;
        }
    }
    const auto shown = self->developerModeAlertShownDevices();
    // Remembered per device, so a second iPhone gets the steps even when the first has had them.
    if (std::find(shown.begin(), shown.end(), device.udid) == shown.end()) {
        self->m_pendingDeviceRun.set(device);
        self->m_showDeveloperModeSheet.set(true);
        co_return;
    }
    co_await runOnDevice(self, std::move(device), stop);
}

void DeviceRuns::selectDevelopmentTeam(DevelopmentTeam team)
{
    // Only a team the picker offered is stored.
    const auto& offered = m_availableDevelopmentTeams.value();
    if (std::find(offered.begin(), offered.end(), team) == offered.end())
        return;
    if (m_defaults)
        m_defaults->set(selectedSigningTeamIDKey, UserDefaults::Value(team.teamID));
    // Copied out before the pending device is cleared below. With none pending, the choice is
    // still stored but no run starts.
    const auto pending = m_pendingDeviceRun.value();
    if (!pending)
        return;
    m_pendingDeviceRun.set(std::nullopt);
    // Goes through all the gates again: the teams are looked up anew, the stored choice now
    // passes, and the Developer Mode sheet can still follow.
    startAttempt([self = QPointer(this), device = *pending](std::stop_token stop) { return prepareDeviceRun(self, device, stop); });
}

void DeviceRuns::continueAfterDeveloperModeGuidance()
{
    const auto pending = m_pendingDeviceRun.value();
    if (!pending)
        return;
    // Recorded on Continue alone, so after Cancel the sheet appears again at the next run.
    recordDeveloperModeShown(pending->udid);
    m_pendingDeviceRun.set(std::nullopt);
    // Skips the gates, which this device passed before the sheet opened.
    startAttempt([self = QPointer(this), device = *pending](std::stop_token stop) { return runOnDevice(self, device, stop); });
}

void DeviceRuns::cancelPendingDeviceRun()
{
    // The attempt that opened the dialog has already ended, so forgetting the device is enough: a
    // later answer finds nothing to start.
    m_pendingDeviceRun.set(std::nullopt);
}

// A paired device is built for at once. For any other, Xcode is launched to do the pairing while
// this attempt waits, and the build starts only when the wait yields a device.
Task<> DeviceRuns::runOnDevice(QPointer<DeviceRuns> self, ConnectedDevice device, std::stop_token stop)
{
    if (!self)
        co_return;
    if (device.isPaired) {
        co_await buildAndRunOnDevice(self, std::move(device), stop);
        co_return;
    }
    // Set before the wait begins, because stopDeviceRun reads it to tell an attempt to cancel from
    // a running app to stop.
    self->m_waitingForPairingDeviceID.set(device.id);
    // On the next turn, once this attempt is the one in `pairingTask`: a launch that fails
    // cancels the attempt that waits for it.
    QMetaObject::invokeMethod(
        self.data(),
        [self] {
            if (self)
                detach(launchXcodeForPairing(self, {}), deviceRunsLogger());
        },
        Qt::QueuedConnection);
    // Settling turns a thrown error or a cancellation into a value, so the code below still gets
    // to clear the waiting ID.
    Settled<std::optional<ConnectedDevice>> paired = co_await settled(self->m_environment.waitForPairedDevice(device.id, stop));
    if (!self)
        co_return;
    if (paired.failed() && !isCancellation(paired.error))
        deviceRunsLogger().error("The wait for the device to pair failed: {}", describeFailure(paired.error));
    // Two layers: the outer one is set when the wait ended normally, the inner one when it found a
    // paired device. A timeout gives a set outer and an empty inner value.
    if (paired.value && *paired.value) {
        // The fresh record, as the device list has it now.
        co_await buildAndRunOnDevice(self, std::move(**paired.value), stop);
        // The ID stays set through the build as well, so a stop during that time cancels this
        // attempt.
        if (self)
            self->m_waitingForPairingDeviceID.set(std::nullopt);
        co_return;
    }
    // Only a wait that ran out shows the alert. A stopped one ends quietly and a failed one has
    // been logged above.
    if (!stop.stop_requested() && !paired.failed())
        self->m_showPairingTimeoutAlert.set(true);
    self->m_waitingForPairingDeviceID.set(std::nullopt);
}

Task<> DeviceRuns::launchXcodeForPairing(QPointer<DeviceRuns> self, std::stop_token stop)
{
    if (!self)
        co_return;
    Settled<void> launched = co_await settled(self->m_environment.launchXcode(stop));
    if (!self || !launched.failed())
        co_return;
    if (isCancellation(launched.error))
        co_return;
    deviceRunsLogger().error("Xcode could not be launched for pairing: {}", describeFailure(launched.error));
    // Cancelling requests the stop that runOnDevice checks, so the user sees the launch error and
    // not a pairing timeout on top of it.
    if (self->m_pairingTask)
        self->m_pairingTask->cancel();
    self->m_waitingForPairingDeviceID.set(std::nullopt);
    self->m_deviceRunError.set(std::string(xcodeLaunchFailure));
}

Task<> DeviceRuns::buildAndRunOnDevice(QPointer<DeviceRuns> self, ConnectedDevice device, std::stop_token stop)
{
    if (!self || !self->m_previews)
        co_return;
    // Read again from the settings, where the gates left it. Without a team, or once the previews
    // are gone, the run ends here with no message.
    const auto teamID = self->storedSigningTeamID();
    if (!teamID)
        co_return;
    co_await PreviewControllers::buildAndRunOnDevice(self->m_previews, std::move(device), *teamID, stop);
}

// While a device is being waited for there is only the attempt to cancel; otherwise the stop goes
// to the previews.
void DeviceRuns::stopDeviceRun()
{
    if (m_waitingForPairingDeviceID.value()) {
        if (m_pairingTask)
            m_pairingTask->cancel();
        m_waitingForPairingDeviceID.set(std::nullopt);
        return;
    }
    if (m_previews)
        m_previews->stopDevice();
}

void DeviceRuns::retire()
{
    // Drops the session and the handles of every attempt, while the object itself, its watches and
    // its dialogs stay.
    m_environment.session = nullptr;
    m_pairingTask.reset();
    m_replacedAttempts.clear();
}

void DeviceRuns::learnMore()
{
    const auto& url = m_environment.developerModeDocumentationURL;
    // Anything but a web address is ignored, so a replaced documentation URL cannot open a file or
    // another application.
    if (url && url->isValid() && (url->scheme() == QLatin1String("https") || url->scheme() == QLatin1String("http")))
        m_environment.openURL(*url);
}

void DeviceRuns::openXcode()
{
    m_environment.openApplication(SystemPaths::path("/Applications/Xcode.app"));
}

// Called on each change of the previews, so most of the work is telling a new status from a
// repeated one. Going from running to a runtime error raises the alert; another call with the same
// error changes nothing, so a dismissed alert stays away.
void DeviceRuns::watchRunStatus()
{
    if (!m_previews)
        return;
    const auto& group = m_previews->devicePreviewController();
    const std::optional<RunStatus> status = group ? std::optional(group->status().value()) : std::nullopt;
    // The group is compared by address only. When it goes away, the status becomes empty and is
    // recorded as such.
    if (group.get() != m_watchedGroup) {
        // A new group starts from its own status; only its changes count.
        m_watchedGroup = group.get();
        m_lastStatus = status;
        // A new group that is already in error goes on to the check below, so a failure it arrives
        // with is still reported.
        if (!status || !status->isError())
            return;
    } else if (status == m_lastStatus) {
        return;
    }
    m_lastStatus = status;
    // Other kinds of error are remembered as the last status but raise no alert here.
    if (status && status->errorKind() == RunStatus::ErrorKind::runtime)
        m_deviceRunError.set(status->errorMessage());
}

} // namespace vorlix
