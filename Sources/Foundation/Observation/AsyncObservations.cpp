/*
 * Posts observation start-up through the application object and collapses repeated change reports
 * into one yield per tracker while its flag stays set.
 */
#include "Foundation/Observation/AsyncObservations.h"

#include "Base/Async/PostTo.h"

#include <QCoreApplication>

#include <stdexcept>

namespace vorlix {

namespace detail {

void startOnMainThread(std::function<void()> start)
{
    auto* app = QCoreApplication::instance();
    // The instance is null before QCoreApplication is constructed, so starting that early throws.
    if (!app)
        throw std::logic_error("observations need the application's main thread");
    postTo(app, std::move(start));
}

} // namespace detail

ObservationTracker::ObservationTracker(ChangeSink changes) : m_changes(std::move(changes))
{ }

void ObservationTracker::changed()
{
    if (m_signalled)
        return;
    // Set before yielding, so a change reported during the yield returns early.
    m_signalled = true;
    m_changes.yield({});
}

} // namespace vorlix
