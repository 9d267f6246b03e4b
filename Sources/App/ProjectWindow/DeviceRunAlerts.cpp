// The alerts and the sheet of a device run, each shown while its flag (or the error text) is
// set and resetting it when it closes.
#include "App/ProjectWindow/DeveloperModeSheet.h"
#include "App/ProjectWindow/DeviceRuns.h"
#include "UIShared/Views/Alert.h"

#include <QPushButton>

namespace vorlix {

namespace {

// Closes an alert the flag no longer asks for, without its buttons' choices following.
template<class Dialog>
void close(QPointer<Dialog>& dialog, QObject* receiver)
{
    // The pointer is empty when nothing was shown or when Qt has already destroyed the dialog.
    if (!dialog)
        return;
    // Cuts the dialog's own signals to the receiver, so its finished handler cannot reset a flag
    // that may be raised again by then.
    dialog->disconnect(receiver);
    // The call may come from inside the dialog's own finished signal, so deletion waits for the
    // event loop instead of happening under the running code.
    dialog->deleteLater();
    // Cleared at once, since the present methods take a set pointer to mean the alert is already
    // up.
    dialog = nullptr;
}

} // namespace

QMessageBox* DeviceRuns::makeAlert(const QString& name, const QString& title, const QString& message)
{
    return vorlix::makeAlert(m_host,
        AlertContent {
            .objectName = name, .icon = QMessageBox::Warning, .windowTitle = title, .text = title, .informativeText = message, .accessibleName = title })
        .box;
}

// Runs on a change of any watched flag and looks at all five. That is harmless because each step
// shows its dialog just when the flag is set and none is up yet.
void DeviceRuns::present()
{
    presentSigningRequired();
    presentTeamPicker();
    presentDeveloperModeSheet();
    presentPairingTimeout();
    presentRunFailed();
}

void DeviceRuns::presentSigningRequired()
{
    if (!m_showSigningRequiredAlert.value()) {
        close(m_signingRequiredAlert, this);
        return;
    }
    if (m_signingRequiredAlert)
        return;
    m_signingRequiredAlert = makeAlert(QStringLiteral("signing-required"), QStringLiteral("Signing Required"),
        QStringLiteral("To run on a connected device, sign in with your Apple ID in Xcode \u2192 Settings \u2192 Apple Accounts."));
    // No device is kept pending for this alert, so after signing in the user has to start the run
    // again.
    auto* open = m_signingRequiredAlert->addButton(QStringLiteral("Open Xcode"), QMessageBox::AcceptRole);
    auto* cancel = m_signingRequiredAlert->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    m_signingRequiredAlert->setEscapeButton(cancel);
    connect(open, &QPushButton::clicked, this, [this] { openXcode(); });
    connect(m_signingRequiredAlert, &QDialog::finished, this, [this] { m_showSigningRequiredAlert.set(false); });
    // open() returns without waiting for an answer, so choices come back through the signals
    // connected above.
    m_signingRequiredAlert->open();
}

void DeviceRuns::presentTeamPicker()
{
    if (!m_showTeamPickerAlert.value()) {
        close(m_teamPickerAlert, this);
        return;
    }
    if (m_teamPickerAlert)
        return;
    m_teamPickerAlert = makeAlert(QStringLiteral("team-picker"), QStringLiteral("Select Development Team"),
        QStringLiteral("Choose which development team to use for device builds."));
    // The list is read once, while the alert is built, so it has to be filled before the flag goes
    // up. prepareDeviceRun sets it in that order.
    for (const DevelopmentTeam& team : m_availableDevelopmentTeams.value()) {
        auto* button = m_teamPickerAlert->addButton(QString::fromStdString(team.teamName), QMessageBox::AcceptRole);
        button->setAccessibleName(button->text());
        // The team is captured by value, because the click comes long after this loop and the list
        // may have changed by then.
        connect(button, &QPushButton::clicked, this, [this, team] { selectDevelopmentTeam(team); });
    }
    auto* cancel = m_teamPickerAlert->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    // Pressing Escape clicks Cancel, so the pending run is dropped that way as well.
    m_teamPickerAlert->setEscapeButton(cancel);
    connect(cancel, &QPushButton::clicked, this, [this] { cancelPendingDeviceRun(); });
    connect(m_teamPickerAlert, &QDialog::finished, this, [this] { m_showTeamPickerAlert.set(false); });
    m_teamPickerAlert->open();
}

void DeviceRuns::presentDeveloperModeSheet()
{
    if (!m_showDeveloperModeSheet.value()) {
        close(m_developerModeSheet, this);
        return;
    }
    if (m_developerModeSheet)
        return;
    // The sheet holds these callbacks and belongs to the host, not to this object, so each one
    // checks that this object still exists.
    const QPointer<DeviceRuns> self(this);
    DeveloperModeSheet::Actions actions {
        [self] {
            if (self)
                self->continueAfterDeveloperModeGuidance();
        },
        [self] {
            if (self)
                self->cancelPendingDeviceRun();
        },
        [self] {
            if (self)
                self->learnMore();
        },
    };
    // The family comes from the pending device when there is one, so that device has to be stored
    // before the flag is raised.
    auto* sheet = new DeveloperModeSheet(developerModeSheetFamily(), std::move(actions),
        VorlixClient::supportEmailURL(m_environment.session, "Developer Mode Help"), m_host);
    // Stored before the sheet opens, so that another call of present() finds it and does not build
    // a second one.
    m_developerModeSheet = sheet;
    // The flag goes down as the sheet closes, before its button's action runs.
    connect(sheet, &QDialog::finished, this, [this] { m_showDeveloperModeSheet.set(false); });
    sheet->open();
}

void DeviceRuns::presentPairingTimeout()
{
    if (!m_showPairingTimeoutAlert.value()) {
        close(m_pairingTimeoutAlert, this);
        return;
    }
    if (m_pairingTimeoutAlert)
        return;
    m_pairingTimeoutAlert = makeAlert(QStringLiteral("pairing-timeout"), QStringLiteral("Unable to Connect"),
        QString::fromStdString(pairingTimeoutText(pairingTimeoutFamily())));
    m_pairingTimeoutAlert->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    connect(m_pairingTimeoutAlert, &QDialog::finished, this, [this] { m_showPairingTimeoutAlert.set(false); });
    m_pairingTimeoutAlert->open();
}

void DeviceRuns::presentRunFailed()
{
    const auto& error = m_deviceRunError.value();
    if (!error) {
        close(m_runFailedAlert, this);
        return;
    }
    // An error without text still counts as an error and gets the general sentence; only an absent
    // one closes the alert.
    const QString message = QString::fromStdString(error->empty() ? "An error occurred while running on device." : *error);
    if (m_runFailedAlert) {
        // A new failure while the alert is up replaces its text instead of stacking a second
        // alert.
        m_runFailedAlert->setInformativeText(message);
        return;
    }
    m_runFailedAlert = makeAlert(QStringLiteral("device-run-failed"), QStringLiteral("Run on Device Failed"), message);
    m_runFailedAlert->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    connect(m_runFailedAlert, &QDialog::finished, this, [this] { m_deviceRunError.set(std::nullopt); });
    m_runFailedAlert->open();
}

} // namespace vorlix
