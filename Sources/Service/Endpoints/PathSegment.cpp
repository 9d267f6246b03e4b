/*
 * Percent-encodes an identifier byte by byte into one path segment, and turns a refused identifier
 * into an exception for callers that are building a request.
 */
#include "Service/Endpoints/PathSegment.h"

#include "Service/Transport/VorlixClientError.h"

#include <memory>

namespace vorlix {

namespace {

bool isUnreserved(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
}

} // namespace

std::optional<std::string> pathSegment(std::string_view identifier)
{
    if (identifier.empty() || identifier == "." || identifier == "..")
        return std::nullopt;
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string segment;
    segment.reserve(identifier.size());
    for (const char ch : identifier) {
        // A plain char may be signed: without the cast a byte such as 0xC3 could turn negative and
        // the shift below would index outside the table.
        const auto c = static_cast<unsigned char>(ch);
        if (isUnreserved(c)) {
            segment += ch;
        } else {
            // High four bits first: "/" is 0x2F, so the two indexes are 2 and 15 and the result is
            // "%2F".
            segment += '%';
            segment += hex[c >> 4];
            segment += hex[c & 0xF];
        }
    }
    return segment;
}

std::string requirePathSegment(std::string_view identifier)
{
    if (auto segment = pathSegment(identifier))
        return std::move(*segment);
    throw VorlixClientError::encoding(
        std::make_exception_ptr(GenericError("\"" + std::string(identifier) + "\" cannot be used as an identifier in a request path")));
}

} // namespace vorlix
