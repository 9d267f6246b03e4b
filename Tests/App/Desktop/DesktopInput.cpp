#include "App/Desktop/DesktopInput.h"

#include <QTest>
#include <QWidget>

// Last: Xlib's names (None, Bool, KeyPress) would shadow Qt's.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cstdlib>
#include <string>

namespace vorlix::test {

struct DesktopInput::Display {
    ::Display* x = nullptr;
    bool xtest = false;
};

DesktopInput::DesktopInput() : m_display(std::make_unique<Display>())
{
    m_display->x = XOpenDisplay(nullptr);
    if (!m_display->x)
        return;
    int event = 0;
    int error = 0;
    int major = 0;
    int minor = 0;
    m_display->xtest = XTestQueryExtension(m_display->x, &event, &error, &major, &minor);
}

DesktopInput::~DesktopInput()
{
    if (m_display->x)
        XCloseDisplay(m_display->x);
}

bool DesktopInput::isReady() const
{
    return m_display->x && m_display->xtest;
}

bool DesktopInput::hasWindowManager()
{
    return std::getenv("VORLIX_WINDOW_MANAGER") != nullptr;
}

void DesktopInput::moveTo(QPoint screen)
{
    XTestFakeMotionEvent(m_display->x, -1, screen.x(), screen.y(), 0);
    XSync(m_display->x, False);
    QTest::qWait(50);
}

void DesktopInput::click(QPoint screen)
{
    moveTo(screen);
    XTestFakeButtonEvent(m_display->x, 1, True, 0);
    XSync(m_display->x, False);
    QTest::qWait(30);
    XTestFakeButtonEvent(m_display->x, 1, False, 0);
    XSync(m_display->x, False);
    QTest::qWait(150);
}

void DesktopInput::click(const QWidget& widget)
{
    click(widget.mapToGlobal(widget.rect().center()));
}

void DesktopInput::key(unsigned long keysym, Control control)
{
    const KeyCode code = XKeysymToKeycode(m_display->x, keysym);
    const KeyCode controlCode = XKeysymToKeycode(m_display->x, XK_Control_L);
    if (control == Control::held)
        XTestFakeKeyEvent(m_display->x, controlCode, True, 0);
    XTestFakeKeyEvent(m_display->x, code, True, 0);
    XTestFakeKeyEvent(m_display->x, code, False, 0);
    if (control == Control::held)
        XTestFakeKeyEvent(m_display->x, controlCode, False, 0);
    XSync(m_display->x, False);
    QTest::qWait(100);
}

void DesktopInput::type(const QString& text)
{
    const KeyCode shift = XKeysymToKeycode(m_display->x, XK_Shift_L);
    for (const QChar character : text) {
        const bool upper = character.isUpper();
        const QString name = character == QLatin1Char(' ') ? QStringLiteral("space") : QString(character.toLower());
        const KeyCode code = XKeysymToKeycode(m_display->x, XStringToKeysym(name.toLatin1().constData()));
        if (upper)
            XTestFakeKeyEvent(m_display->x, shift, True, 0);
        XTestFakeKeyEvent(m_display->x, code, True, 0);
        XTestFakeKeyEvent(m_display->x, code, False, 0);
        if (upper)
            XTestFakeKeyEvent(m_display->x, shift, False, 0);
        XSync(m_display->x, False);
        QTest::qWait(20);
    }
    QTest::qWait(100);
}

} // namespace vorlix::test
