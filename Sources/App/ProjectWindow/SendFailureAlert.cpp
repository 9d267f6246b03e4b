/*
 * Turns a project's message send failure into a window-modal alert and keeps the two in step. A
 * change watch and the project binding both lead to refresh(), which opens, updates or closes the
 * alert according to the failure the state manager holds. When the user closes the alert, closed()
 * clears that failure. `m_isClosing` separates the two directions, so that closing from code is
 * not taken for an acknowledgement.
 */
#include "App/ProjectWindow/SendFailureAlert.h"

#include "App/Errors/ServiceErrorTexts.h"
#include "App/State/ProjectChangeWatch.h"
#include "App/State/ProjectStateManager.h"
#include "Foundation/Utilities/DisplayDescription.h"
#include "UIShared/Views/PlainAlertText.h"
#include "UIShared/Views/Alert.h"

#include <QDesktopServices>
#include <QMessageBox>
#include <QPushButton>
#include <QWidget>

namespace vorlix {

// An import failure has fixed texts, ignores any underlying error and never offers the status
// page. For the rest, the error's description, if there is one, decides both the message and
// whether the status page is offered.
SendFailureAlert::Content SendFailureAlert::content(const ProjectState::MessageSendFailureError& failure)
{
    using ID = ProjectState::MessageSendFailureError::ID;
    Content content;
    if (failure.id() == ID::importFailed) {
        content.title = "Import failed";
        content.message = ServiceErrorTexts::messageSendFailureText(std::nullopt);
        return content;
    }
    content.title = "Message failed to send";
    const auto error = failure.underlyingError();
    const std::optional<std::string> description = error ? std::optional(displayDescription(error)) : std::nullopt;
    content.message = ServiceErrorTexts::messageSendFailureText(description);
    content.offersStatusPage = ServiceErrorTexts::isServiceOutageError(description);
    // Cut by characters, not bytes, so the text stays valid UTF-8.
    const QString whole = QString::fromStdString(content.message);
    if (std::size_t(whole.size()) > longestMessage)
        content.message = whole.left(qsizetype(longestMessage)).toStdString() + "\u2026";
    return content;
}

SendFailureAlert::SendFailureAlert(
    std::shared_ptr<ProjectStateManager> stateManager, Binding<OpenProject> project, QWidget* window, QUrl statusPage, OpenURL openURL)
    : QObject(window)
    , m_stateManager(std::move(stateManager))
    , m_project(std::move(project))
    , m_window(window)
    , m_statusPage(std::move(statusPage))
    , m_openURL(openURL ? std::move(openURL) : OpenURL([](const QUrl& url) { QDesktopServices::openUrl(url); }))
    , m_watch(new ProjectChangeWatch(m_stateManager, ProjectChangeWatch::Draft::ignored, [this] { refresh(); }, this))
{
    // When the window moves to another project, the watch has to be pointed at it before the
    // refresh, or later changes of the new project would go unnoticed.
    m_projectWatch = m_project.observe([this] {
        m_watch->watch(m_project.get());
        refresh();
    });
    m_watch->watch(m_project.get());
    refresh();
}

SendFailureAlert::~SendFailureAlert()
{
    m_projectWatch = {};
    if (m_alert) {
        // Set before the delete so that a finished signal sent on the way is ignored and the
        // failure stays recorded.
        m_isClosing = true;
        delete m_alert.data();
    }
}

QMessageBox* SendFailureAlert::alert() const
{
    return m_alert;
}

void SendFailureAlert::refresh()
{
    // The `m_isClosing` check stops a change reported while the alert is closing from opening it
    // again.
    if (!m_stateManager || !m_window || m_isClosing)
        return;
    const auto failure = m_stateManager->messageSendFailure(m_project.get());
    if (!failure) {
        if (m_alert) {
            // The failure has already gone, so the flag makes closed() return early when close()
            // emits finished; otherwise it would clear the failure state a second time.
            m_isClosing = true;
            m_alert->close();
            m_alert->deleteLater();
            m_alert = nullptr;
            m_isClosing = false;
        }
        // Forgotten together with the alert, so the same failure occurring later counts as new.
        m_shown.reset();
        return;
    }
    const Content shown = content(*failure);
    // Other changes of the project are told here too: a shown alert stays as it is.
    if (m_alert && m_shown == shown)
        return;
    m_shown = shown;
    if (!m_alert) {
        // Its texts and buttons are the failure's, set each time it is shown.
        m_alert = makeAlert(m_window,
            AlertContent { .objectName = QStringLiteral("send-failure-alert"), .icon = QMessageBox::Warning, .modality = Qt::WindowModal })
                      .box;
        connect(m_alert, &QMessageBox::finished, this, [this] { closed(); });
    }
    // The failure's own words, never read as markup.
    setPlainAlertText(*m_alert, QString::fromStdString(shown.title), QString::fromStdString(shown.message));
    m_alert->setAccessibleName(QString::fromStdString(shown.title));
    // An alert that is already open is reused when the failure changes, so the old buttons go
    // first; otherwise each update would add another "OK".
    for (QAbstractButton* button : m_alert->buttons())
        m_alert->removeButton(button);
    auto* ok = m_alert->addButton(QStringLiteral("OK"), QMessageBox::RejectRole);
    m_alert->setDefaultButton(ok);
    // Makes the Escape key and the window's close button act as "OK", also when the status page
    // button is present.
    m_alert->setEscapeButton(ok);
    if (shown.offersStatusPage) {
        auto* status = m_alert->addButton(QStringLiteral("View Status Page"), QMessageBox::AcceptRole);
        connect(status, &QAbstractButton::clicked, this, [this] {
            // Only a valid http or https address is handed on; with another scheme the click just
            // closes the alert.
            if (m_statusPage.isValid() && (m_statusPage.scheme() == QLatin1String("https") || m_statusPage.scheme() == QLatin1String("http")))
                m_openURL(m_statusPage);
        });
    }
    // open() returns at once, so the result arrives through the finished signal connected above.
    if (!m_alert->isVisible())
        m_alert->open();
}

// Runs when the user dismisses the alert with either button. The alert is deleted later because
// this is called from its own signal.
void SendFailureAlert::closed()
{
    if (m_isClosing)
        return;
    // Held until the failure has been cleared, so that a refresh() set off by the clearing returns
    // early.
    m_isClosing = true;
    if (m_alert)
        m_alert->deleteLater();
    m_alert = nullptr;
    m_shown.reset();
    // Closing it is the user's acknowledgement: the failure goes (for an agent project, the
    // agent's error the controller holds).
    if (m_stateManager)
        m_stateManager->setMessageSendFailure(std::nullopt, m_project.get());
    m_isClosing = false;
}

} // namespace vorlix
