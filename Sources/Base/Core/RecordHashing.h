#pragma once

// Hashing of records over their fields in declared order, so that records that compare equal
// field by field also hash alike.

#include "Base/Core/Date.h"
#include "Base/Core/Hashing.h"

#include <QHash>
#include <QUrl>

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

namespace vorlix {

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
