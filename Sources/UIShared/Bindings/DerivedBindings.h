#pragma once

#include "UIShared/Bindings/Binding.h"

#include <optional>
#include <set>

namespace vorlix {

// The value, or `fallback` while it is absent; a write stores the written value.
template<class V>
Binding<V> defaulting(const Binding<std::optional<V>>& source, V fallback)
{
    return source.template derived<V>([fallback](const std::optional<V>& value) { return value.value_or(fallback); },
        [](const std::optional<V>&, V value) { return std::optional<std::optional<V>>(std::move(value)); });
}

// Absent writes reach the source only when `allowNil` is set; present ones always do.
template<class V>
Binding<std::optional<V>> droppingNilWrites(const Binding<std::optional<V>>& source, bool allowNil)
{
    return source.template derived<std::optional<V>>([](const std::optional<V>& value) { return value; },
        [allowNil](const std::optional<V>&, std::optional<V> value) -> std::optional<std::optional<V>> {
            if (!value && !allowNil)
                return std::nullopt;
            return std::optional<std::optional<V>>(std::move(value));
        });
}

// Whether the set holds `element`: true inserts it, false removes it.
template<class E>
Binding<bool> contains(const Binding<std::set<E>>& source, E element)
{
    return source.template derived<bool>([element](const std::set<E>& set) { return set.contains(element); },
        [element](const std::set<E>& set, bool included) -> std::optional<std::set<E>> {
            if (set.contains(element) == included)
                return std::nullopt;
            auto next = set;
            if (included)
                next.insert(element);
            else
                next.erase(element);
            return next;
        });
}

// A toggle for "this option is the selected one": on selects `value`; off falls back to
// `otherwise` only while `value` was the selected one.
template<class V>
Binding<bool> isEqual(const Binding<V>& source, V value, V otherwise)
{
    return source.template derived<bool>([value](const V& current) { return current == value; },
        [value, otherwise](const V& current, bool on) -> std::optional<V> {
            if (on)
                return current == value ? std::nullopt : std::optional<V>(value);
            return current == value ? std::optional<V>(otherwise) : std::nullopt;
        });
}

// As isEqual with a fallback, but switching off never changes the value.
template<class V>
Binding<bool> isEqual(const Binding<V>& source, V value)
{
    return source.template derived<bool>([value](const V& current) { return current == value; },
        [value](const V& current, bool on) -> std::optional<V> {
            if (on && !(current == value))
                return value;
            return std::nullopt;
        });
}

// The inverse toggle: writing true acts as writing false to isEqual, and the reverse.
template<class V>
Binding<bool> isNotEqual(const Binding<V>& source, V value, V otherwise)
{
    auto equal = isEqual(source, value, otherwise);
    return Binding<bool>([equal] { return !equal.get(); }, [equal](bool on) { equal.set(!on); },
        [equal](std::function<void()> onChange) { return equal.observe(std::move(onChange)); });
}

// Writing false selects `value`; writing true changes nothing.
template<class V>
Binding<bool> isNotEqual(const Binding<V>& source, V value)
{
    auto equal = isEqual(source, value);
    return Binding<bool>([equal] { return !equal.get(); }, [equal](bool on) { equal.set(!on); },
        [equal](std::function<void()> onChange) { return equal.observe(std::move(onChange)); });
}

} // namespace vorlix
