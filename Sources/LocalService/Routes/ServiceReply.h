#pragma once

#include "Base/JSON/JSONCodec.h"
#include "Net/HTTPServer/HTTPServerMessages.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorlix::ServiceReply {

// The service's own error body, {"message": …, "status": …}: the app shows the message.
HTTPServerResponse error(int status, const std::string& message);
// The answer to a path the service does not have (404, in the service's error shape).
HTTPServerResponse notFound(const HTTPServerRequest& request);
HTTPServerResponse json(const JSON& body, int status = 200);
// "{}": the answer of a call whose success carries nothing.
HTTPServerResponse empty();

// The request's body as a JSON object; none when it is not one.
std::optional<JSON> objectBody(const HTTPServerRequest& request);

// The path's segments after the leading "/", percent-decoded; none when one of them could name
// another place (empty, ".", "..", a "/" or NUL once decoded).
std::optional<std::vector<std::string>> segments(std::string_view path);

// An identifier the service hands out or takes for a file name: letters, digits, "-", "_" and
// "." only, at most 100 of them, and not "." or "..".
bool isPlainIdentifier(std::string_view text);

// The time now as the service writes it: ISO 8601 in UTC with milliseconds.
std::string now();

} // namespace vorlix::ServiceReply
