/*
 * Implements avahi's poll interface with Qt objects: a watch gets a read and a write
 * QSocketNotifier, a timeout gets a single-shot QTimer. avahi reaches the functions here through
 * the table that the constructor fills, and Qt's signals lead back into the callbacks avahi
 * registered. Whoever creates a watch or timeout holds a raw pointer to it until passing it to the
 * matching free function.
 */
#include "ProjectProtocol/Transport/AvahiQtPoll.h"

#include "ProjectProtocol/Transport/AvahiLibrary.h"

#include <QSocketNotifier>
#include <QTimer>


#include <memory>

// avahi declares these as opaque; each adapter defines them.
struct AvahiWatch {
    int fd = -1;
    AvahiWatchEvent wanted {};
    AvahiWatchEvent happened {};
    AvahiWatchCallback callback = nullptr;
    void* userdata = nullptr;
    QSocketNotifier* readNotifier = nullptr;
    QSocketNotifier* writeNotifier = nullptr;
};

struct AvahiTimeout {
    AvahiTimeoutCallback callback = nullptr;
    void* userdata = nullptr;
    QTimer* timer = nullptr;
};

namespace vorlix {

namespace {

// avahi may free a watch or timeout from inside its own callback, so Qt objects are never
// deleted on their own signal's stack.
void dispose(QObject* object)
{
    if (!object)
        return;
    // Disconnecting comes first because the object lives on until the event loop deletes it, while
    // its lambda holds a raw pointer to a struct that the callers delete right after this returns.
    object->disconnect();
    object->deleteLater();
}

void fireWatch(AvahiWatch* watch, AvahiWatchEvent event)
{
    // Stored before the callback runs so that watchGetEvents() can answer from inside it. Nothing
    // touches the watch after the callback, which may have freed it.
    watch->happened = event;
    watch->callback(watch, watch->fd, event, watch->userdata);
}

void applyWatchEvents(AvahiWatch* watch, AvahiWatchEvent events)
{
    watch->wanted = events;
    // Hang-up and error have no notifier of their own: asking for either enables the read one, and
    // its activation is reported as AVAHI_WATCH_IN.
    watch->readNotifier->setEnabled((events & (AVAHI_WATCH_IN | AVAHI_WATCH_HUP | AVAHI_WATCH_ERR)) != 0);
    watch->writeNotifier->setEnabled((events & AVAHI_WATCH_OUT) != 0);
}

AvahiWatch* watchNew(const AvahiPoll*, int fd, AvahiWatchEvent events, AvahiWatchCallback callback, void* userdata)
{
    auto watch = std::make_unique<AvahiWatch>();
    watch->fd = fd;
    watch->callback = callback;
    watch->userdata = userdata;
    watch->readNotifier = new QSocketNotifier(fd, QSocketNotifier::Read);
    watch->writeNotifier = new QSocketNotifier(fd, QSocketNotifier::Write);
    AvahiWatch* raw = watch.get();
    QObject::connect(watch->readNotifier, &QSocketNotifier::activated, watch->readNotifier,
        [raw] { fireWatch(raw, AVAHI_WATCH_IN); });
    QObject::connect(watch->writeNotifier, &QSocketNotifier::activated, watch->writeNotifier,
        [raw] { fireWatch(raw, AVAHI_WATCH_OUT); });
    applyWatchEvents(raw, events);
    return watch.release();
}

void watchUpdate(AvahiWatch* watch, AvahiWatchEvent events)
{
    applyWatchEvents(watch, events);
}

AvahiWatchEvent watchGetEvents(AvahiWatch* watch)
{
    return watch->happened;
}

void watchFree(AvahiWatch* watch)
{
    watch->readNotifier->setEnabled(false);
    watch->writeNotifier->setEnabled(false);
    dispose(watch->readNotifier);
    dispose(watch->writeNotifier);
    delete watch;
}

void armTimeout(AvahiTimeout* timeout, const struct timeval* when)
{
    // A null time disarms the timeout but keeps it, so timeoutUpdate() can arm it again later.
    if (!when) {
        timeout->timer->stop();
        return;
    }
    // avahi's times are absolute on its own clock; a time already past fires on the next turn.
    const AvahiUsec remaining = -avahi().age(when);
    // Microseconds are rounded up to whole milliseconds: 1500 left gives (1500 + 999) / 1000 = 2,
    // and 400 left gives 1 rather than an immediate 0.
    timeout->timer->start(remaining > 0 ? int((remaining + 999) / 1000) : 0);
}

AvahiTimeout* timeoutNew(const AvahiPoll*, const struct timeval* when, AvahiTimeoutCallback callback, void* userdata)
{
    auto timeout = std::make_unique<AvahiTimeout>();
    timeout->callback = callback;
    timeout->userdata = userdata;
    timeout->timer = new QTimer;
    timeout->timer->setSingleShot(true);
    AvahiTimeout* raw = timeout.get();
    QObject::connect(timeout->timer, &QTimer::timeout, timeout->timer, [raw] { raw->callback(raw, raw->userdata); });
    armTimeout(raw, when);
    return timeout.release();
}

void timeoutUpdate(AvahiTimeout* timeout, const struct timeval* when)
{
    armTimeout(timeout, when);
}

void timeoutFree(AvahiTimeout* timeout)
{
    dispose(timeout->timer);
    delete timeout;
}

} // namespace

AvahiQtPoll::AvahiQtPoll()
{
    m_poll.userdata = this;
    m_poll.watch_new = watchNew;
    m_poll.watch_update = watchUpdate;
    m_poll.watch_get_events = watchGetEvents;
    m_poll.watch_free = watchFree;
    m_poll.timeout_new = timeoutNew;
    m_poll.timeout_update = timeoutUpdate;
    m_poll.timeout_free = timeoutFree;
}

} // namespace vorlix
