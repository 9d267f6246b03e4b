#pragma once

#include "Base/Observation/Observable.h"

#include <cstdint>
#include <utility>

namespace vorlix {

// Whether assigning a value equal to the stored one tells the readers.
enum class FieldWrites { notifyOnChange, notifyAlways };

// A stored field whose readers are told of its writes. Assigning a value equal to the
// current one stores nothing and tells nobody (notifyOnChange; the value must compare);
// a change made in place through mutate() is one change. The value itself is not copied to
// observers: they watch changes(), a counter, and read the field again, so a large
// dictionary can take one entry at a time without being copied per write.
template<typename T, FieldWrites writes = FieldWrites::notifyOnChange>
class ObservedField {
public:
    explicit ObservedField(T value = T {}) : m_value(std::move(value)) { }

    const T& value() const { return m_value; }
    // Observed by readers (directly, or through an ObservationTracker).
    const Observable<std::uint64_t>& changes() const { return m_changes; }

    void set(T newValue)
    {
        if constexpr (writes == FieldWrites::notifyOnChange) {
            if (m_value == newValue)
                return;
        }
        m_value = std::move(newValue);
        changed();
    }

    // Changes the value in place: one notification.
    template<typename Fn>
    void mutate(Fn&& change)
    {
        std::forward<Fn>(change)(m_value);
        changed();
    }

private:
    void changed() { m_changes.set(m_changes.value() + 1); }

    T m_value;
    Observable<std::uint64_t> m_changes { 0 };
};

} // namespace vorlix
