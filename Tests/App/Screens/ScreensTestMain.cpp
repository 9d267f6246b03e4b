#include "App/SignIn/SanitizerOptions.h"
#include "App/SignIn/SignInBrowser.h"
#include "Support/TestRunner.h"

#include <QApplication>

#include <cstdlib>

// The application's windows under Xvfb.
int main(int argc, char** argv)
{
    vorlix::test::choosePlatform();
    // Xvfb has no graphics card: the X platform loads no GL driver, whose library is unloaded
    // before the leak check runs and leaves allocations the check can neither name nor so be
    // told to pass over.
    ::setenv("QT_XCB_GL_INTEGRATION", "none", 0);
    // The sign-in browser's pages, when a test opens one, are drawn and composited in software,
    // and the web engine is prepared before the application object as the program's entry does.
    ::setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu", 0);
    ::setenv("QT_QUICK_BACKEND", "software", 0);
    vorlix::SignInBrowser::prepareProcess();
    // The accessibility bridge asks for the session bus with the first window; the test starts
    // its own, which wins.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 0);
    QApplication app(argc, argv);
    return vorlix::test::runAllTests(argc, argv);
}
