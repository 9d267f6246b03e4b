#include "Foundation/Observation/AsyncObservations.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <stdexcept>

namespace vorlix {

namespace detail {

void startOnMainThread(std::function<void()> start)
{
    auto* app = QCoreApplication::instance();
    if (!app)
        throw std::logic_error("observations need the application's main thread");
    QMetaObject::invokeMethod(app, std::move(start), Qt::QueuedConnection);
}

} // namespace detail

ObservationTracker::ObservationTracker(ChangeSink changes) : m_changes(std::move(changes)) {}

void ObservationTracker::changed()
{
    if (m_signalled)
        return;
    m_signalled = true;
    m_changes.yield({});
}

} // namespace vorlix
