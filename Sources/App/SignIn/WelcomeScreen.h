#pragma once

#include "Base/Core/Error.h"
#include "Service/Account/PKCEChallenge.h"
#include "Service/MCP/WebAuthenticationSession.h"
#include "Service/Session/VorlixClient.h"

#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <exception>
#include <memory>
#include <optional>
#include <string>

class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QSvgRenderer;

namespace vorlix {

class AuthenticationErrorView;

// The sign-in screen: signs the user in through the service's web sign-in page, protected by
// PKCE, and exchanges the handoff code the page's callback carries for a session. Success
// shows only as the client's session being set; the screen opens no window and stores nothing.
// Always dark, at its fixed size. Main thread.
class WelcomeScreen : public QWidget {
    Q_OBJECT
public:
    // The screen's own failures; the description is the text shown.
    class AuthError : public Error {
    public:
        enum class Case { stateMismatch, missingPKCE, invalidCallback, authSessionError };
        explicit AuthError(Case errorCase) : m_case(errorCase) { }
        Case errorCase() const { return m_case; }
        std::string description() const override;
        bool operator==(const AuthError& other) const { return m_case == other.m_case; }

    private:
        Case m_case;
    };

    static constexpr int width = 480;
    static constexpr int height = 428;
    static constexpr std::string_view callbackPath = "/auth/callback";

    // `contextProvider` shows every web-authentication session of this screen.
    WelcomeScreen(VorlixClient& client, std::shared_ptr<WebAuthenticationSession::Presenter> contextProvider, QWidget* parent = nullptr);
    ~WelcomeScreen() override;

    // The web sign-in page of the client's current environment for one attempt.
    QUrl authorizationURL(const std::string& state, const PKCEChallenge& challenge) const;

    bool isWaitingForBrowser() const { return m_isWaitingForBrowser; }
    bool isAuthenticating() const { return m_isAuthenticating; }
    // The text of the failure on show.
    std::optional<std::string> errorText() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void startAuthentication();
    void handleAuthCallback(std::optional<QUrl> callbackURL, std::exception_ptr error);
    void exchangeCode(const std::string& code);
    void cancelAuthentication();
    void showError(std::exception_ptr error);
    void refresh();
    static Task<> exchange(QPointer<WelcomeScreen> screen, QPointer<VorlixClient> client, std::string code, std::string verifier);

    VorlixClient& m_client;
    std::shared_ptr<WebAuthenticationSession::Presenter> m_contextProvider;
    bool m_isWaitingForBrowser = false;
    bool m_isAuthenticating = false;
    std::exception_ptr m_error;
    std::shared_ptr<WebAuthenticationSession> m_authSession;
    std::optional<std::string> m_authState;
    std::optional<PKCEChallenge> m_pkceChallenge;

    QStackedWidget* m_bottom = nullptr;
    QPushButton* m_signInButton = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_signInLabel = nullptr;
    QPushButton* m_cancelButton = nullptr;
    AuthenticationErrorView* m_errorView = nullptr;
    QSvgRenderer* m_icon = nullptr;
};

} // namespace vorlix
