#pragma once

#include "Base/Observation/Observable.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace vorlix {

// A two-way reference to a value that lives elsewhere: a getter, a setter and, where the owner
// can tell of changes, a way to observe them. Views hold bindings to the values they edit;
// derived bindings read and write through their source, so they always show its current value.
// Main thread, like the views that hold them.
template<class T>
class Binding {
public:
    using Getter = std::function<T()>;
    using Setter = std::function<void(T)>;
    using Observe = std::function<ObservableSubscription(std::function<void()>)>;
    using Revision = std::function<std::uint64_t()>;

    Binding(Getter get, Setter set, Observe observe = {}, Revision revision = {})
        : m_get(std::move(get))
        , m_set(std::move(set))
        , m_observe(std::move(observe))
        , m_revision(std::move(revision))
    { }

    // Follows an Observable, which must outlive the binding.
    static Binding of(Observable<T>& value)
    {
        return Binding([&value] { return value.value(); }, [&value](T next) { value.set(std::move(next)); },
            [&value](std::function<void()> onChange) { return value.observeChanges(std::move(onChange)); },
            [&value] { return value.generation(); });
    }
    static Binding of(std::shared_ptr<Observable<T>> value)
    {
        return Binding([value] { return value->value(); }, [value](T next) { value->set(std::move(next)); },
            [value](std::function<void()> onChange) { return value->observeChanges(std::move(onChange)); },
            [value] { return value->generation(); });
    }

    T get() const { return m_get(); }
    void set(T value) const { m_set(std::move(value)); }
    // Calls onChange after each change of the source, for as long as the handle is kept; a
    // source that cannot tell of changes gives an empty handle.
    [[nodiscard]] ObservableSubscription observe(std::function<void()> onChange) const
    {
        return m_observe ? m_observe(std::move(onChange)) : ObservableSubscription();
    }

    // Counts the changes of a source that keeps what is set exactly as it was set (an
    // Observable's): while it stays the same, the value is what it was when read or last set
    // without another change in between. Absent for other sources, derived bindings among them.
    std::optional<std::uint64_t> revision() const { return m_revision ? std::optional<std::uint64_t>(m_revision()) : std::nullopt; }

    // A binding of a projection of this value: `read` derives it, `write` folds a written value
    // into the source's current value and returns the new source value, or absent to leave the
    // source untouched.
    template<class U>
    Binding<U> derived(std::function<U(const T&)> read, std::function<std::optional<T>(const T&, U)> write) const
    {
        auto source = *this;
        return Binding<U>([source, read] { return read(source.get()); },
            [source, write](U value) {
                if (auto next = write(source.get(), std::move(value)))
                    source.set(std::move(*next));
            },
            m_observe);
    }

private:
    Getter m_get;
    Setter m_set;
    Observe m_observe;
    Revision m_revision;
};

} // namespace vorlix
