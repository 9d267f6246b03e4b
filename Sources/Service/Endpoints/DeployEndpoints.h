#pragma once

#include "Service/Account/AppStoreAccount.h"
#include "Service/Deploy/DeployApp.h"
#include "Service/Deploy/DeployBuild.h"
#include "Service/Deploy/DeployableApp.h"
#include "Service/Deploy/DevelopmentSigningCredentials.h"
#include "Service/Records/ProjectReference.h"
#include "Service/Transport/APIClient.h"

#include "Base/Async/Task.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vorlix {

// A project's deploy record: its App Store Connect app (none until linked) and its cloud builds.
struct DeployProject {
    std::optional<DeployApp> deployApp;
    std::vector<DeployBuild> builds;
};

// Project calls take the classic form for a classic project and the agent form (which always
// sends "project_version" 2) for an agent project, local or on another host.
Task<DeployProject> fetchDeployProject(AuthenticatedAPIClient client, ProjectReference projectID, std::stop_token stop = {});
Task<DeployApp> createDeployApp(AuthenticatedAPIClient client, ProjectReference projectID, std::string bundleID, std::stop_token stop = {});
Task<DeployApp> connectDeployProject(AuthenticatedAPIClient client, ProjectReference projectID, std::stop_token stop = {});
Task<DeployApp> connectExistingApp(AuthenticatedAPIClient client, ProjectReference projectID, std::string appID, std::string bundleID,
    std::string name, std::stop_token stop = {});
Task<> requestTestFlight(AuthenticatedAPIClient client, ProjectReference projectID, std::stop_token stop = {});
Task<> deleteDeployProject(AuthenticatedAPIClient client, ProjectReference projectID, std::stop_token stop = {});
Task<DevelopmentSigningCredentials> fetchDistributionSigning(
    AuthenticatedAPIClient client, ProjectReference projectID, std::stop_token stop = {});
Task<DevelopmentSigningCredentials> fetchDevelopmentSigning(
    AuthenticatedAPIClient client, std::string deviceUDID, std::string deviceName, std::stop_token stop = {});
// Only agent projects report their builds; for a classic project nothing is sent.
Task<> reportBuild(AuthenticatedAPIClient client, ProjectReference projectID, std::string version, std::optional<std::int64_t> buildNumber,
    std::string status, std::optional<std::string> errorDescription, std::optional<std::string> startedAt, std::stop_token stop = {});

// The user's App Store Connect account. The key data is a credential: it goes into the
// request body and nowhere else.
Task<std::optional<AppStoreAccount>> appStoreAccount(AuthenticatedAPIClient client, std::stop_token stop = {});
Task<AppStoreAccount> connectAppStoreAccount(
    AuthenticatedAPIClient client, std::string keyID, std::string issuerID, std::string keyData, std::stop_token stop = {});
Task<> disconnectAppStoreAccount(AuthenticatedAPIClient client, std::stop_token stop = {});
Task<std::vector<DeployableApp>> deployableApps(AuthenticatedAPIClient client, std::stop_token stop = {});

} // namespace vorlix
