#pragma once

#include <QString>

namespace vorlix {

// Whether a URL's host names this machine: "localhost", or a loopback IPv4 or IPv6 address
// (an IPv4 one mapped into IPv6 included).
bool isLoopbackHost(const QString& host);

} // namespace vorlix
