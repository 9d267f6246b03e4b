#include "Service/Endpoints/DeployEndpoints.h"

#include "Service/Endpoints/EmptyRecords.h"
#include "Service/Endpoints/PathSegment.h"
#include "Service/Endpoints/ProjectReferenceForm.h"

namespace vorlix {

namespace {

// The only project version there is besides the classic one.
constexpr std::int64_t agentProjectVersion = 2;

struct ProjectVersionRequest {
    std::int64_t projectVersion = agentProjectVersion;
    static constexpr auto codingFields() { return std::tuple { jsonField("project_version", &ProjectVersionRequest::projectVersion) }; }
};

struct CreateDeployAppRequest {
    std::string bundleID;
    static constexpr auto codingFields() { return std::tuple { jsonField("bundle_id", &CreateDeployAppRequest::bundleID) }; }
};

struct CreateAgentDeployAppRequest {
    std::string bundleID;
    std::int64_t projectVersion = agentProjectVersion;
    static constexpr auto codingFields()
    {
        return std::tuple {
            jsonField("bundle_id", &CreateAgentDeployAppRequest::bundleID),
            jsonField("project_version", &CreateAgentDeployAppRequest::projectVersion),
        };
    }
};

struct ConnectExistingAppRequest {
    std::string id;
    std::string bundleID;
    std::string name;
    static constexpr auto codingFields()
    {
        return std::tuple {
            jsonField("id", &ConnectExistingAppRequest::id),
            jsonField("bundle_id", &ConnectExistingAppRequest::bundleID),
            jsonField("name", &ConnectExistingAppRequest::name),
        };
    }
};

struct ConnectExistingAgentAppRequest {
    std::string id;
    std::string bundleID;
    std::string name;
    std::int64_t projectVersion = agentProjectVersion;
    static constexpr auto codingFields()
    {
        return std::tuple {
            jsonField("id", &ConnectExistingAgentAppRequest::id),
            jsonField("bundle_id", &ConnectExistingAgentAppRequest::bundleID),
            jsonField("name", &ConnectExistingAgentAppRequest::name),
            jsonField("project_version", &ConnectExistingAgentAppRequest::projectVersion),
        };
    }
};

struct DevelopmentSigningRequest {
    std::string deviceUDID;
    std::string deviceName;
    static constexpr auto codingFields()
    {
        return std::tuple {
            jsonField("device_udid", &DevelopmentSigningRequest::deviceUDID),
            jsonField("device_name", &DevelopmentSigningRequest::deviceName),
        };
    }
};

struct ConnectAppStoreAccountRequest {
    std::string keyID;
    std::string issuerID;
    std::string keyData;
    static constexpr auto codingFields()
    {
        return std::tuple {
            jsonField("key_id", &ConnectAppStoreAccountRequest::keyID),
            jsonField("issuer_id", &ConnectAppStoreAccountRequest::issuerID),
            jsonField("key_data", &ConnectAppStoreAccountRequest::keyData),
        };
    }
};

struct ReportBuildRequest {
    std::int64_t projectVersion = agentProjectVersion;
    std::string version;
    std::optional<std::int64_t> buildNumber;
    std::string status;
    std::optional<std::string> errorDescription;
    std::optional<std::string> startedAt;
    static constexpr auto codingFields()
    {
        return std::tuple {
            jsonField("project_version", &ReportBuildRequest::projectVersion),
            jsonField("version", &ReportBuildRequest::version),
            jsonField("build_number", &ReportBuildRequest::buildNumber),
            jsonField("status", &ReportBuildRequest::status),
            jsonField("error_description", &ReportBuildRequest::errorDescription),
            jsonField("started_at", &ReportBuildRequest::startedAt),
        };
    }
};

// Create, connect and connect-existing: the app is required, and its builds are dropped.
struct DeployResponse {
    DeployApp deployApp;
    std::vector<DeployBuild> builds;
    static constexpr auto codingFields()
    {
        return std::tuple {
            jsonField("deploy_app", &DeployResponse::deployApp),
            jsonField("builds", &DeployResponse::builds),
        };
    }
};

struct DeployProjectResponse {
    std::optional<DeployApp> deployApp;
    std::vector<DeployBuild> builds;
    static constexpr auto codingFields()
    {
        return std::tuple {
            jsonField("deploy_app", &DeployProjectResponse::deployApp),
            jsonField("builds", &DeployProjectResponse::builds),
        };
    }
};

struct AppStoreAccountResponse {
    std::optional<AppStoreAccount> appStoreAccount;
    static constexpr auto codingFields()
    {
        return std::tuple { jsonField("app_store_account", &AppStoreAccountResponse::appStoreAccount) };
    }
};

struct ConnectAppStoreAccountResponse {
    AppStoreAccount appStoreAccount;
    static constexpr auto codingFields()
    {
        return std::tuple { jsonField("app_store_account", &ConnectAppStoreAccountResponse::appStoreAccount) };
    }
};

// The fixed prefix (ending in "/") followed by the project's identifier as one segment.
std::string deployProjectPath(const char* prefix, const ProjectReferenceForm& form)
{
    return prefix + requirePathSegment(form.identifier);
}

} // namespace

Task<DeployProject> fetchDeployProject(AuthenticatedAPIClient client, ProjectReference projectID, std::stop_token stop)
{
    const auto form = projectReferenceForm(projectID);
    DeployProjectResponse answer;
    if (form.isClassic) {
        const std::string path = deployProjectPath("deploy/project/", form);
        answer = co_await client.get<DeployProjectResponse>(path, stop);
    } else {
        const std::string path = deployProjectPath("deploy/get-project/", form);
        const ProjectVersionRequest request;
        answer = co_await client.post<DeployProjectResponse>(path, request, stop);
    }
    co_return DeployProject { std::move(answer.deployApp), std::move(answer.builds) };
}

Task<DeployApp> createDeployApp(AuthenticatedAPIClient client, ProjectReference projectID, std::string bundleID, std::stop_token stop)
{
    const auto form = projectReferenceForm(projectID);
    const std::string path = deployProjectPath("deploy/project/", form);
    DeployResponse answer;
    if (form.isClassic) {
        const CreateDeployAppRequest request { std::move(bundleID) };
        answer = co_await client.post<DeployResponse>(path, request, stop);
    } else {
        const CreateAgentDeployAppRequest request { std::move(bundleID) };
        answer = co_await client.post<DeployResponse>(path, request, stop);
    }
    co_return std::move(answer.deployApp);
}

Task<DeployApp> connectDeployProject(AuthenticatedAPIClient client, ProjectReference projectID, std::stop_token stop)
{
    const auto form = projectReferenceForm(projectID);
    const std::string path = deployProjectPath("deploy/connect-project/", form);
    DeployResponse answer;
    if (form.isClassic) {
        const EmptyRequest request;
        answer = co_await client.post<DeployResponse>(path, request, stop);
    } else {
        const ProjectVersionRequest request;
        answer = co_await client.post<DeployResponse>(path, request, stop);
    }
    co_return std::move(answer.deployApp);
}

Task<DeployApp> connectExistingApp(AuthenticatedAPIClient client, ProjectReference projectID, std::string appID, std::string bundleID,
    std::string name, std::stop_token stop)
{
    const auto form = projectReferenceForm(projectID);
    const std::string path = deployProjectPath("deploy/connect-project-existing/", form);
    DeployResponse answer;
    if (form.isClassic) {
        const ConnectExistingAppRequest request { std::move(appID), std::move(bundleID), std::move(name) };
        answer = co_await client.post<DeployResponse>(path, request, stop);
    } else {
        const ConnectExistingAgentAppRequest request { std::move(appID), std::move(bundleID), std::move(name) };
        answer = co_await client.post<DeployResponse>(path, request, stop);
    }
    co_return std::move(answer.deployApp);
}

Task<> requestTestFlight(AuthenticatedAPIClient client, ProjectReference projectID, std::stop_token stop)
{
    const auto form = projectReferenceForm(projectID);
    const std::string path = deployProjectPath("deploy/request-testflight/", form);
    if (form.isClassic) {
        const EmptyRequest request;
        co_await client.post<EmptyResponse>(path, request, stop);
    } else {
        const ProjectVersionRequest request;
        co_await client.post<EmptyResponse>(path, request, stop);
    }
}

Task<> deleteDeployProject(AuthenticatedAPIClient client, ProjectReference projectID, std::stop_token stop)
{
    const auto form = projectReferenceForm(projectID);
    if (form.isClassic) {
        const std::string path = deployProjectPath("deploy/project/", form);
        co_await client.delete_(path, stop);
    } else {
        const std::string path = deployProjectPath("deploy/delete-project/", form);
        const ProjectVersionRequest request;
        co_await client.post<EmptyResponse>(path, request, stop);
    }
}

Task<DevelopmentSigningCredentials> fetchDistributionSigning(
    AuthenticatedAPIClient client, ProjectReference projectID, std::stop_token stop)
{
    const auto form = projectReferenceForm(projectID);
    const std::string path = deployProjectPath("deploy/distribution-signing/", form);
    if (form.isClassic) {
        const EmptyRequest request;
        co_return co_await client.post<DevelopmentSigningCredentials>(path, request, stop);
    }
    const ProjectVersionRequest request;
    co_return co_await client.post<DevelopmentSigningCredentials>(path, request, stop);
}

Task<DevelopmentSigningCredentials> fetchDevelopmentSigning(
    AuthenticatedAPIClient client, std::string deviceUDID, std::string deviceName, std::stop_token stop)
{
    const DevelopmentSigningRequest request { std::move(deviceUDID), std::move(deviceName) };
    co_return co_await client.post<DevelopmentSigningCredentials>("deploy/development-signing", request, stop);
}

Task<> reportBuild(AuthenticatedAPIClient client, ProjectReference projectID, std::string version, std::optional<std::int64_t> buildNumber,
    std::string status, std::optional<std::string> errorDescription, std::optional<std::string> startedAt, std::stop_token stop)
{
    const auto form = projectReferenceForm(projectID);
    if (form.isClassic)
        co_return;
    const std::string path = deployProjectPath("deploy/report-build/", form);
    const ReportBuildRequest request { agentProjectVersion, std::move(version), buildNumber, std::move(status), std::move(errorDescription),
        std::move(startedAt) };
    co_await client.post<EmptyResponse>(path, request, stop);
}

Task<std::optional<AppStoreAccount>> appStoreAccount(AuthenticatedAPIClient client, std::stop_token stop)
{
    auto answer = co_await client.get<AppStoreAccountResponse>("deploy/me", stop);
    co_return std::move(answer.appStoreAccount);
}

Task<AppStoreAccount> connectAppStoreAccount(
    AuthenticatedAPIClient client, std::string keyID, std::string issuerID, std::string keyData, std::stop_token stop)
{
    const ConnectAppStoreAccountRequest request { std::move(keyID), std::move(issuerID), std::move(keyData) };
    auto answer = co_await client.post<ConnectAppStoreAccountResponse>("deploy/connect", request, stop);
    co_return std::move(answer.appStoreAccount);
}

Task<> disconnectAppStoreAccount(AuthenticatedAPIClient client, std::stop_token stop)
{
    co_await client.delete_("deploy/me", stop);
}

Task<std::vector<DeployableApp>> deployableApps(AuthenticatedAPIClient client, std::stop_token stop)
{
    co_return co_await client.get<std::vector<DeployableApp>>("deploy/apps", stop);
}

} // namespace vorlix
