#include "Support/TestRunner.h"

#include <QApplication>

#include <cstdlib>

// Windows on a real X server without a graphics card or a session bus.
int main(int argc, char** argv)
{
    vorlix::test::choosePlatform();
    // The X platform loads no GL driver, whose library is unloaded before the leak check runs
    // and leaves allocations the check cannot name.
    ::setenv("QT_XCB_GL_INTEGRATION", "none", 0);
    // The accessibility bridge asks for the session bus with the first window; without one the
    // lookup can hang.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 0);
    QApplication app(argc, argv);
    return vorlix::test::runAllTests(argc, argv);
}
