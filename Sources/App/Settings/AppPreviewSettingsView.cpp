/*
 * Lets the user set the simulator budget and erase simulator data, with the setup wizard taking
 * the place of these settings while setup is incomplete. A stacked layout holds both pages and
 * showSetupOrSettings() picks one. Erasing runs from confirmErase() through eraseSimulatorData()
 * to the static coroutine erase(), which closes the project windows, erases and opens them again.
 * The flag m_isDeletingDevices spans that run, and refresh() turns it, together with the Xcode
 * device set preference, into the button and footer state.
 */
#include "App/Settings/AppPreviewSettingsView.h"

#include "App/Kit/SettingsPane.h"
#include "App/Settings/SimulatorBudgetSettingsRow.h"
#include "App/SimulatorSetup/SimulatorSetupView.h"
#include "App/State/AppStateManager.h"
#include "Base/Async/Detach.h"
#include "Simulator/Models/SimulatorBudget.h"
#include "UIShared/Controls/SettingsButtonBar.h"
#include "UIShared/Theme/Theme.h"
#include "UIShared/Views/Alert.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>

#include <vector>

namespace vorlix {

namespace {

const QString xcodeSetFooter = QStringLiteral(
    "This is disabled when Use Xcode Device Set is enabled in Vignettes (internal-only). Use Xcode to manage Xcode's device set.");
const QString eraseFooter = QStringLiteral("Erases data stored in Vorlix's simulators. This includes installed apps and files.\n\n"
                                           "Your projects and code will not be deleted. After erasing, projects you have open will be re-opened with a new simulator.");

} // namespace

AppPreviewSettingsView::AppPreviewSettingsView(Environment environment, QWidget* parent)
    : QWidget(parent)
    , m_environment(std::move(environment))
    , m_logger("app.vorlix.vorlix", "AppPreviewSettingsView")
{
    setObjectName(QStringLiteral("app-preview-settings"));
    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_settings = new QWidget(this);
    auto* layout = new QVBoxLayout(m_settings);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* pane = new SettingsPane(QStringLiteral("App Preview"), QStringLiteral("Manage simulators used by App Preview."), QStringLiteral("iphone"),
        SettingsTint::blue(), this);
    auto* performance = pane->addSection(QStringLiteral("Performance"),
        QStringLiteral("When the limit is reached, previewing a new device will pause an existing preview. "
                       "More previews will consume more memory and can reduce overall performance."));
    m_budget = new SimulatorBudgetSettingsRow(m_environment.defaults, performance, pane);
    auto* data = pane->addSection(QStringLiteral("Simulator Data"), eraseFooter);
    // Kept because refresh() swaps this label's text between the two footers.
    m_footer = pane->lastFooter();
    m_footer->setObjectName(QStringLiteral("simulator-data-footer"));
    // Created without a text; refresh() supplies it, as the wording depends on whether an erase is
    // running.
    m_erase = new QPushButton(pane);
    m_erase->setObjectName(QStringLiteral("erase-simulator-data"));
    auto* bar = new SettingsButtonBar(Qt::AlignLeading);
    bar->addButton(m_erase);
    data->addRow(bar);
    pane->finish();
    layout->addWidget(pane);
    m_stack->addWidget(m_settings);
    connect(m_erase, &QPushButton::clicked, this, [this] { confirmErase(); });
    m_watch = m_environment.defaults->observe(UseXcodeDeviceSetPreference::key, [this](const auto&) { refresh(); });
    // Must come after the button and the footer exist, since refresh() uses both without a check.
    refresh();
    // Without a manager nothing is watched and showSetupOrSettings() returns at once. The settings
    // page then shows because it was the first one added to the stack.
    if (m_environment.simulatorSetup.manager)
        m_setupWatch = m_environment.simulatorSetup.manager->stateChanges().observe([this](std::uint64_t) { showSetupOrSettings(); });
    showSetupOrSettings();
}

AppPreviewSettingsView::~AppPreviewSettingsView() = default;

SimulatorSetupView* AppPreviewSettingsView::setupView() const
{
    // The wizard page stays in the stack after setup completes, so its existence alone is not
    // enough; it must also be the current page.
    return m_setup && m_stack->currentWidget() == m_setup ? m_setupView : nullptr;
}

void AppPreviewSettingsView::showSetupOrSettings()
{
    SimulatorSetupManager* manager = m_environment.simulatorSetup.manager;
    if (!manager)
        return;
    // A completed setup is never checked again, so the settings, once shown, stay.
    if (manager->state().isComplete()) {
        m_stack->setCurrentWidget(m_settings);
        return;
    }
    // The wizard is built the first time it is needed and reused on later state changes. If setup
    // is already complete when the pane opens, it is not created.
    if (!m_setup) {
        m_setup = new QScrollArea(this);
        m_setup->setObjectName(QStringLiteral("app-preview-settings-setup"));
        m_setup->setWidgetResizable(true);
        m_setup->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_setup->setFrameShape(QFrame::NoFrame);
        auto* padded = new QWidget;
        auto* column = new QVBoxLayout(padded);
        column->setContentsMargins(Theme::standard, Theme::standard, Theme::standard, Theme::standard);
        m_setupView = new SimulatorSetupView(m_environment.simulatorSetup, padded);
        column->addWidget(m_setupView);
        column->addStretch();
        // The scroll area takes ownership here, which is why the padded widget was created without
        // a parent.
        m_setup->setWidget(padded);
        m_stack->addWidget(m_setup);
    }
    m_stack->setCurrentWidget(m_setup);
}

void AppPreviewSettingsView::refresh()
{
    const bool usesXcodeSet = settingValue<UseXcodeDeviceSetPreference>(*m_environment.defaults);
    m_erase->setText(m_isDeletingDevices ? QStringLiteral("Deleting…") : QStringLiteral("Erase Simulator Data…"));
    // Either condition disables the button, but only a running erase changes its text: with the
    // Xcode set in use and no erase running it still reads "Erase Simulator Data…", and the footer
    // gives the reason.
    m_erase->setEnabled(!usesXcodeSet && !m_isDeletingDevices);
    m_footer->setText(usesXcodeSet ? xcodeSetFooter : eraseFooter);
}

void AppPreviewSettingsView::confirmErase()
{
    // The alert is deleted when closed, which clears this QPointer, so a second question can be
    // asked only after the first is gone.
    if (m_confirmation)
        return;
    const auto alert = makeAlert(this,
        AlertContent { .objectName = QStringLiteral("erase-simulator-data-confirmation"),
            .icon = QMessageBox::Warning,
            .windowTitle = QStringLiteral("Erase Simulator Data"),
            .text = QStringLiteral("Are you sure you want to erase simulator data?"),
            .informativeText = QStringLiteral("Data stored in Vorlix's simulators, like installed apps and files, will be permanently deleted.\n\n"
                                              "Your projects and code will not be deleted. After erasing, projects you have open will be re-opened with a new simulator."),
            .buttons = { { QStringLiteral("Erase Simulator Data"), QMessageBox::DestructiveRole }, { QStringLiteral("Cancel"), QMessageBox::RejectRole } },
            // The erase cannot be undone: Return and Escape answer Cancel, erasing takes a click.
            .defaultButton = 1,
            .escapeButton = 1,
            .modality = Qt::WindowModal,
            .lifetime = AlertContent::Lifetime::deletedOnClose });
    auto* dialog = alert.box;
    auto* eraseButton = alert.buttons[0];
    // Compares with the button at index 0, the destructive one in the list above, so any other
    // answer leaves the data alone.
    connect(dialog, &QMessageBox::buttonClicked, this, [this, eraseButton](QAbstractButton* button) {
        if (button == eraseButton)
            eraseSimulatorData();
    });
    m_confirmation = dialog;
    // Returns without waiting; the answer arrives later through the connection above.
    dialog->open();
}

void AppPreviewSettingsView::eraseSimulatorData()
{
    // The switch may have turned on while the question was up: Xcode's own set is never erased.
    if (m_isDeletingDevices || settingValue<UseXcodeDeviceSetPreference>(*m_environment.defaults))
        return;
    // Set before the coroutine starts, so the button is already disabled and a further call
    // returns early while the erase is under way.
    m_isDeletingDevices = true;
    refresh();
    // The environment is passed by value, so the callbacks and the defaults stay available if the
    // pane is closed during the erase. The state manager is a plain pointer and has to outlive the
    // run.
    detach(erase(QPointer<AppPreviewSettingsView>(this), m_environment), m_logger);
}

Task<> AppPreviewSettingsView::erase(QPointer<AppPreviewSettingsView> self, Environment environment)
{
    AppStateManager& state = *environment.appStateManager;
    // The open projects are copied before any window is dismissed. The list is needed again for
    // reopening, and the loops then do not depend on a collection that closing windows may change.
    std::vector<OpenProject> projects;
    for (const auto& [id, project] : state.openProjectWindowsByID())
        projects.push_back(project);
    if (!projects.empty()) {
        // Has to be set before the first window goes; otherwise closing the last project could
        // bring up the home window.
        state.shouldSuppressHomeWindowOnProjectClose.set(true);
        for (const auto& project : projects)
            environment.dismissProjectWindow(project);
    }
    // The coroutine waits here, so windows are reopened only after the erase has finished. With no
    // callback set, the projects are just closed and reopened.
    if (environment.eraseAllDevices)
        co_await environment.eraseAllDevices();
    for (const auto& project : projects)
        environment.openProjectWindow(project);
    // Lifted only after the reopening calls. With no open projects the flag was not raised here,
    // and it is still set to false.
    state.shouldSuppressHomeWindowOnProjectClose.set(false);
    // The pane may have been destroyed during the wait; the projects have been reopened
    // regardless, and only the button state is skipped.
    if (self) {
        self->m_isDeletingDevices = false;
        self->refresh();
    }
}

} // namespace vorlix
