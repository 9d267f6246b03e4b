#include "UIShared/Controls/Popover.h"

#include <QApplication>
#include <QPointer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>

#include <algorithm>

namespace vorlix {

namespace {

// A popup holds every press and key of the application until it closes. Plain widgets close
// themselves on a press outside them and on Escape, but a widget class that takes those events
// for itself (a scroll area ignores them) never does, and the application is stuck behind it.
// So the closing is the popover's own, before the content sees the event.
class PopoverDismissal final : public QObject {
public:
    explicit PopoverDismissal(QWidget* popup) : QObject(popup), m_popup(popup) { popup->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != m_popup)
            return false;
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: {
            const auto* press = static_cast<QMouseEvent*>(event);
            // Presses inside reach the popup only when no control under them took them.
            if (m_popup->rect().contains(press->position().toPoint()))
                return false;
            const QPointer<QWidget> landed = QApplication::widgetAt(press->globalPosition().toPoint());
            m_popup->close();
            // The press itself is not passed on (it would press a button the user only meant
            // to click away from the popover), but the focus goes where it landed, as a
            // click there gives it: a click on a text field lets the user type into it.
            giveClickFocus(landed);
            return true;
        }
        case QEvent::KeyPress:
            if (!static_cast<QKeyEvent*>(event)->matches(QKeySequence::Cancel))
                return false;
            m_popup->close();
            return true;
        case QEvent::Hide:
            // The focus goes back to the widget of the window that had it before the popup,
            // even when that one was hidden meanwhile (the popover's own choice can hide it):
            // the next keys would reach a control nobody sees.
            if (QWidget* focus = QApplication::focusWidget(); focus && !focus->isVisible())
                moveFocusOnFrom(*focus);
            return false;
        default:
            return false;
        }
    }

private:
    static void giveClickFocus(QWidget* landed)
    {
        for (QWidget* widget = landed; widget; widget = widget->parentWidget()) {
            QWidget* taker = widget->focusProxy() ? widget->focusProxy() : widget;
            if (taker->isEnabled() && taker->isVisible() && (taker->focusPolicy() & Qt::ClickFocus) == Qt::ClickFocus) {
                taker->setFocus(Qt::MouseFocusReason);
                return;
            }
            if (widget->isWindow())
                return;
        }
    }

    static void moveFocusOnFrom(QWidget& hidden)
    {
        for (QWidget* next = hidden.nextInFocusChain(); next && next != &hidden; next = next->nextInFocusChain()) {
            if (next->window() == hidden.window() && next->isVisible() && next->isEnabled() && (next->focusPolicy() & Qt::TabFocus) == Qt::TabFocus) {
                next->setFocus(Qt::OtherFocusReason);
                return;
            }
        }
        hidden.clearFocus();
    }

    QWidget* m_popup;
};

} // namespace

void showPopover(QWidget* content, QWidget* trigger, PopoverEdge edge)
{
    content->setParent(trigger, Qt::Popup | Qt::FramelessWindowHint);
    content->setAttribute(Qt::WA_DeleteOnClose);
    new PopoverDismissal(content);
    content->adjustSize();
    const QPoint origin = trigger->mapToGlobal(QPoint(0, 0));
    const int below = origin.y() + trigger->height() + 2;
    const int above = origin.y() - content->height() - 2;
    QPoint at(origin.x() + (trigger->width() - content->width()) / 2, edge == PopoverEdge::below ? below : above);
    // Over the trigger's window where it fits across it: one centred on a control near the
    // window's edge would hang past it, torn off the window it belongs to.
    const QRect window = trigger->window()->geometry();
    if (content->width() <= window.width())
        at.setX(std::clamp(at.x(), window.left(), window.left() + window.width() - content->width()));
    if (const QScreen* screen = trigger->screen()) {
        const QRect available = screen->availableGeometry();
        // On the side asked for, unless only the other side has the room: then there, rather
        // than pushed over the trigger.
        const bool fitsBelow = below + content->height() <= available.top() + available.height();
        const bool fitsAbove = above >= available.top();
        if (edge == PopoverEdge::below && !fitsBelow && fitsAbove)
            at.setY(above);
        else if (edge == PopoverEdge::above && !fitsAbove && fitsBelow)
            at.setY(below);
        at.setX(std::clamp(at.x(), available.left(), std::max(available.left(), available.right() - content->width())));
        at.setY(std::clamp(at.y(), available.top(), std::max(available.top(), available.bottom() - content->height())));
    }
    content->move(at);
    content->show();
}

} // namespace vorlix
