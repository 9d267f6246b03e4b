#include "App/Shell/LostMessageAlert.h"

#include "App/Kit/OKAlert.h"
#include "App/Shell/InFlightSends.h"
#include "Base/Settings/UserDefaults.h"

#include <QMessageBox>
#include <QPushButton>
#include <QWidget>

namespace vorlix {

LostMessageAlert::LostMessageAlert(
    Binding<OpenProject> project, std::function<bool()> isEnabled, std::shared_ptr<UserDefaults> defaults, QWidget* window)
    : QObject(window)
    , m_project(std::move(project))
    , m_isEnabled(std::move(isEnabled))
    , m_defaults(defaults ? std::move(defaults) : UserDefaults::standard())
    , m_window(window)
{
    m_projectWatch = m_project.observe([this] { check(); });
    check();
}

LostMessageAlert::~LostMessageAlert()
{
    m_projectWatch = {};
    delete m_alert.data();
}

void LostMessageAlert::check()
{
    const auto projectID = m_project.get().classicProjectID();
    // Other changes of the window's value keep the project: it was looked at already.
    if (m_hasChecked && projectID == m_checked)
        return;
    m_hasChecked = true;
    m_checked = projectID;
    if (!projectID || !m_isEnabled || !m_isEnabled() || !m_window)
        return;
    if (!InFlightSends::consumeSendInProgress(projectID->rawValue(), *m_defaults))
        return;
    if (m_alert)
        return;
    m_alert = makeOKAlert(m_window, QStringLiteral("lost-message-alert"), QString::fromUtf8(title), [self = QPointer(this)] {
        if (self)
            self->m_alert = nullptr;
    });
    m_alert->setInformativeText(QString::fromUtf8(message));
    m_alert->open();
}

} // namespace vorlix
