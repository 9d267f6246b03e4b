#pragma once

#include "Base/Async/Task.h"
#include "Base/Async/TaskHandle.h"
#include "Base/Observation/Observable.h"
#include "BuildPipeline/Run/ConnectedDevice.h"
#include "BuildPipeline/Run/RunStatus.h"
#include "BuildPipeline/Signing/DevelopmentTeam.h"
#include "Service/Session/VorlixClient.h"
#include "Foundation/Platforms/SupportedPlatforms.h"

#include <QDialog>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace vorlix {

class PreviewControllers;
class UserDefaults;

// A project window's runs on a connected iPhone, iPad or Apple Watch, through their gates in
// order: a signing team (none ends in "Signing Required", several without a stored choice ask
// in "Select Development Team"), the Developer Mode guidance (once per device), and pairing (an
// unpaired device is waited for while Xcode, which pairs it, starts in the background). Then
// the window's previews build and run on the device. Every path ends in the state below, which
// the alerts and the sheet show. Main thread.
class DeviceRuns final : public QObject {
public:
    // What the gates ask of the machine; tests replace any of them.
    struct Environment {
        // None: every team Xcode's accounts, the certificates and the profiles name.
        std::function<Task<std::vector<DevelopmentTeam>>(std::stop_token)> availableTeams {};
        // None: the application's connected-devices manager.
        std::function<Task<std::optional<ConnectedDevice>>(std::string, std::stop_token)> waitForPairedDevice {};
        // Starts the Xcode application in the background; throws when it cannot be found or
        // started. None: the active developer directory's Xcode, opened hidden.
        std::function<Task<>(std::stop_token)> launchXcode {};
        // Opens an application ("Open Xcode") or a web page ("Learn More"). None: `open -a` for
        // applications, the desktop's browser for http(s) pages.
        std::function<void(const std::filesystem::path&)> openApplication {};
        std::function<void(const QUrl&)> openURL {};
        // The platform's page on turning Developer Mode on; none: the developer site's.
        std::optional<QUrl> developerModeDocumentationURL {};
        // The signed-in session, whose support address the sheet's help line links to.
        const VorlixClient::Session* session = nullptr;
    };

    static constexpr std::string_view selectedSigningTeamIDKey = "SelectedSigningTeamID";
    static constexpr std::string_view developerModeAlertShownDevicesKey = "developerModeAlertShownDevices";
    static constexpr std::string_view xcodeLaunchFailure
        = "Could not launch Xcode, which is needed for device pairing. Make sure Xcode is installed.";

    DeviceRuns(QWidget* host, QPointer<PreviewControllers> previews, std::shared_ptr<UserDefaults> defaults, Environment environment);
    ~DeviceRuns() override;

    // The operations of the physical-device menu and of the alerts' and sheet's buttons.
    void startDeviceRun(ConnectedDevice device);
    void selectDevelopmentTeam(DevelopmentTeam team);
    void continueAfterDeveloperModeGuidance();
    void cancelPendingDeviceRun();
    // During a pairing wait: the wait ends, nothing runs and no alert shows. Otherwise the
    // device group is asked to stop.
    void stopDeviceRun();
    void learnMore();
    void openXcode();
    // The window's session is ending: the attempts stop and nothing reads the session again.
    void retire();

    // "iPhone", "iPad", "Apple Watch" or "device".
    static std::string deviceName(Device::Family family);
    static std::string pairingTimeoutText(Device::Family family);
    static std::vector<std::string> developerModeSteps(Device::Family family);
    // The family the sheet or the timeout text names: the pending device's, the active one's, or
    // the project's platforms'.
    Device::Family developerModeSheetFamily() const;
    Device::Family pairingTimeoutFamily() const;

    Observable<bool>& showSigningRequiredAlert() { return m_showSigningRequiredAlert; }
    Observable<bool>& showTeamPickerAlert() { return m_showTeamPickerAlert; }
    Observable<bool>& showDeveloperModeSheet() { return m_showDeveloperModeSheet; }
    Observable<bool>& showPairingTimeoutAlert() { return m_showPairingTimeoutAlert; }
    const Observable<std::vector<DevelopmentTeam>>& availableDevelopmentTeams() const { return m_availableDevelopmentTeams; }
    const Observable<std::optional<ConnectedDevice>>& pendingDeviceRun() const { return m_pendingDeviceRun; }
    const Observable<std::optional<std::string>>& waitingForPairingDeviceID() const { return m_waitingForPairingDeviceID; }
    Observable<std::optional<std::string>>& deviceRunError() { return m_deviceRunError; }
    const std::shared_ptr<TaskHandle>& pairingTask() const { return m_pairingTask; }
    std::optional<std::string> storedSigningTeamID() const;
    std::vector<std::string> developerModeAlertShownDevices() const;

    // What is up now, for tests and screen readers: the alerts and the sheet.
    QMessageBox* signingRequiredAlert() const { return m_signingRequiredAlert; }
    QMessageBox* teamPickerAlert() const { return m_teamPickerAlert; }
    QMessageBox* pairingTimeoutAlert() const { return m_pairingTimeoutAlert; }
    QMessageBox* runFailedAlert() const { return m_runFailedAlert; }
    QDialog* developerModeSheet() const { return m_developerModeSheet; }

private:
    static Task<> prepareDeviceRun(QPointer<DeviceRuns> self, ConnectedDevice device, std::stop_token stop);
    static Task<> runOnDevice(QPointer<DeviceRuns> self, ConnectedDevice device, std::stop_token stop);
    static Task<> launchXcodeForPairing(QPointer<DeviceRuns> self, std::stop_token stop);
    static Task<> buildAndRunOnDevice(QPointer<DeviceRuns> self, ConnectedDevice device, std::stop_token stop);
    // Keeps the attempt in `pairingTask`; the attempt it replaces goes on undisturbed.
    void startAttempt(std::function<Task<>(std::stop_token)> work);
    void recordDeveloperModeShown(const std::string& udid);
    void watchRunStatus();

    // The presentations follow the flags; each closing resets its flag.
    void present();
    void presentSigningRequired();
    void presentTeamPicker();
    void presentDeveloperModeSheet();
    void presentPairingTimeout();
    void presentRunFailed();
    QMessageBox* makeAlert(const QString& name, const QString& title, const QString& message);

    QPointer<QWidget> m_host;
    QPointer<PreviewControllers> m_previews;
    std::shared_ptr<UserDefaults> m_defaults;
    Environment m_environment;

    Observable<bool> m_showSigningRequiredAlert { false };
    Observable<bool> m_showTeamPickerAlert { false };
    Observable<bool> m_showDeveloperModeSheet { false };
    Observable<bool> m_showPairingTimeoutAlert { false };
    Observable<std::vector<DevelopmentTeam>> m_availableDevelopmentTeams;
    Observable<std::optional<ConnectedDevice>> m_pendingDeviceRun { std::nullopt };
    Observable<std::optional<std::string>> m_waitingForPairingDeviceID { std::nullopt };
    Observable<std::optional<std::string>> m_deviceRunError { std::nullopt };
    std::shared_ptr<TaskHandle> m_pairingTask;
    // Attempts that a newer request replaced: they run on to their end.
    std::vector<std::shared_ptr<TaskHandle>> m_replacedAttempts;

    const void* m_watchedGroup = nullptr;
    std::optional<RunStatus> m_lastStatus;
    std::vector<ObservableSubscription> m_watches;
    ObservableSubscription m_previewsWatch;

    QPointer<QMessageBox> m_signingRequiredAlert;
    QPointer<QMessageBox> m_teamPickerAlert;
    QPointer<QMessageBox> m_pairingTimeoutAlert;
    QPointer<QMessageBox> m_runFailedAlert;
    QPointer<QDialog> m_developerModeSheet;
};

} // namespace vorlix
