#pragma once

#include "Support/FakeMessagesServer.h"
#include "Support/FakeService/FakeDistribution.h"
#include "Support/HttpTestServer.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

namespace vorlix::test {

// The online service as far as the app needs it to sign in, list and open a project, run a
// turn and distribute a build to TestFlight (playing App Store Connect too), for trying the app
// on this machine: one test account, one sample agent project whose
// repository and metadata remote it hosts over smart HTTP, and a model that follows one fixed
// script. What it keeps (the account and its token, the repositories) lives in its data folder,
// so a second run finds the same account.
class FakeService {
public:
    static constexpr const char* banner = "Vorlix fake service: for trying the app on this machine; no real account, no real model";
    static constexpr const char* projectID = "sample-project";

    // The app reaches a service on this machine for its web pages (the sign-in page) on a port
    // of their own.
    static constexpr quint16 standardWebPort = 3001;

    // What the model is told in one streaming request of an agent's turn.
    struct ModelTurn {
        const JSON& body;
        // The agent's working directory as it tells the model; empty when it does not.
        std::string workingDirectory;
        // The user's latest words.
        std::string userWords;
        // How many tool results have come back since those words.
        std::size_t toolResults = 0;
    };
    // Answers each streaming request of a turn; the commit-title question is answered "Add
    // note" whatever the script.
    using Script = std::function<FakeMessagesServer::Answer(const ModelTurn& turn)>;

    // Creates the account and the sample project in `dataFolder` the first time. Port 0: one
    // the system chooses.
    FakeService(std::filesystem::path dataFolder, quint16 port, quint16 webPort = standardWebPort);

    quint16 port() const { return m_http.port(); }
    quint16 webPort() const { return m_web.port(); }
    const std::string& sessionToken() const { return m_token; }
    // The bare repository of the sample project, which clones and pushes reach.
    std::filesystem::path sampleRepository() const { return m_data / "repo" / projectID; }

    // The fixed script: the user's words go into NOTES.md through the Write tool, then the
    // model says so and ends the turn.
    static FakeMessagesServer::Answer notesScript(const ModelTurn& turn);
    // Tests give the model a script of their own.
    void setScript(Script script) { m_script = std::move(script); }
    FakeMessagesServer& messages() { return m_messages; }
    FakeDistribution& distribution() { return m_distribution; }
    // Points the stand-in `asc` of this user at this service as App Store Connect, keeping the
    // faults it is set to play.
    void configureStandInASC() const;

private:
    HttpResponse answer(const HttpRequest& request);
    HttpResponse authenticatePage(const HttpRequest& request) const;
    HttpResponse continueSignIn(const HttpRequest& request);
    HttpResponse exchange(const HttpRequest& request);
    HttpResponse model(HttpRequest request);
    bool authorized(const HttpRequest& request) const;
    void createAccount();
    void createSampleProject();

    std::filesystem::path m_data;
    std::string m_userID;
    std::string m_email;
    std::string m_token;
    // Hand-off codes given out by the sign-in page and not yet exchanged, with the PKCE
    // challenge their exchange must answer.
    std::map<std::string, std::string> m_codes;
    Script m_script = &FakeService::notesScript;
    FakeDistribution m_distribution;
    FakeMessagesServer m_messages;
    HttpTestServer m_http;
    HttpTestServer m_web;
};

} // namespace vorlix::test
