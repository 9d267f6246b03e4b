#pragma once

#include "Net/Environment/VorlixClientEnvironment.h"

#include <QUrl>

#include <string_view>

namespace vorlix {

// A websocket URL on the service's API host: wss for production and staging, ws only for a
// service on this machine; the host (percent-encoded, "localhost" when the base has none) and
// explicit port of the environment's API base, then `path`, which must start with "/" and be
// encoded already. Nothing of the base's own path, query or user is kept.
QUrl serviceSocketURL(const VorlixClientEnvironment& environment, std::string_view path);

} // namespace vorlix
