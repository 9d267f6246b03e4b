#pragma once

#include "LocalService/Account/FeedbackBox.h"
#include "LocalService/Account/LocalAccount.h"
#include "LocalService/Account/MessageCredits.h"
#include "LocalService/Distribution/LocalDistribution.h"
#include "LocalService/Integrations/LocalGitHub.h"
#include "LocalService/Integrations/MCPServerList.h"
#include "LocalService/Model/ModelForwarder.h"
#include "LocalService/Model/ScriptedModel.h"
#include "LocalService/Projects/AgentProjectStore.h"
#include "LocalService/Projects/ClassicProjectStore.h"
#include "LocalService/Projects/ClassicProjectStreams.h"
#include "LocalService/Storage/DataFolder.h"
#include "Net/HTTPServer/LoopbackHTTPServer.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vorlix {

// The online service on this machine, for trying the app: it answers every path the app calls,
// with the state the service would keep, or with the service's own error. One test account
// that signs in through the browser; its agent projects, starting with a sample project, whose
// repositories and metadata remotes it hosts over smart HTTP; message credits, feedback, MCP
// servers and a linked GitHub account with two small repositories; distribution to TestFlight
// (playing App Store Connect too); and a model that follows a script. What it keeps lives in
// its data folder, so a second run finds the same account and projects.
class LocalService {
public:
    static constexpr const char* banner = "Vorlix local service: for trying the app on this machine; no real account";
    static constexpr const char* projectID = "sample-project";
    static constexpr const char* classicProjectID = "sample-classic-project";

    // The service's web pages (the sign-in page, shared projects) have a port of their own, as
    // the service's web site has; every port of the service answers them, and the app opens
    // them at the API's.
    static constexpr quint16 standardWebPort = 3001;
    // Where the program listens unless told otherwise, when it can.
    static constexpr quint16 standardPort = 3000;

    using ModelTurn = ScriptedModel::ModelTurn;
    using Script = ScriptedModel::Script;
    using ResponsesScript = ScriptedModel::ResponsesScript;

    // Where it listens, on 127.0.0.1 and ::1 alike. Port 0: one the system chooses. A port taken
    // by another program fails the start, unless the API may move (to one the system chooses)
    // or the pages may go without a port of their own (they are answered on the API's port
    // too).
    struct Ports {
        quint16 api = 0;
        bool apiMayMove = false;
        quint16 web = standardWebPort;
        bool pagesMayGo = false;
    };

    // Creates the account and the sample project in `dataFolder` the first time.
    LocalService(std::filesystem::path dataFolder, Ports ports);
    LocalService(std::filesystem::path dataFolder, quint16 port, quint16 webPort = standardWebPort)
        : LocalService(std::move(dataFolder), Ports { port, false, webPort, false })
    { }

    quint16 port() const { return m_http->port(); }
    // 0 when the pages have no port of their own.
    quint16 webPort() const { return m_web ? m_web->port() : 0; }
    const std::string& sessionToken() const { return m_account.sessionToken(); }
    // The bare repository of the sample project, which clones and pushes reach.
    std::filesystem::path sampleRepository() const { return m_data / "repo" / projectID; }

    // The fixed script (ScriptedModel's).
    static ScriptedMessagesServer::Answer notesScript(const ModelTurn& turn) { return ScriptedModel::notesScript(turn); }
    // The program keeps nothing of the requests it answered; tests look at them.
    void setRecording(LoopbackHTTPServer::Recording recording);
    // Tests give the model a script of their own.
    void setScript(Script script) { m_model.setScript(std::move(script)); }
    void setResponsesScript(ResponsesScript script) { m_model.setResponsesScript(std::move(script)); }
    // From now on that API's requests go to a real provider instead of the script.
    void setModelProvider(ModelForwarder::API api, ModelForwarder::Provider provider) { m_forwarder.setProvider(api, std::move(provider)); }
    ScriptedMessagesServer& messages() { return m_model.messages(); }
    ScriptedResponsesServer& responses() { return m_model.responses(); }
    LocalDistribution& distribution() { return m_distribution; }
    // The in-app agent's messages API, "/ai-proxy/v1/messages", answers only requests with this
    // key in "x-api-key"; none set (the default) answers none. The key is the deployment's, not
    // the account's: the launcher makes one for each start and hands it to the app too.
    void setInAppAgentKey(std::string key) { m_inAppAgentKey = std::move(key); }
    static constexpr std::string_view inAppAgentPrefix = "/ai-proxy";
    // Points the stand-in `asc` of this user at this service as App Store Connect, keeping the
    // faults it is set to play.
    void configureStandInASC() const;
    // The secret of the runtime file that names this service: it answers challenges with its
    // proof, so that a start of the app can tell it from whatever else may listen at its port,
    // and an app's lease with the proof too.
    void setRuntimeSecret(std::string secret) { m_runtimeSecret = std::move(secret); }

    // What the program hears of the apps that use it: each lease an app opens or closes (it
    // holds one for as long as it runs), and each challenge answered (a start of the app about
    // to use it).
    struct Uses {
        std::function<void(std::size_t leases)> leasesChanged;
        std::function<void()> proofAnswered;
    };
    void setUses(Uses uses) { m_uses = std::move(uses); }
    std::size_t leaseCount() const { return m_leases.size(); }
    ~LocalService();

private:
    void guard(LoopbackHTTPServer& server, std::size_t connections);
    LoopbackHTTPServer::HeadDecision checkHead(const HTTPServerRequest& head);
    bool carriesCredential(const HTTPServerRequest& head) const;
    void serve(LoopbackHTTPServer& server, const HTTPServerRequest& request, std::shared_ptr<HTTPResponseWriter> writer);
    HTTPServerResponse answer(const HTTPServerRequest& request);
    HTTPServerResponse authenticatePage(const HTTPServerRequest& request) const;
    HTTPServerResponse continueSignIn(const HTTPServerRequest& request);
    std::string formToken(const std::string& challenge, const std::string& state) const;
    HTTPServerResponse exchange(const HTTPServerRequest& request);
    HTTPServerResponse proveRuntime(const HTTPServerRequest& request);
    void holdLease(LoopbackHTTPServer& server, const HTTPServerRequest& request, std::shared_ptr<HTTPResponseWriter> writer);
    std::optional<HTTPServerResponse> projectsAnswer(const HTTPServerRequest& request);
    std::optional<HTTPServerResponse> integrationsAnswer(const HTTPServerRequest& request);
    bool modelAuthorized(const HTTPServerRequest& request) const;
    bool inAppAgentAuthorized(const HTTPServerRequest& request) const;
    static HTTPServerResponse modelSignInFirst();
    static HTTPServerResponse inAppAgentRefused();
    void createSampleProject();
    void createSampleClassicProject();

    DataFolder m_data;
    // Hand-off codes given out by the sign-in page and not yet exchanged, with the PKCE
    // challenge their exchange must answer and when they stop being good.
    struct IssuedCode {
        std::string challenge;
        qint64 expiresAt = 0;
    };
    std::map<std::string, IssuedCode> m_codes;
    LocalDistribution m_distribution;
    ScriptedModel m_model;
    ModelForwarder m_forwarder;
    std::unique_ptr<LoopbackHTTPServer> m_http;
    // None when the pages have no port of their own.
    std::unique_ptr<LoopbackHTTPServer> m_web;
    LocalAccount m_account;
    AgentProjectStore m_projects;
    ClassicProjectStore m_classicProjects;
    ClassicProjectStreams m_classicStreams;
    MessageCredits m_credits;
    FeedbackBox m_feedback;
    MCPServerList m_mcp;
    LocalGitHub m_github;
    std::string m_inAppAgentKey;
    std::string m_runtimeSecret;
    // What the sign-in page's form tokens are made with; never leaves the service.
    std::string m_formKey;
    Uses m_uses;
    // The apps' open leases; they go before the servers whose connections carry them.
    std::vector<std::shared_ptr<HTTPResponseWriter>> m_leases;
};

} // namespace vorlix
