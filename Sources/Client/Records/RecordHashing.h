#pragma once

// Hashing of records over their fields in declared order, so that records that compare equal
// field by field also hash alike.

#include "Base/Core/Date.h"

#include <QHash>
#include <QUrl>

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

namespace vorlix {

inline std::size_t hashCombine(std::size_t seed, std::size_t value)
{
    return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

template<class T>
std::size_t hashValue(const T& value)
{
    return std::hash<T>()(value);
}

inline std::size_t hashValue(const QUrl& url)
{
    return static_cast<std::size_t>(qHash(url));
}

inline std::size_t hashValue(const Date& date)
{
    return std::hash<double>()(date.secondsSinceReferenceDate);
}

template<class T>
std::size_t hashValue(const std::optional<T>& value)
{
    return value ? hashCombine(1, hashValue(*value)) : 0;
}

template<class T>
std::size_t hashValue(const std::vector<T>& values)
{
    std::size_t seed = values.size();
    for (const T& value : values)
        seed = hashCombine(seed, hashValue(value));
    return seed;
}

template<class... Fields>
std::size_t hashFields(const Fields&... fields)
{
    std::size_t seed = 0;
    ((seed = hashCombine(seed, hashValue(fields))), ...);
    return seed;
}

} // namespace vorlix
