#pragma once

#include <QUrl>

#include <string>
#include <vector>

namespace vorlix {

// The hosted service's addresses: deployment settings of a build, not of the code that uses
// them. Each base is an https URL without a port, path or trailing slash. A build may point at
// other hosts by defining VORLIX_PRODUCTION_API_BASE, VORLIX_STAGING_API_BASE,
// VORLIX_PRODUCTION_WEB_BASE and VORLIX_STAGING_WEB_BASE; the web domains whose links the
// application opens with VORLIX_WEB_DOMAINS (comma-separated host names) and the local
// development host with VORLIX_LOCAL_WEB_HOST.
struct ServiceDeployment {
    QUrl productionAPIBase;
    QUrl stagingAPIBase;
    QUrl productionWebBase;
    QUrl stagingWebBase;
    // Lower-case host names; their subdomains count as theirs.
    std::vector<std::string> webDomains;
    std::string localWebHost;

    static const ServiceDeployment& standard();
};

} // namespace vorlix
