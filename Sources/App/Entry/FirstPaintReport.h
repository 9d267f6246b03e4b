#pragma once

// A measurement's view of the start: when VORLIX_REPORT_FIRST_PAINT_FD names a descriptor the
// process was started with, it writes the line "painted <user> <system>\n" there once the first
// frame of a window with the given title has been painted and handed to the window system (the
// processor time the process had spent by then, in microseconds, user and system), and nothing
// else. With VORLIX_REPORT_FIRST_PAINT_OF naming an object, the frame is the first one that
// paints the widget of that name in that window (a page that shows only once its content has
// come, say). Without the first variable nothing is installed. Header-only, so that a program
// that links only Qt widgets reports the same moment in the same way.

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <string>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace vorlix::FirstPaintReport {

inline constexpr const char* variable = "VORLIX_REPORT_FIRST_PAINT_FD";
inline constexpr const char* widgetVariable = "VORLIX_REPORT_FIRST_PAINT_OF";

namespace detail {

class Watch : public QObject {
public:
    Watch(int fd, QString title, QString widget, QObject* parent)
        : QObject(parent), m_fd(fd), m_title(std::move(title)), m_widget(std::move(widget))
    {
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Paint || m_seen || !watched->isWidgetType())
            return false;
        QWidget* window = static_cast<QWidget*>(watched)->window();
        if (window->windowTitle() != m_title || !insideWidget(static_cast<QWidget*>(watched)))
            return false;
        m_seen = true;
        // The paint event comes before the window's frame is flushed; a queued call runs once
        // the whole repaint, flush included, is done.
        QTimer::singleShot(0, this, [this] {
            QCoreApplication::instance()->removeEventFilter(this);
            rusage usage {};
            ::getrusage(RUSAGE_SELF, &usage);
            const auto microseconds = [](const timeval& time) { return std::to_string(time.tv_sec * 1'000'000 + time.tv_usec); };
            const std::string line = "painted " + microseconds(usage.ru_utime) + " " + microseconds(usage.ru_stime) + "\n";
            [[maybe_unused]] const auto written = ::write(m_fd, line.data(), line.size());
            ::close(m_fd);
        });
        return false;
    }

private:
    // Whether the painted widget is the named one or inside it (a scroll area paints its viewport).
    bool insideWidget(const QWidget* painted) const
    {
        if (m_widget.isEmpty())
            return true;
        for (; painted; painted = painted->isWindow() ? nullptr : painted->parentWidget()) {
            if (painted->objectName() == m_widget)
                return true;
        }
        return false;
    }

    int m_fd;
    QString m_title;
    QString m_widget;
    bool m_seen = false;
};

} // namespace detail

// Call once the application object exists. The descriptor is not passed on to the processes
// this one starts.
inline void installIfAsked(QApplication& application, const QString& title)
{
    const QByteArray value = qgetenv(variable);
    const QString widget = qEnvironmentVariable(widgetVariable);
    qunsetenv(variable);
    qunsetenv(widgetVariable);
    bool ok = false;
    const int fd = value.toInt(&ok);
    if (!ok || fd <= STDERR_FILENO || ::fcntl(fd, F_SETFD, FD_CLOEXEC) != 0)
        return;
    application.installEventFilter(new detail::Watch(fd, title, widget, &application));
}

} // namespace vorlix::FirstPaintReport
