#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vorlix {

// An identifier that came from outside (a project id, a share id from a link, a server id),
// written as exactly one URL path segment: every byte but the unreserved characters
// (letters, digits, "-", ".", "_", "~") is percent-encoded, "/" included, so the identifier
// can neither add segments nor start a query or fragment. The empty text, "." and ".."
// would name a different resource once the URL is resolved and give nothing.
std::optional<std::string> pathSegment(std::string_view identifier);

// The same for a request about to be built: an identifier that cannot be one segment fails
// the call with the service error's encoding case before anything is sent.
std::string requirePathSegment(std::string_view identifier);

} // namespace vorlix
