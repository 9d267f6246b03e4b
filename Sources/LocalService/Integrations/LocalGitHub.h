#pragma once

#include "LocalService/Storage/DataFolder.h"
#include "Net/HTTPServer/HTTPServerMessages.h"

#include <map>
#include <optional>
#include <string>

namespace vorlix {

// A GitHub account linked to the local account from the start, with the App installed on it
// and two small repositories of its own, which this service hosts over git (under
// "github-git/", read with a clone token as the password). Clone tokens last an hour.
class LocalGitHub {
public:
    static constexpr std::int64_t installationID = 1;
    static constexpr const char* login = "test-user";

    // `baseURL` is where this service answers ("http://127.0.0.1:3000/").
    LocalGitHub(const DataFolder& data, std::string baseURL);

    // "github/…" and "github-git/…"; none for other paths.
    std::optional<HTTPServerResponse> answer(const HTTPServerRequest& request);
    // Whether a request to its repositories carries a clone token that is still good.
    bool tokenValid(const HTTPServerRequest& request) const;

private:
    HTTPServerResponse repositories(const HTTPServerRequest& request) const;
    HTTPServerResponse token(const char* purpose);

    const DataFolder& m_data;
    std::string m_baseURL;
    // Token → expiry (seconds since the epoch).
    std::map<std::string, qint64> m_tokens;
};

} // namespace vorlix
