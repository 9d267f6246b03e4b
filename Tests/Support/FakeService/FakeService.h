#pragma once

#include "Support/FakeMessagesServer.h"
#include "Support/HttpTestServer.h"

#include <filesystem>
#include <map>
#include <string>

namespace vorlix::test {

// The online service as far as the app needs it to sign in, list and open a project and run a
// turn, for trying the app on this machine: one test account, one sample agent project whose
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

    // Creates the account and the sample project in `dataFolder` the first time. Port 0: one
    // the system chooses.
    FakeService(std::filesystem::path dataFolder, quint16 port, quint16 webPort = standardWebPort);

    quint16 port() const { return m_http.port(); }
    quint16 webPort() const { return m_web.port(); }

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
    FakeMessagesServer m_messages;
    HttpTestServer m_http;
    HttpTestServer m_web;
};

} // namespace vorlix::test
