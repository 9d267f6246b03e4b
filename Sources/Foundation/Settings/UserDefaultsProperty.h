#pragma once

#include "Base/JSON/JSONRawText.h"
#include "Base/Settings/UserDefaults.h"

#include <concepts>
#include <optional>
#include <string_view>

namespace vorlix {

// A typed setting: a type with no instances that fixes a key, a value type, a default and how
// the value is read and written. Callers go through settingValue()/setSettingValue() and never
// touch keys or stored objects.
//
//     struct FontSizeSetting {
//         using Value = std::int64_t;
//         static constexpr std::string_view key = "app.vorlix.FontSize";
//         static Value defaultValue() { return 13; }
//         static std::optional<Value> read(const UserDefaults& d) { return readInteger<FontSizeSetting>(d); }
//         static void write(const Value& v, UserDefaults& d) { writeInteger<FontSizeSetting>(v, d); }
//     };
template<class P>
concept UserDefaultsProperty = requires(const UserDefaults& store, UserDefaults& writable, const typename P::Value& value)
{
    typename P::Value;
    {
        P::key
        } -> std::convertible_to<std::string_view>;
    {
        P::defaultValue()
        } -> std::convertible_to<typename P::Value>;
    {
        P::read(store)
        } -> std::same_as<std::optional<typename P::Value>>;
    P::write(value, writable);
};

// The stored value, or the default when nothing usable is stored.
template<UserDefaultsProperty P>
typename P::Value settingValue(const UserDefaults& store)
{
    if (auto value = P::read(store))
        return std::move(*value);
    return P::defaultValue();
}

template<UserDefaultsProperty P>
void setSettingValue(UserDefaults& store, const typename P::Value& value)
{
    P::write(value, store);
}

// Reads the value, lets `change` edit it in place, and writes the result back.
template<UserDefaultsProperty P, class Change>
requires std::invocable<Change, typename P::Value&>
void modifySettingValue(UserDefaults& store, Change&& change)
{
    auto value = settingValue<P>(store);
    std::forward<Change>(change)(value);
    P::write(value, store);
}

namespace detail {

// Absent only when nothing is stored; otherwise the store's typed read with its conversions.
template<class P, class Result>
std::optional<Result> readStored(const UserDefaults& store, Result (UserDefaults::*read)(std::string_view) const)
{
    if (!store.hasValue(P::key))
        return std::nullopt;
    return (store.*read)(P::key);
}

} // namespace detail

// Typed readers and writers that settings build their read and write from. A reader of a
// truth value or a number gives absent only when nothing is stored, so a stored false or 0 is
// a value; it otherwise converts as the store does (see UserDefaults).

template<class P>
std::optional<bool> readBool(const UserDefaults& store)
{
    return detail::readStored<P>(store, &UserDefaults::boolValue);
}

template<class P>
void writeBool(bool value, UserDefaults& store)
{
    store.set(P::key, UserDefaults::Value(value));
}

// Absent when nothing is stored or the stored object is neither text nor a number.
template<class P>
std::optional<std::string> readString(const UserDefaults& store)
{
    return store.string(P::key);
}

template<class P>
void writeString(const std::string& value, UserDefaults& store)
{
    store.set(P::key, UserDefaults::Value(value));
}

// An enumeration stored as its raw text; absent when no text is stored or no case has it.
template<class P>
requires RawTextEnum<typename P::Value> std::optional<typename P::Value> readRawString(const UserDefaults& store)
{
    auto text = store.string(P::key);
    if (!text)
        return std::nullopt;
    return fromRawValue<typename P::Value>(*text);
}

template<class P>
requires RawTextEnum<typename P::Value>
void writeRawString(typename P::Value value, UserDefaults& store)
{
    store.set(P::key, UserDefaults::Value(rawValue(value)));
}

template<class P>
std::optional<std::int64_t> readInteger(const UserDefaults& store)
{
    return detail::readStored<P>(store, &UserDefaults::integer);
}

template<class P>
void writeInteger(std::int64_t value, UserDefaults& store)
{
    store.set(P::key, UserDefaults::Value(value));
}

// Enumerations stored by an integer raw value: the enum's own numeric value, with every case
// listed by an `allCases(E)` function found by argument-dependent lookup.
template<class E>
concept RawIntegerEnum = std::is_enum_v<E> && requires(E e)
{
    {
        *std::begin(allCases(e))
        } -> std::convertible_to<E>;
};

template<class P>
requires RawIntegerEnum<typename P::Value> std::optional<typename P::Value> readRawInteger(const UserDefaults& store)
{
    using E = typename P::Value;
    if (!store.hasValue(P::key))
        return std::nullopt;
    const auto raw = store.integer(P::key);
    for (E candidate : allCases(E {})) {
        if (static_cast<std::int64_t>(candidate) == raw)
            return candidate;
    }
    return std::nullopt;
}

template<class P>
requires RawIntegerEnum<typename P::Value>
void writeRawInteger(typename P::Value value, UserDefaults& store)
{
    store.set(P::key, UserDefaults::Value(static_cast<std::int64_t>(value)));
}

template<class P>
std::optional<double> readDouble(const UserDefaults& store)
{
    return detail::readStored<P>(store, &UserDefaults::doubleValue);
}

template<class P>
void writeDouble(double value, UserDefaults& store)
{
    store.set(P::key, UserDefaults::Value(value));
}

// A stored URL, or a stored text taken as a file path.
template<class P>
std::optional<QUrl> readURL(const UserDefaults& store)
{
    return store.url(P::key);
}

template<class P>
void writeURL(const QUrl& value, UserDefaults& store)
{
    store.set(P::key, UserDefaults::Value(value));
}

template<class P>
std::optional<Data> readData(const UserDefaults& store)
{
    return store.data(P::key);
}

template<class P>
void writeData(const Data& value, UserDefaults& store)
{
    store.set(P::key, UserDefaults::Value(value));
}

} // namespace vorlix
