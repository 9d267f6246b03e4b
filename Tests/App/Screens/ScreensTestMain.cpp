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
    // The accessibility bridge asks for the session bus with the first window; the test starts
    // its own, which wins.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 0);
    QApplication app(argc, argv);
    return vorlix::test::runAllTests(argc, argv);
}
