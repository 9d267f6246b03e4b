/*
 * Shows an alert while the bound classic project's state holds a list of unsupported frameworks,
 * and takes it down when the list goes. A change of the bound project and a change in the watched
 * state both run refresh(), which compares the state with what is on screen. Closing the alert
 * runs closed(), which empties the list in the state. m_isClosing keeps these two paths from
 * answering each other.
 */
#include "App/ProjectWindow/UnsupportedFrameworksAlert.h"

#include "App/State/ProjectChangeWatch.h"
#include "App/State/ProjectStateManager.h"
#include "UIShared/Views/PlainAlertText.h"
#include "UIShared/Views/Alert.h"

#include <QMessageBox>
#include <QPushButton>
#include <QWidget>

namespace vorlix {

std::string UnsupportedFrameworksAlert::message(const std::vector<std::string>& frameworks)
{
    std::string names;
    // Joins with commas alone: "ARKit" and "HealthKit" become "ARKit, HealthKit", as the separator
    // is left out while names is still empty.
    for (const auto& name : frameworks)
        names += (names.empty() ? "" : ", ") + name;
    return "The code now imports frameworks that apps built with Vorlix can't use yet: " + names + ".";
}

UnsupportedFrameworksAlert::UnsupportedFrameworksAlert(
    std::shared_ptr<ProjectStateManager> stateManager, Binding<OpenProject> project, QWidget* window)
    : QObject(window)
    , m_stateManager(std::move(stateManager))
    , m_project(std::move(project))
    , m_window(window)
    , m_watch(new ProjectChangeWatch(
          m_stateManager, ProjectChangeWatch::Draft::ignored, [this] { refresh(); }, this))
{
    m_projectWatch = m_project.observe([this] {
        m_watch->watch(m_project.get());
        refresh();
    });
    // A list the project already holds is shown at once, without waiting for a change.
    m_watch->watch(m_project.get());
    refresh();
}

UnsupportedFrameworksAlert::~UnsupportedFrameworksAlert()
{
    m_projectWatch = {};
    if (m_alert) {
        m_isClosing = true;
        delete m_alert.data();
    }
}

void UnsupportedFrameworksAlert::refresh()
{
    if (!m_stateManager || !m_window || m_isClosing)
        return;
    const auto project = m_project.get();
    // A project without a classic ID counts as having no list, so switching to one takes the alert
    // down.
    const auto added = project.classicProjectID() ? m_stateManager->state(project)->addedUnsupportedFrameworks.value() : std::nullopt;
    if (!added) {
        if (m_alert) {
            m_isClosing = true;
            // close() emits finished, which leads to closed(); the flag makes that return early,
            // so this is not taken for the user's dismissal.
            m_alert->close();
            m_alert->deleteLater();
            m_alert = nullptr;
            m_isClosing = false;
        }
        m_shown.reset();
        return;
    }
    if (m_alert && m_shown == added->value)
        return;
    m_shown = added->value;
    if (!m_alert) {
        m_alert = makeAlert(m_window,
            AlertContent { .objectName = QStringLiteral("unsupported-frameworks-alert"),
                .icon = QMessageBox::Information,
                .accessibleName = QString::fromLatin1(title),
                .buttons = { { QStringLiteral("OK"), QMessageBox::AcceptRole } },
                .defaultButton = 0,
                .escapeButton = 0,
                .modality = Qt::WindowModal })
                      .box;
        connect(m_alert, &QMessageBox::finished, this, [this] { closed(); });
    }
    // Module names come from the project's code: never markup.
    setPlainAlertText(*m_alert, QString::fromLatin1(title), QString::fromStdString(message(added->value)));
    if (!m_alert->isVisible())
        m_alert->open();
}

void UnsupportedFrameworksAlert::closed()
{
    if (m_isClosing)
        return;
    m_isClosing = true;
    if (m_alert)
        m_alert->deleteLater();
    m_alert = nullptr;
    m_shown.reset();
    // Clearing the list can lead back to refresh() through the watch; the flag, still set, stops
    // it there.
    if (m_stateManager)
        m_stateManager->state(m_project.get())->addedUnsupportedFrameworks.set(std::nullopt);
    m_isClosing = false;
}

} // namespace vorlix
