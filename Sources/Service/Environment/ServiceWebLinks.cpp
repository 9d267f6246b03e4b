#include "Service/Environment/ServiceWebLinks.h"

#include "Net/Environment/ServiceDeployment.h"

#include <QStringList>

namespace vorlix {

bool isServiceWebHost(const QUrl& url)
{
    const std::string host = url.host().toLower().toStdString();
    if (host.empty())
        return false;
    const ServiceDeployment& deployment = ServiceDeployment::standard();
    if (host == deployment.localWebHost)
        return true;
    for (const std::string& domain : deployment.webDomains) {
        if (host == domain)
            return true;
        // A subdomain: the domain must follow a full stop, so "xvorlix.app" is no host of "vorlix.app".
        if (host.size() > domain.size() + 1 && host.ends_with(domain) && host[host.size() - domain.size() - 1] == '.')
            return true;
    }
    return false;
}

std::optional<std::string> shareLinkIdentifier(const QUrl& url)
{
    if (!isServiceWebHost(url))
        return std::nullopt;
    // The path's components, the leading "/" counting as the first.
    const QString path = url.path();
    if (!path.startsWith(QLatin1Char('/')))
        return std::nullopt;
    QStringList components = path.mid(1).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    components.prepend(QStringLiteral("/"));
    if (components.size() < 2 || components.at(components.size() - 2) != QLatin1String("share"))
        return std::nullopt;
    return components.last().toStdString();
}

} // namespace vorlix
