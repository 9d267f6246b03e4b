/*
 * Waits until a window is shown while the client has a session, then asks whether a Claude or
 * ChatGPT login found in the home folder should be used. Showing the window and gaining a session
 * both lead to check(), which tests the conditions and builds the alert. A click goes to answer(),
 * which writes a stored flag. Each instance observes that flag and closes its own alert once it is
 * set.
 */
#include "App/Settings/AISubscriptionReuseAlert.h"

#include "AI/ClaudeCode/ClaudeCodeAuth.h"
#include "AI/Codex/CodexAuth.h"
#include "App/Kit/SettingsKeys.h"
#include "UIShared/Views/Alert.h"

#include <QEvent>
#include <QPushButton>

namespace vorlix {

std::optional<QString> AISubscriptionReuseAlert::title(bool claudeCode, bool codex)
{
    // The combined case comes first: with both logins found, the Claude test below would match and
    // leave ChatGPT out of the title.
    if (claudeCode && codex)
        return QStringLiteral("Use your Claude or ChatGPT subscription in Vorlix?");
    if (claudeCode)
        return QStringLiteral("Use your Claude subscription in Vorlix?");
    if (codex)
        return QStringLiteral("Use your ChatGPT subscription in Vorlix?");
    return std::nullopt;
}

QString AISubscriptionReuseAlert::message()
{
    return QStringLiteral("Connect your account in Settings to use it instead of Vorlix credits.");
}

AISubscriptionReuseAlert::AISubscriptionReuseAlert(
    QWidget* window, VorlixClient* client, std::shared_ptr<UserDefaults> defaults, OpenSettingsAction openSettings)
    : QObject(window)
    , m_window(window)
    , m_client(client)
    , m_defaults(std::move(defaults))
    , m_openSettings(std::move(openSettings))
{
    window->installEventFilter(this);
    if (m_client) {
        // Read before observing, so a session already present does not count as new. After that
        // only the step from none to some calls check(); a change from one session to another does
        // not.
        m_hadSession = m_client->session() != nullptr;
        m_sessionWatch = m_client->sessionChanges().observe([this](VorlixClient::Session* session) {
            const bool hasSession = session != nullptr;
            const bool became = hasSession && !m_hadSession;
            m_hadSession = hasSession;
            if (became)
                check();
        });
    }
    m_answerWatch
        = m_defaults->observe(SettingsKeys::HasShownAISubscriptionReuseAlert::key, [this](const std::optional<UserDefaults::Value>&) {
              if (settingValue<SettingsKeys::HasShownAISubscriptionReuseAlert>(*m_defaults) && m_alert)
                  m_alert->close();
          });
}

AISubscriptionReuseAlert::~AISubscriptionReuseAlert() = default;

bool AISubscriptionReuseAlert::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window && event->type() == QEvent::Show)
        check();
    return QObject::eventFilter(watched, event);
}

void AISubscriptionReuseAlert::check()
{
    if (settingValue<SettingsKeys::HasShownAISubscriptionReuseAlert>(*m_defaults) || m_alert || !m_client || !m_client->session()
        || !m_window)
        return;
    // The application's own folder is read only when the home folder holds a login.
    const bool claudeCode = AgentAuth::hasSystemClaudeCodeAuth() && !AgentAuth::hasClaudeCodeAuth();
    const bool codex = AgentAuth::hasSystemCodexAuth() && !AgentAuth::hasCodexAuth();
    const auto shownTitle = title(claudeCode, codex);
    if (!shownTitle)
        return;
    m_hasClaudeCodeAuth = claudeCode;
    m_hasCodexAuth = codex;
    // The alert is deleted when closed, which clears the QPointer m_alert. Until then check()
    // returns early, so showing the window again does not stack a second alert.
    const auto made = makeAlert(m_window,
        AlertContent { .objectName = QStringLiteral("ai-subscription-reuse-alert"),
            .icon = QMessageBox::Question,
            .windowTitle = *shownTitle,
            .text = *shownTitle,
            .informativeText = message(),
            .buttons = { { QStringLiteral("Open Settings"), QMessageBox::AcceptRole }, { QStringLiteral("Not Now"), QMessageBox::RejectRole } },
            .escapeButton = 1,
            .modality = Qt::WindowModal,
            .lifetime = AlertContent::Lifetime::deletedOnClose });
    auto* alert = made.box;
    // Index 0 is Open Settings in the list above; reordering that list would change which click
    // opens the settings.
    auto* open = made.buttons[0];
    connect(alert, &QMessageBox::buttonClicked, this, [this, open](QAbstractButton* button) { answer(button == open); });
    m_alert = alert;
    alert->open();
}

// Both buttons set the flag, so Not Now ends the offer for good as well.
void AISubscriptionReuseAlert::answer(bool openSettings)
{
    // Recorded first: the other windows close their offer, and the settings open after.
    setSettingValue<SettingsKeys::HasShownAISubscriptionReuseAlert>(*m_defaults, true);
    if (openSettings)
        m_openSettings(AppSettingsTab::intelligence);
}

} // namespace vorlix
