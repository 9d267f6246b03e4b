#pragma once

#include <QUrl>

namespace vorlix {

// The hosted service's addresses: deployment settings of a build, not of the code that uses
// them. Each base is an https URL without a port, path or trailing slash. A build may point at
// other hosts by defining VORLIX_PRODUCTION_API_BASE, VORLIX_STAGING_API_BASE,
// VORLIX_PRODUCTION_WEB_BASE and VORLIX_STAGING_WEB_BASE.
struct ServiceDeployment {
    QUrl productionAPIBase;
    QUrl stagingAPIBase;
    QUrl productionWebBase;
    QUrl stagingWebBase;

    static const ServiceDeployment& standard();
};

} // namespace vorlix
