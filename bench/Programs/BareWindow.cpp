// The start benchmarks' baselines: a program that shows one bare window, titled as the app's
// first window, and reports its first painted frame as the app does. With "--text" the window
// draws one line of text as well, which alone has the program read the font configuration and
// load a font (fontconfig, expat, freetype), as every program that shows text does.
#include "App/Entry/FirstPaintReport.h"

#include <QApplication>
#include <QPainter>
#include <QWidget>

#include <cstring>
#include <memory>

namespace {

class TextWindow : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("Welcome to Vorlix"));
    }
};

} // namespace

int main(int argc, char** argv)
{
    const bool text = argc > 1 && std::strcmp(argv[1], "--text") == 0;
    QApplication application(argc, argv);
    vorlix::FirstPaintReport::installIfAsked(application, QStringLiteral("Home"));
    const std::unique_ptr<QWidget> window = text ? std::make_unique<TextWindow>() : std::make_unique<QWidget>();
    window->setWindowTitle(QStringLiteral("Home"));
    window->resize(800, 600);
    window->show();
    return QApplication::exec();
}
