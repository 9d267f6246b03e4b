#pragma once

#include <QUrl>

#include <optional>
#include <string>

namespace vorlix {

// Whether the URL's host is one of the service's web domains or a subdomain of one, or the
// local development host. False for a URL without a host.
bool isServiceWebHost(const QUrl& url);

// The share identifier of a web share link (".../share/<identifier>" on a service web host),
// or none. "share" is compared exactly.
std::optional<std::string> shareLinkIdentifier(const QUrl& url);

} // namespace vorlix
