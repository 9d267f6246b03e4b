#include "App/Entry/AfterFirstFrame.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>

namespace vorlix {

AfterFirstFrame::AfterFirstFrame(std::function<void()> work, std::chrono::milliseconds limit, QObject* parent)
    : QObject(parent)
    , m_work(std::move(work))
{
    m_limit.setSingleShot(true);
    connect(&m_limit, &QTimer::timeout, this, [this] { run(); });
    m_limit.start(limit);
    if (auto* application = QCoreApplication::instance())
        application->installEventFilter(this);
}

AfterFirstFrame::~AfterFirstFrame()
{
    if (auto* application = QCoreApplication::instance())
        application->removeEventFilter(this);
}

bool AfterFirstFrame::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::Paint || !m_settled || m_painted || !watched->isWidgetType())
        return false;
    m_painted = true;
    // The paint event comes before the frame is flushed to the window; a queued call runs once
    // the whole repaint, flush included, is done, and one queued from there after whatever the
    // paint itself queued (a report of the frame, as FirstPaintReport makes).
    QMetaObject::invokeMethod(
        this,
        [this] {
            QMetaObject::invokeMethod(
                this, [this] { run(); }, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
    return false;
}

void AfterFirstFrame::startSettled()
{
    m_settled = true;
}

void AfterFirstFrame::run()
{
    if (!m_work)
        return;
    m_limit.stop();
    if (auto* application = QCoreApplication::instance())
        application->removeEventFilter(this);
    std::exchange(m_work, nullptr)();
}

} // namespace vorlix
