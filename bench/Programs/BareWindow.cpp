// The start benchmarks' baseline: a program that shows one bare window, titled as the app's
// first window, and reports its first painted frame as the app does.
#include "App/Entry/FirstPaintReport.h"

#include <QApplication>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    vorlix::FirstPaintReport::installIfAsked(application, QStringLiteral("Home"));
    QWidget window;
    window.setWindowTitle(QStringLiteral("Home"));
    window.resize(800, 600);
    window.show();
    return QApplication::exec();
}
