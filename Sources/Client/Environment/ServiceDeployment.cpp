#include "Client/Environment/ServiceDeployment.h"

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

namespace vorlix {

const ServiceDeployment& ServiceDeployment::standard()
{
    static const ServiceDeployment deployment {
        QUrl(QStringLiteral(VORLIX_PRODUCTION_API_BASE)),
        QUrl(QStringLiteral(VORLIX_STAGING_API_BASE)),
        QUrl(QStringLiteral(VORLIX_PRODUCTION_WEB_BASE)),
        QUrl(QStringLiteral(VORLIX_STAGING_WEB_BASE)),
    };
    return deployment;
}

} // namespace vorlix
