#include "Support/TestRunner.h"

#include <QApplication>

// Widgets need a GUI application, which the shared entry point does not make. Linked as an
// object file, this main takes the place of that one.
int main(int argc, char** argv)
{
    vorlix::test::choosePlatform();
    QApplication app(argc, argv);
    return vorlix::test::runAllTests(argc, argv);
}
