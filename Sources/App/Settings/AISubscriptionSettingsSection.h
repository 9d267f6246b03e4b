#pragma once

#include "AI/Model/AIModel.h"
#include "Base/Async/Task.h"
#include "Base/Settings/UserDefaults.h"
#include "Service/Session/VorlixClient.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>

class QAction;
class QCheckBox;
class QGroupBox;
class QLabel;
class QProgressBar;
class QToolButton;

namespace vorlix {

// One command-line agent's own subscription in the Intelligence pane: whether the
// application's configuration folder of that agent holds a login and for whom, signing in and
// out there (the agent's own login and logout commands), and, once signed in, the switch that
// runs the agent on that subscription instead of the service's credits. The folder is read
// each time the section is shown. Main thread.
class AISubscriptionSettingsSection : public QWidget {
public:
    AISubscriptionSettingsSection(AIAgent agent, VorlixClient& client, std::shared_ptr<UserDefaults> defaults, QWidget* parent = nullptr);
    ~AISubscriptionSettingsSection() override;

    AIAgent agent() const { return m_agent; }
    // "Claude" or "ChatGPT".
    static QString productWord(AIAgent agent);
    static QString header(AIAgent agent);

    bool isConfigured() const { return m_isConfigured; }
    bool isBusy() const { return m_isSettingUp || m_isSigningOut; }
    const std::optional<std::string>& emailText() const { return m_emailText; }
    // What the status shows when no command runs.
    QString statusText() const;
    QLabel* statusLabel() const { return m_status; }
    QProgressBar* progress() const { return m_progress; }
    QToolButton* menuButton() const { return m_menuButton; }
    QAction* signInAction() const { return m_signIn; }
    QAction* signOutAction() const { return m_signOut; }
    // The section of the switch, shown only while signed in.
    QGroupBox* subscriptionSection() const { return m_subscriptionSection; }
    QCheckBox* useSubscriptionToggle() const { return m_toggle; }
    QLabel* agentProjectsNote() const { return m_note; }

    // Reads the folder again, as each showing does.
    void refresh();
    void signIn();
    void signOut();

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool readUseSubscription() const;
    void writeUseSubscription(bool value);
    void render();
    static Task<> runSignIn(QPointer<AISubscriptionSettingsSection> self, AIAgent agent, std::shared_ptr<UserDefaults> defaults);
    static Task<> runSignOut(QPointer<AISubscriptionSettingsSection> self, AIAgent agent, std::shared_ptr<UserDefaults> defaults);

    AIAgent m_agent;
    VorlixClient& m_client;
    std::shared_ptr<UserDefaults> m_defaults;
    bool m_isConfigured = false;
    std::optional<std::string> m_emailText;
    bool m_isSettingUp = false;
    bool m_isSigningOut = false;
    QLabel* m_status;
    QProgressBar* m_progress;
    QToolButton* m_menuButton;
    QAction* m_signIn;
    QAction* m_signOut;
    QGroupBox* m_subscriptionSection;
    QCheckBox* m_toggle;
    QLabel* m_note;
};

} // namespace vorlix
