/*
 * Sorts a status code into one of six classes by closed ranges, at compile time when the code is a
 * constant. Every integer gets a class, so callers need no range check first: 204 is success,
 * while 99, 600 and -1 match no range and fall through to nonStandard.
 */
#pragma once

#include <cstdint>

namespace vorlix {

enum class HTTPStatusClass : std::uint8_t {
    informational, // 100–199
    success, // 200–299
    redirection, // 300–399
    clientError, // 400–499
    serverError, // 500–599
    nonStandard, // anything else, 0 and negative values included
};

constexpr HTTPStatusClass httpStatusClass(std::int64_t statusCode)
{
    if (statusCode >= 100 && statusCode <= 199)
        return HTTPStatusClass::informational;
    if (statusCode >= 200 && statusCode <= 299)
        return HTTPStatusClass::success;
    if (statusCode >= 300 && statusCode <= 399)
        return HTTPStatusClass::redirection;
    if (statusCode >= 400 && statusCode <= 499)
        return HTTPStatusClass::clientError;
    if (statusCode >= 500 && statusCode <= 599)
        return HTTPStatusClass::serverError;
    return HTTPStatusClass::nonStandard;
}

} // namespace vorlix
