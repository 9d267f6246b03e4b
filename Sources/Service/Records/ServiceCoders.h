#pragma once

#include "Base/JSON/JSONCodec.h"

namespace vorlix {

// The coders of the online service's requests and answers, made anew for each use. Requests
// are written with the default settings (points in time as seconds since 2001); answers read
// points in time as ISO 8601 text in UTC, first with fractional seconds, then without; any
// other text fails with "Date parsing failed: " and the text.
JSONEncoder makeServiceRequestEncoder();
JSONDecoder makeServiceResponseDecoder();

} // namespace vorlix
