#pragma once

#include "LocalService/Distribution/LocalDistribution.h"
#include "LocalService/Model/ScriptedModel.h"
#include "LocalService/Storage/DataFolder.h"
#include "Net/HTTPServer/LoopbackHTTPServer.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

namespace vorlix {

// The online service as far as the app needs it to sign in, list and open a project, run a
// turn and distribute a build to TestFlight (playing App Store Connect too), for trying the app
// on this machine: one test account, one sample agent project whose
// repository and metadata remote it hosts over smart HTTP, and a model that follows one fixed
// script. What it keeps (the account and its token, the repositories) lives in its data folder,
// so a second run finds the same account.
class LocalService {
public:
    static constexpr const char* banner = "Vorlix local service: for trying the app on this machine; no real account";
    static constexpr const char* projectID = "sample-project";

    // The app reaches a service on this machine for its web pages (the sign-in page) on a port
    // of their own.
    static constexpr quint16 standardWebPort = 3001;

    using ModelTurn = ScriptedModel::ModelTurn;
    using Script = ScriptedModel::Script;

    // Creates the account and the sample project in `dataFolder` the first time. Port 0: one
    // the system chooses.
    LocalService(std::filesystem::path dataFolder, quint16 port, quint16 webPort = standardWebPort);

    quint16 port() const { return m_http.port(); }
    quint16 webPort() const { return m_web.port(); }
    const std::string& sessionToken() const { return m_token; }
    // The bare repository of the sample project, which clones and pushes reach.
    std::filesystem::path sampleRepository() const { return m_data / "repo" / projectID; }

    // The fixed script (ScriptedModel's).
    static ScriptedMessagesServer::Answer notesScript(const ModelTurn& turn) { return ScriptedModel::notesScript(turn); }
    // The program keeps nothing of the requests it answered; tests look at them.
    void setRecording(LoopbackHTTPServer::Recording recording);
    // Tests give the model a script of their own.
    void setScript(Script script) { m_model.setScript(std::move(script)); }
    ScriptedMessagesServer& messages() { return m_model.messages(); }
    ScriptedResponsesServer& responses() { return m_model.responses(); }
    LocalDistribution& distribution() { return m_distribution; }
    // Points the stand-in `asc` of this user at this service as App Store Connect, keeping the
    // faults it is set to play.
    void configureStandInASC() const;

private:
    HTTPServerResponse answer(const HTTPServerRequest& request);
    HTTPServerResponse authenticatePage(const HTTPServerRequest& request) const;
    HTTPServerResponse continueSignIn(const HTTPServerRequest& request);
    HTTPServerResponse exchange(const HTTPServerRequest& request);
    bool authorized(const HTTPServerRequest& request) const;
    bool modelAuthorized(const HTTPServerRequest& request) const;
    static HTTPServerResponse modelSignInFirst();
    void createAccount();
    void createSampleProject();

    DataFolder m_data;
    std::string m_userID;
    std::string m_email;
    std::string m_token;
    // Hand-off codes given out by the sign-in page and not yet exchanged, with the PKCE
    // challenge their exchange must answer.
    std::map<std::string, std::string> m_codes;
    LocalDistribution m_distribution;
    ScriptedModel m_model;
    LoopbackHTTPServer m_http;
    LoopbackHTTPServer m_web;
};

} // namespace vorlix
