#pragma once

#include "App/Deploy/ASCAuthWebView.h"
#include "Base/Observation/Observable.h"
#include "Service/Session/VorlixClient.h"

#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace vorlix {

class DeployState;

// The window's content while signed in: the site in its private session, titled after the
// page it shows. A recognised sign-in starts the deploy state's automatic setup with the
// session's cookies and closes the window.
class ASCAuthView : public QWidget {
public:
    ASCAuthView(VorlixClient::Session& session, DeployState& deployState, std::function<void()> dismissWindow, QWidget* parent = nullptr);

    // The host and, unless it is empty or "/", the path right after it; empty without a URL.
    static QString windowTitle(const std::optional<QUrl>& url);
    QString title() const { return windowTitle(m_currentURL); }
    ASCAuthWebView* webView() const { return m_webView; }
    // Told whenever the title may have changed.
    std::function<void()> titleChanged;

private:
    void loginDetected(std::vector<WebCookie> cookies);

    VorlixClient::Session& m_session;
    DeployState& m_deployState;
    std::function<void()> m_dismissWindow;
    std::optional<QUrl> m_currentURL;
    ASCAuthWebView* m_webView = nullptr;
};

// The single "App Store Connect" window of the automatic setup. Its content is made when it
// opens and dropped when it closes, and is made afresh whenever the deploy state's window
// identifier changes while it is open, so every opening starts from an empty private session.
// Signed out it shows nothing. It is never restored and opens at the screen's centre. Main
// thread.
class ASCAuthWindow : public QWidget {
public:
    static constexpr std::string_view windowID = "asc-auth";
    static constexpr const char* title = "App Store Connect";

    ASCAuthWindow(VorlixClient& client, DeployState& deployState, std::function<void()> dismissWindow, QWidget* parent = nullptr);
    ~ASCAuthWindow() override;

    // The content on show; none while closed or signed out.
    ASCAuthView* content() const { return m_content.data(); }
    // The window identifier the content was made for.
    std::optional<std::int64_t> contentID() const { return m_contentID; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void rebuild();
    void dropContent();
    void updateTitle();

    VorlixClient& m_client;
    DeployState& m_deployState;
    std::function<void()> m_dismissWindow;
    QPointer<ASCAuthView> m_content;
    std::optional<std::int64_t> m_contentID;
    VorlixClient::Session* m_contentSession = nullptr;
    bool m_isOpen = false;
    ObservableSubscription m_sessionWatch;
    ObservableSubscription m_stateWatch;
};

} // namespace vorlix
