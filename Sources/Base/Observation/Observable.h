#pragma once

#include "Base/Async/AsyncStream.h"
#include "Base/Async/PostTo.h"

#include <QThread>
#include <QtGlobal>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace vorlix {

// Ends a subscription when dropped. It may outlive what it observes: dropping it then does
// nothing.
class ObservableSubscription {
public:
    ObservableSubscription() = default;
    explicit ObservableSubscription(std::function<void()> end) : m_end(std::move(end)) { }
    ~ObservableSubscription() { reset(); }
    ObservableSubscription(ObservableSubscription&& other) noexcept : m_end(std::exchange(other.m_end, nullptr)) { }
    ObservableSubscription& operator=(ObservableSubscription&& other) noexcept
    {
        if (this != &other) {
            reset();
            m_end = std::exchange(other.m_end, nullptr);
        }
        return *this;
    }
    ObservableSubscription(const ObservableSubscription&) = delete;
    ObservableSubscription& operator=(const ObservableSubscription&) = delete;

    void reset()
    {
        if (auto end = std::exchange(m_end, nullptr))
            end();
    }

private:
    std::function<void()> m_end;
};

// A value that tells its observers when it really changes: setting an equal value (by ==)
// notifies nobody. It belongs to the thread that made it (the main one, as view models do),
// which debug builds assert on every use; hop there with postTo. Observers are called
// synchronously in subscription order, and may subscribe, unsubscribe or set the value again
// from inside a notification. An observer that throws is a fault of that observer: it is
// logged, and the others are still told, so set() never throws on an observer's behalf.
template<typename T>
class Observable {
public:
    using SubscriptionID = std::uint64_t;

    explicit Observable(T value = T {}) : m_state(std::make_shared<State>(std::move(value))) { }
    ~Observable()
    {
        // Observers' streams end with the value.
        auto streams = std::move(m_state->streams);
        for (auto& [id, continuation] : streams)
            continuation.finish();
    }
    Observable(const Observable&) = delete;
    Observable& operator=(const Observable&) = delete;

    const T& value() const
    {
        assertOwnThread();
        return m_state->value;
    }

    // Counts the changes so far: a value derived from this one is current while it is unchanged.
    std::uint64_t generation() const
    {
        assertOwnThread();
        return m_state->generation;
    }

    // Returns whether the value changed (and observers were told).
    bool set(T newValue)
    {
        assertOwnThread();
        if (m_state->value == newValue)
            return false;
        m_state->value = std::move(newValue);
        ++m_state->generation;
        notify();
        return true;
    }

    // Changes the value in place, as one change that observers are told of (without comparing:
    // a large value is neither copied nor compared to find out whether it changed).
    template<class Change>
    void mutate(Change&& change)
    {
        assertOwnThread();
        std::forward<Change>(change)(m_state->value);
        ++m_state->generation;
        notify();
    }

    SubscriptionID subscribe(std::function<void(const T&)> onChange)
    {
        assertOwnThread();
        auto id = m_state->nextID++;
        m_state->observers.emplace(id, Observer { std::move(onChange), {} });
        return id;
    }

    void unsubscribe(SubscriptionID id)
    {
        assertOwnThread();
        m_state->observers.erase(id);
    }

    // Like subscribe, for an observer that may outlive the Observable: it holds only the
    // returned handle. Observing does not change the value, so a read-only view may observe.
    [[nodiscard]] ObservableSubscription observe(std::function<void(const T&)> onChange) const
    {
        assertOwnThread();
        return observeWith(Observer { std::move(onChange), {} });
    }

    // Like observe, for an observer that only needs to know that the value changed: a change
    // that only such observers hear of is not copied for them (read value() for it).
    [[nodiscard]] ObservableSubscription observeChanges(std::function<void()> onChange) const
    {
        assertOwnThread();
        return observeWith(Observer { {}, std::move(onChange) });
    }

    // The values set from now on, as a stream; the stream ends when the Observable goes away,
    // and dropping the stream unsubscribes it.
    AsyncStream<T> changes(typename AsyncStream<T>::BufferingPolicy policy = AsyncStream<T>::BufferingPolicy::unbounded())
    {
        assertOwnThread();
        auto [stream, continuation] = AsyncStream<T>::makeStream(policy);
        auto id = m_state->nextID++;
        std::weak_ptr<State> weak = m_state;
        continuation.setOnTermination([weak, id](typename AsyncStream<T>::Termination) {
            if (auto state = weak.lock())
                state->streams.erase(id);
        });
        m_state->streams.emplace(id, continuation);
        return std::move(stream);
    }

private:
    // One of the two is set: an observer is told the value, or only that it changed.
    struct Observer {
        std::function<void(const T&)> onValue;
        std::function<void()> onChange;
    };

    struct State {
        explicit State(T initial) : value(std::move(initial)) { }
        T value;
        QThread* thread = QThread::currentThread();
        SubscriptionID nextID = 1;
        std::uint64_t generation = 0; // counts changes
        std::map<SubscriptionID, Observer> observers;
        std::map<SubscriptionID, typename AsyncStream<T>::Continuation> streams;
    };

    void assertOwnThread() const
    {
        Q_ASSERT_X(QThread::currentThread() == m_state->thread, "Observable", "used off the thread that made it");
    }

    ObservableSubscription observeWith(Observer observer) const
    {
        auto id = m_state->nextID++;
        m_state->observers.emplace(id, std::move(observer));
        std::weak_ptr<State> weak = m_state;
        return ObservableSubscription([weak, id] {
            if (auto state = weak.lock())
                state->observers.erase(id);
        });
    }

    void notify()
    {
        // A notification may change the lists or the value; hold on to what is being sent.
        // When an observer sets the value again, the notification that makes has told everyone
        // the newer value: this one stops, so nobody hears the older value last.
        auto state = m_state;
        if (state->observers.empty() && state->streams.empty())
            return; // nobody to tell: spare the copy
        const auto generation = state->generation;
        std::vector<SubscriptionID> ids;
        bool isValueSent = false;
        for (auto& [id, observer] : state->observers) {
            ids.push_back(id);
            isValueSent = isValueSent || observer.onValue;
        }
        // Only an observer told the value could see it change under it, by setting it again.
        std::optional<T> sent;
        if (isValueSent)
            sent.emplace(state->value);
        for (auto id : ids) {
            auto found = state->observers.find(id);
            if (found == state->observers.end())
                continue;
            auto observer = found->second;
            if (observer.onValue)
                callGuarded("an Observable observer", [&] { observer.onValue(*sent); });
            else
                callGuarded("an Observable observer", [&] { observer.onChange(); });
            if (state->generation != generation)
                return;
        }
        // Unchanged since the notification began, as every change counts a generation.
        auto streams = state->streams;
        for (auto& [id, continuation] : streams)
            continuation.yield(sent ? *sent : state->value);
    }

    std::shared_ptr<State> m_state;
};

} // namespace vorlix
