#pragma once

#include "App/Home/HomeView.h"
#include "App/Home/SystemColorSchemeMonitor.h"
#include "Base/Observation/Observable.h"
#include "Service/MCP/WebAuthenticationSession.h"
#include "Service/Session/VorlixClient.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

namespace vorlix {

// The home window's content: the sign-in screen while the client needs a sign-in, and
// otherwise the home view (or, built without one, the session restore over a progress
// indicator). It follows the client's session and stored session as they change. Until the
// stored session has been read (`storedSessionRead`), it shows only the progress indicator:
// the read runs on a worker, and the client's stored copy is not to be looked at meanwhile.
// The sign-in screen is dark and the window moves when dragged by it; the home view follows
// the desktop's light or dark scheme. Main thread.
class HomeWindowContent : public QWidget {
    Q_OBJECT
public:
    HomeWindowContent(VorlixClient& client, std::shared_ptr<WebAuthenticationSession::Presenter> signInPresenter,
        const Observable<bool>& storedSessionRead, std::optional<HomeView::Environment> home = std::nullopt,
        SystemColorSchemeMonitor* colorScheme = nullptr, QWidget* parent = nullptr);
    ~HomeWindowContent() override;

    // The view on show: WelcomeScreen, HomeView (SessionRestoreView without one) or, before
    // the read, the indicator.
    QWidget* shown() const { return m_shown; }
    // The scheme the content is drawn in now.
    SystemColorSchemeMonitor::Scheme colorScheme() const { return m_appliedScheme; }

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    enum class Mode { waitingForRead, signIn, restore };
    void update();
    void showMode(Mode mode);
    void applyColorScheme();

    VorlixClient& m_client;
    std::shared_ptr<WebAuthenticationSession::Presenter> m_signInPresenter;
    const Observable<bool>& m_storedSessionRead;
    std::optional<HomeView::Environment> m_home;
    SystemColorSchemeMonitor* m_colorScheme;
    SystemColorSchemeMonitor::Scheme m_appliedScheme = SystemColorSchemeMonitor::Scheme::dark;
    std::optional<Mode> m_mode;
    QPointer<QWidget> m_shown;
    ObservableSubscription m_readWatch;
    ObservableSubscription m_sessionWatch;
    ObservableSubscription m_storedWatch;
    ObservableSubscription m_schemeWatch;
};

} // namespace vorlix
