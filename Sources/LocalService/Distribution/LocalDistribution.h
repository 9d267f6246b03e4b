#pragma once

#include "Base/JSON/JSONCodec.h"
#include "Net/HTTPServer/HTTPServerMessages.h"

#include <filesystem>
#include <optional>
#include <string>

namespace vorlix {

// The fake service's TestFlight side and the App Store Connect the stand-in `asc` talks to:
// the account's App Store Connect link, the apps it can distribute, each project's registered
// app and build reports, the signing material of a distribution build, and the builds
// uploaded. The App Store Connect key it hands out is a made-up one of its own, the only key
// its App Store Connect accepts; a key the user imports is never kept. What it keeps lives in
// one file of the data folder, readable by its owner only.
class LocalDistribution {
public:
    static constexpr const char* keyID = "FAKEKEY001";
    static constexpr const char* issuerID = "fake-issuer";

    explicit LocalDistribution(std::filesystem::path stateFile);

    // "/deploy/…" of a signed-in request; none for a path it does not serve.
    std::optional<HTTPServerResponse> deploy(const HTTPServerRequest& request);
    // "/v1/…" as App Store Connect answers the stand-in `asc`.
    std::optional<HTTPServerResponse> appStoreConnect(const HTTPServerRequest& request);

    // The bearer token that proves the key, as the stand-in makes it.
    std::string appStoreConnectToken() const;
    const JSON& state() const { return m_state; }

private:
    HTTPServerResponse projectAnswer(const std::string& projectID) const;
    HTTPServerResponse registerApp(
        const std::string& projectID, const std::string& bundleID, std::optional<std::string> ascID, std::optional<std::string> name);
    HTTPServerResponse reportBuild(const std::string& projectID, const JSON& body);
    HTTPServerResponse signing(const std::string& projectID) const;
    HTTPServerResponse apps() const;
    HTTPServerResponse builds(const HTTPServerRequest& request) const;
    HTTPServerResponse upload(const JSON& body);
    void save() const;

    std::filesystem::path m_file;
    JSON m_state;
};

} // namespace vorlix
