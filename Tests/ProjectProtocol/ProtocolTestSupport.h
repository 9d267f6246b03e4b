#pragma once

#include "Base/JSON/JSONCoding.h"
#include "Service/RecordsTestsSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace vorlix::test {

template<class T>
T decodeWire(std::string_view text)
{
    return JSONDecoder().decode<T>(text);
}

template<class T>
std::string encodeWire(const T& value)
{
    return JSONEncoder().encode(value);
}

} // namespace vorlix::test
