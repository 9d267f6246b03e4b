#pragma once

#include "AppServer/Projects/ProjectTracking.h"
#include "AppServerTestSupport.h"
#include "GitProjectFixture.h"

#include <memory>
#include <string>

namespace vorlix::test {

// Real git in the test's own folder, and a server whose service mints GitHub installation
// tokens and whose GitHub API answers every pull-request lookup alike, both scripted on the
// loopback.
class GitHubServiceFixture : public GitProjectFixture {
protected:
    std::unique_ptr<HttpTestServer> service;
    std::unique_ptr<HttpTestServer> gitHubAPI;
    std::unique_ptr<ServerFixture> f;

    // Called from SetUp after GitProjectFixture's; `make` brings a server subclass of the test's own.
    void startServer(std::string pullRequestsAnswer, ServerFixture::MakeServer make = {})
    {
        service = std::make_unique<HttpTestServer>();
        gitHubAPI = std::make_unique<HttpTestServer>();
        service->setHandler([](const HttpRequest& request) {
            if (request.path == "/github/clone-token")
                return HttpResponse::json(200, R"({"token":"ghs_install","expires_at":"2030-01-01T00:00:00Z"})");
            return HttpResponse::json(404, "{}");
        });
        gitHubAPI->setHandler([answer = std::move(pullRequestsAnswer)](const HttpRequest&) { return HttpResponse::json(200, answer); });
        f = std::make_unique<ServerFixture>(VorlixClientEnvironment::makeLocal(service->port()), std::move(make));
        f->server->projectTracking().setPullRequestAPIBaseURL(gitHubAPI->url("/"));
    }
};

} // namespace vorlix::test
