#pragma once

#include <exception>
#include <functional>
#include <string_view>
#include <utility>

class QObject;

namespace vorlix {

// Hopping threads: state that belongs to an owner is touched only on the owner's thread, so
// work that finishes elsewhere (a worker, a reader thread, a library callback) hands the
// owner a call with postTo(owner, fn) and goes on. The call runs later from the event loop of
// the owner's thread, never inline, and is dropped if the owner is destroyed first. This is
// the one way we hop; don't spell it with invokeMethod, singleShot or postEvent.
//
// A throw from fn stops at that boundary: it is logged as a fault (a stop is not) and the
// event loop goes on. Every callback of ours that Qt calls from its loop gets the same
// treatment through callGuarded.
void postTo(QObject* context, std::function<void()> fn);

// An object on the calling thread that receives posted calls there: the application object
// on the main thread, a per-thread object elsewhere. The thread must run an event loop for
// the calls to arrive.
QObject* currentThreadContext();

namespace detail {
void reportCallbackFailure(std::string_view what, std::exception_ptr failure) noexcept;
}

// Calls fn, catching and logging (as a fault) whatever it throws. For callbacks of ours that
// run from Qt's event loop (slots, timers, queued calls): an exception must not unwind
// through Qt, and one faulty callback must not stop the others.
template<typename Fn>
void callGuarded(std::string_view what, Fn&& fn) noexcept
{
    try {
        std::forward<Fn>(fn)();
    } catch (...) {
        detail::reportCallbackFailure(what, std::current_exception());
    }
}

} // namespace vorlix
