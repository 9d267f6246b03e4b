/*
 * Reads two environment variables: the service's address, reduced to a local environment built
 * from its port alone, and the flag for a held local service. An absent or empty address means no
 * override, while a malformed one throws instead of being ignored.
 */
#include "App/Entry/ServiceOverride.h"

#include <QUrl>

#include <cstdlib>
#include <string_view>

namespace vorlix::ServiceOverride {

std::string InvalidServiceURL::description() const
{
    return std::string(variable) + " must be http://127.0.0.1:<port> or http://[::1]:<port> (a service on this machine); '" + m_value
        + "' is not. Other service hosts are build settings.";
}

std::optional<VorlixClientEnvironment> parse(const std::optional<std::string>& value)
{
    if (!value || value->empty())
        return std::nullopt;
    const QUrl url(QString::fromStdString(*value), QUrl::StrictMode);
    const QString path = url.path();
    const bool plain = url.isValid() && url.scheme() == QLatin1String("http") && url.userInfo().isEmpty() && !url.hasQuery()
        && !url.hasFragment() && (path.isEmpty() || path == QLatin1String("/"));
    // The local environment names the service "localhost", which is these two addresses.
    const QString host = url.host();
    // QUrl returns an IPv6 host without its brackets.
    const bool loopback = host == QLatin1String("127.0.0.1") || host == QLatin1String("::1");
    // This is -1 when the address names no port, so the check below refuses it along with 0.
    const int port = url.port();
    if (!plain || !loopback || port <= 0)
        throw InvalidServiceURL(*value);
    return VorlixClientEnvironment::makeLocal(port);
}

std::optional<VorlixClientEnvironment> fromProcessEnvironment()
{
    const char* value = std::getenv(variable);
    return parse(value ? std::optional<std::string>(value) : std::nullopt);
}

bool holdsLocalService()
{
    const char* value = std::getenv(leaseVariable);
    return value && std::string_view(value) == "1";
}

} // namespace vorlix::ServiceOverride
