#pragma once

#include <mutex>
#include <optional>
#include <utility>

namespace vorlix {

// A process-wide value that stands in for the real one while the override lives: how tests
// substitute a clock, a fault injector or a machine fact without a setter that could be left
// set. Overrides nest; destroying one puts back what was there when it was made.
//
// Owner names the type the override belongs to, so two overrides of the same value type keep
// apart:
//
//     using Override = ScopedOverride<Clock*, Clock>;
//     if (auto clock = Override::current()) …
template<typename T, typename Owner>
class ScopedOverride {
public:
    explicit ScopedOverride(T value)
    {
        std::lock_guard lock(mutex());
        m_previous = std::exchange(slot(), std::optional<T>(std::move(value)));
    }
    ~ScopedOverride()
    {
        std::optional<T> replaced; // destroyed outside the lock
        std::lock_guard lock(mutex());
        replaced = std::exchange(slot(), std::move(m_previous));
    }
    ScopedOverride(const ScopedOverride&) = delete;
    ScopedOverride& operator=(const ScopedOverride&) = delete;

    // The value of the innermost live override, if any.
    static std::optional<T> current()
    {
        std::lock_guard lock(mutex());
        return slot();
    }

private:
    static std::mutex& mutex()
    {
        static std::mutex instance;
        return instance;
    }
    static std::optional<T>& slot()
    {
        static std::optional<T> instance;
        return instance;
    }

    std::optional<T> m_previous;
};

} // namespace vorlix
