/*
 * Queues calls onto the thread of a Qt object and keeps their exceptions out of the event loop:
 * postTo() wraps each call in callGuarded(), which passes whatever was thrown to
 * reportCallbackFailure().
 */
#include "Base/Async/PostTo.h"

#include "Base/Async/Detach.h"
#include "Base/Core/Error.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <cassert>

namespace vorlix {

void postTo(QObject* context, std::function<void()> fn)
{
    assert(context && "postTo needs the object whose thread runs the call");
    QMetaObject::invokeMethod(
        context, [fn = std::move(fn)] { callGuarded("a posted call", fn); }, Qt::QueuedConnection);
}

QObject* currentThreadContext()
{
    auto* app = QCoreApplication::instance();
    if (app && app->thread() == QThread::currentThread())
        return app;
    // Constructed on a thread's first pass through here, so it belongs to that thread; it is
    // destroyed when the thread ends.
    thread_local QObject anchor;
    return &anchor;
}

void detail::reportCallbackFailure(std::string_view what, std::exception_ptr failure) noexcept
{
    try {
        if (isCancellation(failure))
            return; // A stop is an outcome even here.
        asyncLogger().fault("{} threw: {}", what, describeFailure(failure));
    } catch (...) {
        // Logging itself failed; nothing is left to tell.
    }
}

} // namespace vorlix
