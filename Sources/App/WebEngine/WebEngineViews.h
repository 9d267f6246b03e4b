#pragma once

#include "App/WebEngine/WebCookie.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <functional>
#include <memory>
#include <vector>

class QWebEngineProfile;
class QWebEngineView;
class QWidget;

namespace vorlix {

// The web engine's pages, in a library of their own (libvorlix-web-engine.so) that is loaded when
// the first web page is shown: the program does not link the engine, whose start-up (shared
// graphics contexts, a GL driver, Chromium) would otherwise come with every start of the app.
// The library holds only what touches the engine; what a page may open and what ends a sign-in
// is decided here, through the hooks. Only abstract classes and values cross, so the library
// needs none of the program's symbols. Main thread.
class WebEngineViews {
public:
    static constexpr const char* libraryName = "libvorlix-web-engine.so";
    // The function the library exports: the one instance, with the engine started.
    static constexpr const char* entryPoint = "vorlixWebEngineViews";

    // The library beside the program (an installation, the build's own program), else the one
    // this build made; loaded at the first call, and the callback scheme of the local service's
    // sign-in is registered with the engine before any page exists. None when it cannot be
    // loaded, which is logged once.
    static WebEngineViews* shared();

    virtual ~WebEngineViews() = default;

    // A scheme whose URLs have a host, known to the engine as such; before any profile exists.
    virtual void registerHostScheme(const QByteArray& scheme) = 0;

    // What a sign-in page asks its owner.
    struct SignInPageHooks {
        // Asked of every request of the page (the page itself, an image, a script): true stops it.
        std::function<bool(const QUrl& url, bool isMainFrame)> blocksRequest;
        // Asked of every navigation of the page's frames before anything of it is loaded.
        std::function<bool(const QUrl& url, bool isMainFrame)> acceptsNavigation;
        std::function<void(const QString& title)> titleChanged;
    };

    // The sign-in browser's persistent profile, with the folders it keeps its data and cache in.
    // Requests of `refusedScheme` are answered with a refusal; downloads are cancelled, each told
    // through `downloadRefused`.
    struct SignInProfileSetup {
        QString name;
        QString storagePath;
        QString cachePath;
        QByteArray refusedScheme;
        std::function<void()> downloadRefused;
    };

    class SignInProfile {
    public:
        virtual ~SignInProfile() = default;
        virtual QWebEngineProfile* profile() const = 0;
        // A view of one page of this profile, child of `parent`, loading `url`. The page opens no
        // windows, runs no plug-ins and reads no local files; it goes with its view, which must
        // go before this profile.
        virtual QWidget* makePageView(const QUrl& url, SignInPageHooks hooks, QWidget* parent) = 0;
    };

    virtual std::unique_ptr<SignInProfile> makeSignInProfile(SignInProfileSetup setup) = 0;

    // What the App Store Connect page tells its owner.
    struct ASCAuthHooks {
        std::function<void()> loadStarted;
        std::function<void(bool ok)> loadFinished;
        // Every navigation of the main frame; its answer decides it.
        std::function<bool(const QUrl& url)> acceptsMainFrameNavigation;
    };

    // One page of the App Store Connect site in an off-the-record profile of its own (nothing
    // of it reaches the disk), in a view that is a child of the given widget. It keeps the
    // session's cookies as they arrive, since the engine's store cannot be read on demand. Its
    // destruction takes the view, then the page, then the profile.
    class ASCAuthSession {
    public:
        virtual ~ASCAuthSession() = default;
        virtual QWebEngineProfile* profile() const = 0;
        virtual QWebEngineView* view() const = 0;
        virtual QWidget* widget() const = 0;
        virtual QUrl url() const = 0;
        virtual void load(const QUrl& url) = 0;
        virtual std::vector<WebCookie> cookies() const = 0;
        virtual void forgetCookies() = 0;
        // `done` is called once with the script's value (an invalid one when it yields none).
        virtual void runJavaScript(const QString& script, std::function<void(const QVariant&)> done) = 0;
    };

    virtual std::unique_ptr<ASCAuthSession> makeASCAuthSession(ASCAuthHooks hooks, QWidget* parent) = 0;
};

} // namespace vorlix
