/*
 * Builds the cards for the setup steps that are finished outside this application and wires their
 * buttons. A click goes through the environment's SetupWorkspace, which decides what really opens,
 * with the step passed along so that it can pick the matching help page. The Xcode version card
 * also words its requirement and chooses its destination from one set of values, so text, button
 * and target agree. Opening Xcode is asynchronous, because its location has to be awaited first.
 */
#include "App/SimulatorSetup/SetupStepViews.h"

#include "Base/Async/Detach.h"
#include "Base/Async/LoggingFailure.h"
#include "Base/Logging/Logger.h"
#include "Service/Analytics/Analytics.h"
#include "Simulator/Models/DeveloperDirectory.h"

#include <QBoxLayout>

namespace vorlix {

namespace {

using Step = SimulatorSetupManager::Step;

// A function-local static is built on first use, which C++ makes thread-safe, and the returned
// reference stays valid for later calls.
const Logger& setupStepViewsLogger()
{
    static const Logger instance("app.vorlix.vorlix", "SimulatorSetup");
    return instance;
}

// Without analytics the event is dropped, so callers need not check the pointer themselves.
void track(const SimulatorSetupEnvironment& environment, const std::string& event, JSON properties)
{
    if (environment.analytics)
        environment.analytics->track(event, std::move(properties), AnalyticsFeature::simulatorSetup());
}

// The simple steps' content: the title, a flexible space and the button.
void placeRow(SimulatorSetupCard* card, const QString& title, QPushButton* button)
{
    // The layout goes on the empty widget the card was constructed with. Call this once per card,
    // since a QWidget holds one layout and refuses a second.
    auto* layout = new QHBoxLayout(card->content());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(SimulatorSetupCard::titleRow(title, button, card->content()));
}

QPushButton* stepButton(const QString& title, QWidget* parent)
{
    auto* button = new QPushButton(title, parent);
    button->setObjectName(QStringLiteral("setup-step-button"));
    button->setAccessibleName(title);
    // Inside a dialog, the default button is the one Return presses.
    button->setDefault(true);
    return button;
}

// The workspace is taken by value because the coroutine can still be suspended after the caller's
// reference has gone; the copy lives in the coroutine frame.
Task<> openXcodeApplication(SetupWorkspace workspace, Step step)
{
    const auto found = co_await ignoringFailure(DeveloperDirectory::xcodeApplicationURL(false));
    // With no location found, the fixed path stands in, so the step's button still leads
    // somewhere.
    const QUrl application = found.value_or(QUrl::fromLocalFile(SetupWorkspace::xcodeFallbackPath));
    workspace.open(application, step);
}

} // namespace

void openXcode(const SetupWorkspace& workspace, Step step)
{
    // Nothing is reported back to the caller; the logger is handed over with the task instead.
    detach(openXcodeApplication(workspace, step), setupStepViewsLogger());
}

// The base class is constructed first, so content() already exists when placeRow fills it. The
// button starts as a child of the card and moves into the title row when that row's layout takes
// it.
InstallXcodeStepView::InstallXcodeStepView(SimulatorSetupEnvironment environment, QWidget* parent)
    : SimulatorSetupCard(new QWidget, nullptr, parent)
    , m_button(stepButton(QStringLiteral("Open App Store"), this))
{
    setObjectName(QStringLiteral("setup-step-installXcode"));
    placeRow(this, QStringLiteral("Install Xcode"), m_button);
    // The lambda keeps its own copy of the environment, as the constructor's parameter is gone by
    // the time of a click. The analytics pointer inside is copied as a pointer, so its target must
    // outlive the card.
    connect(m_button, &QPushButton::clicked, this, [environment] {
        track(environment, "Clicked Open App Store", JSON { { "step", "installXcode" } });
        const QUrl url(SetupWorkspace::appStoreURLString);
        if (url.isValid())
            environment.workspace.open(url, Step::installXcode);
    });
}

// The button's title reads m_values, not the parameter, which has been moved from by then. This
// depends on m_values being declared before m_button, because members initialize in declaration
// order.
CheckXcodeVersionStepView::CheckXcodeVersionStepView(SimulatorSetupEnvironment environment, Values values, QWidget* parent)
    : SimulatorSetupCard(new QWidget, nullptr, parent)
    , m_environment(std::move(environment))
    , m_values(std::move(values))
    , m_button(stepButton(m_values.requiresMacOSUpdate ? QStringLiteral("Open System Settings") : QStringLiteral("Open App Store"), this))
{
    setObjectName(QStringLiteral("setup-step-checkXcodeVersion"));
    placeRow(this, m_values.requiresMacOSUpdate ? QStringLiteral("Update macOS") : QStringLiteral("Update Xcode"), m_button);
    // The base was given no footer, so the requirement line is added here, under the row.
    setFooter(footerText(requirementText(m_values)));
    connect(m_button, &QPushButton::clicked, this, [this] {
        const bool macOS = m_values.requiresMacOSUpdate;
        track(m_environment, macOS ? "Clicked Open System Settings" : "Clicked Open App Store",
            JSON { { "step", "checkXcodeVersion" }, { "requiresMacOSUpdate", macOS } });
        if (macOS)
            openSoftwareUpdateSettings();
        else
            openAppStore();
    });
}

// Version 14.6.1 gives "14.6.1", while 14.6.0 gives "14.6".
QString CheckXcodeVersionStepView::operatingSystemVersionString(const OperatingSystemVersion& version)
{
    QString text = QStringLiteral("%1.%2").arg(version.major).arg(version.minor);
    if (version.patch > 0)
        text += QStringLiteral(".%1").arg(version.patch);
    return text;
}

// Only the macOS wording names the running version. When that is unknown, a default-constructed
// version is printed in its place, so the sentence is still complete.
QString CheckXcodeVersionStepView::requirementText(const Values& values)
{
    if (values.requiresMacOSUpdate)
        return QStringLiteral("macOS ") + operatingSystemVersionString(values.minimumMacOSVersion)
            + QStringLiteral(" or later is required. You're on macOS ")
            + operatingSystemVersionString(values.runningMacOSVersion.value_or(OperatingSystemVersion {})) + QStringLiteral(".");
    return QStringLiteral("Xcode ") + QString::fromStdString(values.minimumXcodeVersion.description())
        + QStringLiteral(" or later is required.");
}

void CheckXcodeVersionStepView::openSoftwareUpdateSettings() const
{
    // Candidates are tried in list order and the first one accepted ends the search.
    // SetupWorkspace::open sends an address that is not http or https to the step's help page, so
    // its result tells whether the browser took that page, not whether a settings pane exists.
    for (const QString& text : m_values.softwareUpdateSettingsURLStrings) {
        const QUrl url(text, QUrl::StrictMode);
        // Strict parsing rejects malformed text instead of repairing it, and a string without a
        // scheme names no destination. Either one moves on to the next candidate.
        if (!url.isValid() || url.scheme().isEmpty())
            continue;
        if (m_environment.workspace.open(url, Step::checkXcodeVersion))
            return;
    }
    m_environment.workspace.open(QUrl::fromLocalFile(SetupWorkspace::systemSettingsFallbackPath), Step::checkXcodeVersion);
}

// An address that is malformed or lacks a scheme makes the click do nothing further; there is no
// fallback as there is for the settings.
void CheckXcodeVersionStepView::openAppStore() const
{
    const QUrl url(m_values.appStoreURLString, QUrl::StrictMode);
    if (url.isValid() && !url.scheme().isEmpty())
        m_environment.workspace.open(url, Step::checkXcodeVersion);
}

// The footer is fixed text, so it can go straight to the base constructor, which places it under
// the row and takes it over.
AcceptLicenseStepView::AcceptLicenseStepView(SimulatorSetupEnvironment environment, QWidget* parent)
    : SimulatorSetupCard(new QWidget, footerText(QStringLiteral("Xcode will prompt you to review and accept the license.")), parent)
    , m_button(stepButton(QStringLiteral("Open Xcode"), this))
{
    setObjectName(QStringLiteral("setup-step-acceptLicense"));
    placeRow(this, QStringLiteral("Agree to Apple's terms"), m_button);
    connect(m_button, &QPushButton::clicked, this, [environment] {
        track(environment, "Clicked Open Xcode", JSON { { "step", "acceptLicense" } });
        openXcode(environment.workspace, Step::acceptLicense);
    });
}

InstallRequiredComponentsStepView::InstallRequiredComponentsStepView(SimulatorSetupEnvironment environment, QWidget* parent)
    : SimulatorSetupCard(new QWidget, footerText(QStringLiteral("Click \"Download & Install\" to continue.")), parent)
    , m_button(stepButton(QStringLiteral("Open Xcode"), this))
{
    setObjectName(QStringLiteral("setup-step-installRequiredComponents"));
    placeRow(this, QStringLiteral("Install required components"), m_button);
    connect(m_button, &QPushButton::clicked, this, [environment] { openXcode(environment.workspace, Step::installRequiredComponents); });
}

} // namespace vorlix
