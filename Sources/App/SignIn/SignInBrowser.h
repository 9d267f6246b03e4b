#pragma once

#include "Client/MCP/WebAuthenticationSession.h"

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
// folder only this user may enter. Closing the window is the user's cancellation. Main thread.
class SignInBrowser : public WebAuthenticationSession::Presenter {
public:
    // "<application support>/app.vorlix.vorlix/SignInBrowser".
    static std::filesystem::path defaultStorage();
    // Called before the application object is made: the web engine shares the GUI's graphics
    // contexts, and Chromium's sandbox cannot run for root (CI and `scripts/run` as root), so
    // there, and only there, it is switched off unless the environment already decides.
    static void prepareProcess();

    explicit SignInBrowser(std::filesystem::path storage = defaultStorage());
    ~SignInBrowser() override;
    SignInBrowser(const SignInBrowser&) = delete;
    SignInBrowser& operator=(const SignInBrowser&) = delete;

    bool present(const QUrl& url, const WebAuthenticationSession::Callback& callback, WebAuthenticationSession::CompletionHandler finished) override;
    void dismiss() override;

    // The window on show, if any.
    QWidget* window() const;
    // The profile, once a page has needed it.
    QWebEngineProfile* profile() const { return m_profile.get(); }

private:
    QWebEngineProfile* makeProfile();

    std::filesystem::path m_storage;
    std::unique_ptr<QWebEngineProfile> m_profile;
    QPointer<SignInBrowserWindow> m_window;
    // Every window not yet deleted, the dismissed ones included: each page goes before the profile.
    std::vector<QPointer<SignInBrowserWindow>> m_windows;
};

} // namespace vorlix
