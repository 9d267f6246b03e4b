#pragma once

#include "Base/Async/AsyncStream.h"
#include "Base/Async/Detach.h"
#include "Base/Async/Task.h"
#include "Base/Observation/Observable.h"

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace vorlix {

namespace detail {
// Runs `start` from the main thread's event loop, never inline, so a read never runs on the
// stack of whoever asked for the stream.
void startOnMainThread(std::function<void()> start);
} // namespace detail

// Records which observables one read touches and raises a single change signal when any of
// them changes. Later changes fold into that signal: the next read sees them all.
class ObservationTracker {
public:
    struct ChangeSignal { };
    using ChangeSink = AsyncStream<ChangeSignal>::Continuation;

    explicit ObservationTracker(ChangeSink changes);
    ObservationTracker(const ObservationTracker&) = delete;
    ObservationTracker& operator=(const ObservationTracker&) = delete;

    // Reads the observable's value and watches it for the rest of this tracking.
    template<typename T>
    const T& read(const Observable<T>& observable)
    {
        if (m_watched.insert(&observable).second)
            m_subscriptions.push_back(observable.observe([this](const T&) { changed(); }));
        return observable.value();
    }

private:
    void changed();

    ChangeSink m_changes;
    bool m_signalled = false;
    std::set<const void*> m_watched;
    std::vector<ObservableSubscription> m_subscriptions;
};

// Follows state made of observables as a sequence of its values: the current value at once,
// then one fresh value after each change of anything the read touched, however many changes
// came before the read ran again. Reads run on the main thread. Each stream made has its own
// observation loop, which ends when the stream's consumer goes away.
template<typename Element>
struct AsyncObservations {
    using BufferingPolicy = typename AsyncStream<Element>::BufferingPolicy;
    using Read = std::function<Element(ObservationTracker&)>;

    AsyncObservations(BufferingPolicy bufferingPolicy, Read read)
        : bufferingPolicy(bufferingPolicy)
        , read(std::make_shared<const Read>(std::move(read)))
    { }

    BufferingPolicy bufferingPolicy;
    std::shared_ptr<const Read> read;

    AsyncStream<Element> makeAsyncIterator() const
    {
        auto [elements, elementSink] = AsyncStream<Element>::makeStream(bufferingPolicy);
        using Changes = AsyncStream<ObservationTracker::ChangeSignal>;
        auto [changeStream, changeSink] = Changes::makeStream();
        auto changes = std::make_shared<Changes>(std::move(changeStream));
        // The first value is read without waiting for a change.
        changeSink.yield({});
        // The consumer going away ends the loop; values read meanwhile are refused.
        // Structured bindings are captured by name (clang before 16 cannot capture them plainly).
        elementSink.setOnTermination([changeSink = changeSink](auto) { changeSink.finish(); });
        detail::startOnMainThread([read = read, changes, changeSink = changeSink, elementSink = elementSink]() mutable {
            // observe() hands every failure to the element stream, so detaching it loses nothing.
            detach(observe(std::move(read), std::move(*changes), std::move(changeSink), std::move(elementSink)), asyncLogger());
        });
        return std::move(elements);
    }

private:
    static Task<> observe(std::shared_ptr<const Read> read, AsyncStream<ObservationTracker::ChangeSignal> changes,
        ObservationTracker::ChangeSink changeSink, typename AsyncStream<Element>::Continuation elements)
    {
        std::optional<ObservationTracker> tracking;
        try {
            while (co_await changes.next()) {
                if (elements.isTerminated())
                    break;
                tracking.reset();
                tracking.emplace(changeSink);
                elements.yield((*read)(*tracking));
            }
        } catch (...) {
            elements.finish(std::current_exception());
            co_return;
        }
        elements.finish();
    }
};

} // namespace vorlix
