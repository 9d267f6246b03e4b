#pragma once

// Input as a person gives it on a desktop: presses and keys made by the X server itself
// (its XTest extension), so that they reach the windows through the window manager and the
// grabs of open popups exactly as a mouse and a keyboard do. Positions are the screen's.
#include <QPoint>
#include <QString>

#include <memory>

class QWidget;

namespace vorlix::test {

class DesktopInput {
public:
    DesktopInput();
    ~DesktopInput();
    DesktopInput(const DesktopInput&) = delete;
    DesktopInput& operator=(const DesktopInput&) = delete;

    // Whether the X server takes made-up input; false without a display.
    bool isReady() const;

    void moveTo(QPoint screen);
    void click(QPoint screen);
    // At the middle of the widget as it is on screen.
    void click(const QWidget& widget);
    // The key of this X key symbol (XK_Escape is 0xff1b), with Control held when asked.
    enum class Control { up, held };
    void key(unsigned long keysym, Control control = Control::up);
    // Letters, digits and spaces, typed one key at a time.
    void type(const QString& text);

    // Whether a window manager has taken the screen (run-under-xvfb-with-window-manager).
    static bool hasWindowManager();

private:
    struct Display;
    std::unique_ptr<Display> m_display;
};

} // namespace vorlix::test
