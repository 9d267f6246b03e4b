#include "App/SignIn/SanitizerOptions.h"
#include "App/SignIn/SignInBrowser.h"
#include "Support/TestRunner.h"

#include <QApplication>

#include <cstdlib>

// The in-app browser's tests: the web engine is prepared before the application object, as the
// program's own entry does it.
int main(int argc, char** argv)
{
    vorlix::test::choosePlatform();
    vorlix::SignInBrowser::prepareProcess();
    // Xvfb has no graphics card: the pages are drawn and composited in software, and the X
    // platform loads no GL driver, whose library is unloaded before the leak check runs and
    // leaves allocations the check can neither name nor so be told to pass over.
    ::setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu", 0);
    ::setenv("QT_QUICK_BACKEND", "software", 0);
    ::setenv("QT_XCB_GL_INTEGRATION", "none", 0);
    // The X platform's accessibility bridge asks for the session bus with the first window, and
    // without one the lookup can hang; tests that need a bus start their own, which wins.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 0);
    QApplication app(argc, argv);
    return vorlix::test::runAllTests(argc, argv);
}
