/*
 * Builds the one table of the service's addresses from macros, which a build may define beforehand
 * and which otherwise take the defaults here.
 */
#include "Net/Environment/ServiceDeployment.h"

#include <QStringList>

#ifndef VORLIX_PRODUCTION_API_BASE
#define VORLIX_PRODUCTION_API_BASE "https://api.vorlix.app"
#endif
#ifndef VORLIX_STAGING_API_BASE
#define VORLIX_STAGING_API_BASE "https://api.staging.vorlix.app"
#endif
#ifndef VORLIX_PRODUCTION_WEB_BASE
#define VORLIX_PRODUCTION_WEB_BASE "https://vorlix.app"
#endif
#ifndef VORLIX_STAGING_WEB_BASE
#define VORLIX_STAGING_WEB_BASE "https://staging.vorlix.app"
#endif

#ifndef VORLIX_WEB_DOMAINS
#define VORLIX_WEB_DOMAINS "vorlix.app"
#endif
#ifndef VORLIX_LOCAL_WEB_HOST
#define VORLIX_LOCAL_WEB_HOST "localhost"
#endif

namespace vorlix {

namespace {

// Empty parts are dropped, the others trimmed and lower-cased: "A.example, b.example," gives
// "a.example" and "b.example".
std::vector<std::string> hostList(const QString& text)
{
    std::vector<std::string> hosts;
    for (const QString& host : text.split(QLatin1Char(','), Qt::SkipEmptyParts))
        hosts.push_back(host.trimmed().toLower().toStdString());
    return hosts;
}

} // namespace

const ServiceDeployment& ServiceDeployment::standard()
{
    // Made by the first call and shared by later ones. The values follow the field order of
    // ServiceDeployment; the first four are all QUrl, so a swapped pair would still compile.
    static const ServiceDeployment deployment {
        QUrl(QStringLiteral(VORLIX_PRODUCTION_API_BASE)),
        QUrl(QStringLiteral(VORLIX_STAGING_API_BASE)),
        QUrl(QStringLiteral(VORLIX_PRODUCTION_WEB_BASE)),
        QUrl(QStringLiteral(VORLIX_STAGING_WEB_BASE)),
        hostList(QStringLiteral(VORLIX_WEB_DOMAINS)),
        QStringLiteral(VORLIX_LOCAL_WEB_HOST).toLower().toStdString(),
    };
    return deployment;
}

} // namespace vorlix
