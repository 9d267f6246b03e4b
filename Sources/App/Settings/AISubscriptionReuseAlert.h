#pragma once

#include "App/Kit/AppSettingsTab.h"
#include "Base/Observation/Observable.h"
#include "Base/Settings/UserDefaults.h"
#include "Service/Session/VorlixClient.h"

#include <QMessageBox>
#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>

namespace vorlix {

// Offers once, in one project window, to connect a Claude Code or Codex login that the user
// made in their own home folder and that the application's agent folders do not hold. The
// answer is kept in the settings for every window and later launches; answering in one window
// closes the offer in the others. Main thread.
class AISubscriptionReuseAlert : public QObject {
public:
    AISubscriptionReuseAlert(
        QWidget* window, VorlixClient* client, std::shared_ptr<UserDefaults> defaults, OpenSettingsAction openSettings);
    ~AISubscriptionReuseAlert() override;

    // The title for the logins found, none when there is nothing to offer.
    static std::optional<QString> title(bool claudeCode, bool codex);
    static QString message();

    // Presents the offer when there is one and it was never answered.
    void check();
    QMessageBox* alert() const { return m_alert; }
    bool hasClaudeCodeAuth() const { return m_hasClaudeCodeAuth; }
    bool hasCodexAuth() const { return m_hasCodexAuth; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void answer(bool openSettings);

    QPointer<QWidget> m_window;
    VorlixClient* m_client;
    std::shared_ptr<UserDefaults> m_defaults;
    OpenSettingsAction m_openSettings;
    bool m_hasClaudeCodeAuth = false;
    bool m_hasCodexAuth = false;
    bool m_hadSession = false;
    QPointer<QMessageBox> m_alert;
    ObservableSubscription m_sessionWatch;
    UserDefaults::Observation m_answerWatch;
};

} // namespace vorlix
