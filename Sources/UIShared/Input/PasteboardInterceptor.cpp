#include "UIShared/Input/PasteboardInterceptor.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMimeData>
#include <QMimeDatabase>
#include <QWidget>

namespace vorlix {

PasteboardInterceptor::PasteboardInterceptor(QWidget* view) : QObject(view), m_view(view)
{
    // Key presses reach the application before any window: the only place to see them all.
    qApp->installEventFilter(this);
}

PasteboardInterceptor::~PasteboardInterceptor()
{
    qApp->removeEventFilter(this);
}

bool PasteboardInterceptor::isPasteKey(Qt::KeyboardModifiers modifiers, int key)
{
    // Caps Lock is no modifier here and the key code is the same in either case; the keypad
    // flag is not looked at.
    const Qt::KeyboardModifiers considered = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
    return (modifiers & considered) == Qt::ControlModifier && key == Qt::Key_V;
}

bool PasteboardInterceptor::offersAny(const QMimeData* pasteboard, const QStringList& contentTypes)
{
    if (!pasteboard)
        return false;
    const QMimeDatabase database;
    const QStringList formats = pasteboard->formats();
    for (const QString& type : contentTypes) {
        for (const QString& format : formats) {
            if (format == type || database.mimeTypeForName(format).inherits(type))
                return true;
        }
    }
    return false;
}

bool PasteboardInterceptor::takesPaste(Qt::KeyboardModifiers modifiers, int key) const
{
    if (!m_isActive || !isPasteKey(modifiers, key))
        return false;
    if (!m_view || !m_view->window()->isActiveWindow())
        return false;
    const QMimeData* pasteboard = QGuiApplication::clipboard()->mimeData();
    if (!offersAny(pasteboard, m_contentTypes) || !m_action)
        return false;
    return m_action(*pasteboard);
}

bool PasteboardInterceptor::eventFilter(QObject* watched, QEvent* event)
{
    // The window's own copy of a key press is passed on: the widget's copy is the one decided.
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
        return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    return takesPaste(key->modifiers(), key->key());
}

} // namespace vorlix
