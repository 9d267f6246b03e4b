#pragma once

#include "Base/Observation/Observable.h"
#include "Client/MCP/WebAuthenticationSession.h"
#include "Client/Session/VorlixClient.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

namespace vorlix {

// The home window's content: the sign-in screen while the client needs a sign-in, and
// otherwise the session restore over a progress indicator (where the project browser goes).
// It follows the client's session and stored session as they change. Until the stored session
// has been read (`storedSessionRead`), it shows only the progress indicator: the read runs on
// a worker, and the client's stored copy is not to be looked at meanwhile. Main thread.
class HomeWindowContent : public QWidget {
    Q_OBJECT
public:
    HomeWindowContent(VorlixClient& client, std::shared_ptr<WebAuthenticationSession::Presenter> signInPresenter,
        const Observable<bool>& storedSessionRead, QWidget* parent = nullptr);
    ~HomeWindowContent() override;

    // The view on show: WelcomeScreen, SessionRestoreView or, before the read, the indicator.
    QWidget* shown() const { return m_shown; }

private:
    enum class Mode { waitingForRead, signIn, restore };
    void update();
    void showMode(Mode mode);

    VorlixClient& m_client;
    std::shared_ptr<WebAuthenticationSession::Presenter> m_signInPresenter;
    const Observable<bool>& m_storedSessionRead;
    std::optional<Mode> m_mode;
    QPointer<QWidget> m_shown;
    ObservableSubscription m_readWatch;
    ObservableSubscription m_sessionWatch;
    ObservableSubscription m_storedWatch;
};

} // namespace vorlix
