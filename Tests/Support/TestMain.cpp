#include "Support/TestRunner.h"

#include <QCoreApplication>

// Every test binary runs inside a Qt application (one event loop, as in the app) and gets a
// private HOME and XDG folders for each test, so nothing reads or writes the real user's files.
// Tests of widgets link Support/Widgets' entry point instead, which makes a GUI application.
int main(int argc, char** argv)
{
    vorlix::test::choosePlatform();
    QCoreApplication app(argc, argv);
    return vorlix::test::runAllTests(argc, argv);
}
