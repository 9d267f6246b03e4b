#pragma once

#include "Base/Observation/Observable.h"
#include "Service/Session/VorlixClient.h"

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace vorlix {

// The "Account" pane: the signed-in address, and the buttons that ask the settings window to
// confirm a sign-out or to show the deletion sheet. It follows the client's session.
class AccountSettingsView : public QWidget {
public:
    struct Requests {
        std::function<void()> showSignOutAlert;
        std::function<void()> showDeletion;
    };

    AccountSettingsView(VorlixClient& client, Requests requests, QWidget* parent = nullptr);

    QString shownEmail() const;
    QPushButton* deleteButton() const { return m_delete; }
    QPushButton* signOutButton() const { return m_signOut; }

private:
    void refresh();

    VorlixClient& m_client;
    QLabel* m_email;
    QPushButton* m_delete;
    QPushButton* m_signOut;
    ObservableSubscription m_sessionWatch;
};

} // namespace vorlix
