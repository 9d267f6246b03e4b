#pragma once

#include "App/SimulatorSetup/SimulatorSetupCard.h"
#include "App/SimulatorSetup/SimulatorSetupEnvironment.h"
#include "Base/Async/Task.h"
#include "Foundation/Versions/SemanticVersion.h"

#include <QPointer>
#include <QPushButton>

#include <optional>

namespace vorlix {

// The four steps done in another application: a title, one button that sends the user there,
// and for most a line of explanation. Each click tells analytics first, then acts.
class InstallXcodeStepView : public SimulatorSetupCard {
public:
    explicit InstallXcodeStepView(SimulatorSetupEnvironment environment, QWidget* parent = nullptr);
    QPushButton* button() const { return m_button; }

private:
    QPushButton* m_button;
};

// What the version step shows and where its button goes: the fixed minimums and links, and
// whether the running system is the thing to update.
struct CheckXcodeVersionValues {
    using OperatingSystemVersion = SimulatorSetupManager::OperatingSystemVersion;

    SemanticVersion minimumXcodeVersion = SimulatorSetupManager::minimumXcodeVersion;
    OperatingSystemVersion minimumMacOSVersion = SimulatorSetupManager::minimumMacOSVersion;
    bool requiresMacOSUpdate = SimulatorSetupManager::requiresMacOSUpdate();
    // The running system's, from the process information; none where there is no macOS.
    std::optional<OperatingSystemVersion> runningMacOSVersion = SimulatorSetupManager::runningMacOSVersion();
    QStringList softwareUpdateSettingsURLStrings = SetupWorkspace::softwareUpdateSettingsURLStrings;
    QString appStoreURLString = SetupWorkspace::appStoreURLString;
};

class CheckXcodeVersionStepView : public SimulatorSetupCard {
public:
    using OperatingSystemVersion = SimulatorSetupManager::OperatingSystemVersion;

    using Values = CheckXcodeVersionValues;

    CheckXcodeVersionStepView(SimulatorSetupEnvironment environment, Values values, QWidget* parent = nullptr);
    QPushButton* button() const { return m_button; }

    static QString requirementText(const Values& values);
    // Major and minor, then the patch only when it is above 0.
    static QString operatingSystemVersionString(const OperatingSystemVersion& version);
    void openSoftwareUpdateSettings() const;
    void openAppStore() const;

private:
    SimulatorSetupEnvironment m_environment;
    Values m_values;
    QPushButton* m_button;
};

class AcceptLicenseStepView : public SimulatorSetupCard {
public:
    explicit AcceptLicenseStepView(SimulatorSetupEnvironment environment, QWidget* parent = nullptr);
    QPushButton* button() const { return m_button; }

private:
    QPushButton* m_button;
};

class InstallRequiredComponentsStepView : public SimulatorSetupCard {
public:
    explicit InstallRequiredComponentsStepView(SimulatorSetupEnvironment environment, QWidget* parent = nullptr);
    QPushButton* button() const { return m_button; }

private:
    QPushButton* m_button;
};

// Opens the Xcode of the active developer directory, or "/Applications/Xcode.app" when it
// cannot be resolved; returns at once.
void openXcode(const SetupWorkspace& workspace, SimulatorSetupManager::Step step);

} // namespace vorlix
