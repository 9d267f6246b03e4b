#pragma once

// A measurement's view of the start: when VORLIX_REPORT_FIRST_PAINT_FD names a descriptor the
// process was started with, it writes the line "painted\n" there once the first frame of a
// window with the given title has been painted and handed to the window system, and nothing
// else. Without the variable nothing is installed. Header-only, so that a program that links
// only Qt widgets reports the same moment in the same way.

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <fcntl.h>
#include <unistd.h>

namespace vorlix::FirstPaintReport {

inline constexpr const char* variable = "VORLIX_REPORT_FIRST_PAINT_FD";

namespace detail {

class Watch : public QObject {
public:
    Watch(int fd, QString title, QObject* parent) : QObject(parent), m_fd(fd), m_title(std::move(title)) { }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Paint || m_seen || !watched->isWidgetType())
            return false;
        QWidget* window = static_cast<QWidget*>(watched)->window();
        if (window->windowTitle() != m_title)
            return false;
        m_seen = true;
        // The paint event comes before the window's frame is flushed; a queued call runs once
        // the whole repaint, flush included, is done.
        QTimer::singleShot(0, this, [this] {
            QCoreApplication::instance()->removeEventFilter(this);
            static constexpr char line[] = "painted\n";
            [[maybe_unused]] const auto written = ::write(m_fd, line, sizeof line - 1);
            ::close(m_fd);
        });
        return false;
    }

private:
    int m_fd;
    QString m_title;
    bool m_seen = false;
};

} // namespace detail

// Call once the application object exists. The descriptor is not passed on to the processes
// this one starts.
inline void installIfAsked(QApplication& application, const QString& title)
{
    const QByteArray value = qgetenv(variable);
    qunsetenv(variable);
    bool ok = false;
    const int fd = value.toInt(&ok);
    if (!ok || fd <= STDERR_FILENO || ::fcntl(fd, F_SETFD, FD_CLOEXEC) != 0)
        return;
    application.installEventFilter(new detail::Watch(fd, title, &application));
}

} // namespace vorlix::FirstPaintReport
