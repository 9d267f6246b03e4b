#pragma once

// The App Store Connect tool of a distribution build: the stand-in `asc` installed in a
// resources folder of the test's own, answering from a loopback App Store Connect.
#include "AppServerTestSupport.h"
#include "Base/Files/AppPaths.h"
#include "Support/Files.h"
#include "Support/HttpTestServer.h"
#include "Support/SimulatorSandbox/SimulatorSandbox.h"
#include "Support/TemporaryHome.h"

#include <filesystem>
#include <string>

namespace vorlix::test {

inline const std::string testPrivateKey
    = "-----BEGIN PRIVATE KEY-----\nMIGTAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBHkwdwIBAQQg\n-----END PRIVATE KEY-----\n";

inline DevelopmentSigningCredentials::ASCCredentials testASCCredentials()
{
    return { "KEY123", "issuer-9", testPrivateKey };
}

struct StandInASC {
    std::filesystem::path resources = temporaryRoot() / "asc-resources";
    ScopedVariable resourcesVariable { "VORLIX_RESOURCES_DIR", resources.string() };
    std::filesystem::path tool = resources / "riviza-zover" / "bin" / "asc";

    // Installs the stand-in with App Store Connect at `appStoreConnect`.
    explicit StandInASC(const HttpTestServer& appStoreConnect)
    {
        std::filesystem::create_directories(tool.parent_path());
        std::filesystem::create_symlink(SimulatorSandbox::toolPath(), tool);
        configure(appStoreConnect, JSON::array());
    }

    // Faults the tool plays instead of its work: entries of {"tool": "asc", "arguments"?, …}.
    static void configure(const HttpTestServer& appStoreConnect, const JSON& faults)
    {
        JSON settings = JSON::object();
        settings["appStoreConnectURL"] = "http://127.0.0.1:" + std::to_string(appStoreConnect.port());
        settings["faults"] = faults;
        writeFile(AppPaths::home() / ".vorlix-standins" / "asc.json", settings.dump());
    }
};

// App Store Connect's answer to the builds list: the newest build has this number.
inline HttpResponse buildsList(std::optional<int> newest)
{
    if (!newest)
        return HttpResponse::json(200, R"({"data":[]})");
    return HttpResponse::json(
        200, R"({"data":[{"id":"b1","type":"builds","attributes":{"version":")" + std::to_string(*newest) + R"("}}]})");
}

} // namespace vorlix::test
