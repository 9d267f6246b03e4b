#pragma once

#include "App/WebEngine/WebEngineViews.h"
#include "Service/MCP/WebAuthenticationSession.h"

#include <QPointer>
#include <QWidget>

#include <filesystem>
#include <memory>
#include <vector>

class QWebEngineProfile;

namespace vorlix {

class SignInBrowserWindow;

// The in-app browser that shows web sign-in pages, in place of the platform's authentication
// sheet: one window per session, over the application's active window. The page ends the
// session when a navigation matches the callback, before anything of it is loaded: the
// callback is never fetched. It opens web pages (http and https) only, refuses downloads and
// new windows, and keeps its cookies and site data in a persistent profile of its own, in a
// folder only this user may enter. Closing the window is the user's cancellation. The pages are
// the web engine's library's (WebEngineViews), loaded with the first. Main thread.
class SignInBrowser : public WebAuthenticationSession::Presenter {
public:
    // "<application support>/app.vorlix.vorlix/SignInBrowser".
    static std::filesystem::path defaultStorage();
    // Called before the application object is made, while no other thread reads the
    // environment: Chromium's sandbox cannot run for root (CI and `scripts/run` as root), so
    // there, and only there, it is switched off unless the environment already decides.
    static void prepareProcess();
    // The scheme of the local service's sign-in callback. Known to the engine, a navigation to
    // it is an ordinary one, seen by the page before anything happens, rather than an external
    // protocol handed to the desktop (and only after a user's gesture).
    static QString callbackScheme();

    explicit SignInBrowser(std::filesystem::path storage = defaultStorage());
    ~SignInBrowser() override;
    SignInBrowser(const SignInBrowser&) = delete;
    SignInBrowser& operator=(const SignInBrowser&) = delete;

    bool present(const QUrl& url, const WebAuthenticationSession::Callback& callback, WebAuthenticationSession::CompletionHandler finished) override;
    void dismiss() override;

    // The window on show, if any.
    QWidget* window() const;
    // The profile, once a page has needed it.
    QWebEngineProfile* profile() const { return m_profile ? m_profile->profile() : nullptr; }

private:
    WebEngineViews::SignInProfile* makeProfile(WebEngineViews& views);

    std::filesystem::path m_storage;
    std::unique_ptr<WebEngineViews::SignInProfile> m_profile;
    QPointer<SignInBrowserWindow> m_window;
    // Every window not yet deleted, the dismissed ones included: each page goes before the profile.
    std::vector<QPointer<SignInBrowserWindow>> m_windows;
};

} // namespace vorlix
