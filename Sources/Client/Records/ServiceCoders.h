#pragma once

#include "Base/JSON/JSONCodec.h"

namespace vorlix {

// The coders of the online service's requests and answers, made anew for each use. Requests
// are written with the default settings (points in time as seconds since 2001); answers read
// points in time as ISO 8601 text with or without fractional seconds.
JSONEncoder makeServiceRequestEncoder();
JSONDecoder makeServiceResponseDecoder();

} // namespace vorlix
