#pragma once

#include "UIShared/Bindings/Binding.h"

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace vorlix {

// A view's value that is either its own (the view keeps it for as long as it lives, and the
// parent never sees its edits) or a caller's (read and written through the caller's binding).
// The view's code is the same in both cases. The view registers one change callback, which
// follows the value through a switch from owned to borrowed. Main thread.
template<class Value>
class StateOrBinding {
public:
    // Owns the value, starting at `initial`.
    explicit StateOrBinding(Value initial) : m_state(std::make_shared<Observable<Value>>(std::move(initial))), m_binding(Binding<Value>::of(m_state)) { }
    // Follows the caller's value.
    explicit StateOrBinding(Binding<Value> binding) : m_binding(std::move(binding)) { }
    // The caller's value when a binding is given, otherwise an owned `defaultValue`.
    StateOrBinding(std::optional<Binding<Value>> binding, Value defaultValue)
        : StateOrBinding(binding ? StateOrBinding(std::move(*binding)) : StateOrBinding(std::move(defaultValue)))
    {
    }

    Value value() const { return m_binding.get(); }
    void setValue(Value value) const { m_binding.set(std::move(value)); }
    bool ownsValue() const { return m_state != nullptr; }

    // A binding to the value: to the owned one while the value is owned, else the caller's.
    const Binding<Value>& projectedValue() const { return m_binding; }
    // From now on follows `binding`; a value owned until now is dropped.
    void setProjectedValue(Binding<Value> binding)
    {
        m_state.reset();
        m_binding = std::move(binding);
        resubscribe();
        if (m_onChange)
            m_onChange();
    }

    // Called after every change of the value, owned or borrowed (the view's re-evaluation).
    void setOnChange(std::function<void()> onChange)
    {
        m_onChange = std::move(onChange);
        resubscribe();
    }

private:
    void resubscribe()
    {
        m_subscription.reset();
        if (m_onChange)
            m_subscription = m_binding.observe([onChange = m_onChange] { onChange(); });
    }

    std::shared_ptr<Observable<Value>> m_state;
    Binding<Value> m_binding;
    std::function<void()> m_onChange;
    ObservableSubscription m_subscription;
};

} // namespace vorlix
