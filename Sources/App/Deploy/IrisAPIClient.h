#pragma once

#include "App/WebEngine/WebCookie.h"
#include "Base/Async/Task.h"
#include "Base/Core/Data.h"
#include "Base/Core/Error.h"

#include <QUrl>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace vorlix {

class URLSessionHTTPClient;

// The App Store Connect web site's own session API, spoken with the cookies of a web sign-in:
// creates an API key with administrator rights, downloads its private key and reads its issuer
// identifier. Stateless: each call makes its own session from the cookies and drops it before
// returning. A key once created is never deleted here, whatever fails later.
class IrisAPIClient {
public:
    struct CreatedAPIKey {
        std::string keyID;
        std::string issuerID;
        std::string privateKey;
        bool operator==(const CreatedAPIKey&) const = default;
    };

    // One answer: statusCode 0 when it was not an HTTP one. Header names in lower case.
    struct Answer {
        std::int64_t statusCode = 0;
        std::map<std::string, std::string> headers;
        Data body;
    };
    struct Request {
        std::string method;
        QUrl url;
        std::map<std::string, std::string> headers;
        std::optional<Data> body;
    };
    // How a request leaves: through curl by default, a script for answers no HTTP server gives.
    using Sender = std::function<Task<Answer>(Request, std::stop_token)>;

    // Seconds before each attempt of the private key's download.
    static constexpr int downloadWaits[] = { 0, 1, 2, 4, 8, 16, 32 };
    static constexpr int issuerRetryWait = 2;

    // The session of one call: the cookies go with every request to a host they belong to.
    class Session {
    public:
        Session(std::vector<WebCookie> cookies, Sender sender);
        ~Session();
        Session(const Session&) = delete;
        Session& operator=(const Session&) = delete;

        Task<Answer> send(Request request, std::stop_token stop = {});
        // Ends whatever still runs and forgets the cookies.
        void invalidate();

    private:
        std::vector<WebCookie> m_cookies;
        Sender m_sender;
        std::shared_ptr<URLSessionHTTPClient> m_http;
    };

    struct CSRF {
        std::optional<std::string> csrf;
        std::optional<std::string> csrfTs;
    };

    static Task<CreatedAPIKey> createAPIKey(std::vector<WebCookie> cookies, std::string nickname, std::stop_token stop = {});
    // The same through another sender.
    static Task<CreatedAPIKey> createAPIKey(std::vector<WebCookie> cookies, std::string nickname, Sender sender, std::stop_token stop = {});

    static std::unique_ptr<Session> makeSession(std::vector<WebCookie> cookies, Sender sender = {});
    static Task<CSRF> openWebSession(Session* session, std::stop_token stop = {});
    static Task<std::string> createKey(Session* session, CSRF csrf, std::string nickname, std::stop_token stop = {});
    static Task<std::string> downloadPrivateKey(Session* session, std::string keyID, CSRF csrf, std::stop_token stop = {});
    static Task<std::string> fetchIssuerID(Session* session, std::string keyID, CSRF csrf, std::stop_token stop = {});

    // The first error's detail of an error body, if the body is one and has it.
    static std::optional<std::string> errorDetail(const Data& body);
    // The Cookie header for a request to `url`: the cookies that belong to its host and path.
    static std::optional<std::string> cookieHeader(const std::vector<WebCookie>& cookies, const QUrl& url);
};

class IrisError : public Error {
public:
    enum class Case { sessionFailed, keyCreationFailed, keyDownloadFailed, issuerIdFetchFailed, keyDownloadExhaustedRetries };

    static IrisError sessionFailed(std::int64_t status) { return IrisError(Case::sessionFailed, status, std::nullopt); }
    static IrisError keyCreationFailed(std::optional<std::string> detail)
    {
        return IrisError(Case::keyCreationFailed, 0, std::move(detail));
    }
    static IrisError keyDownloadFailed(std::int64_t status) { return IrisError(Case::keyDownloadFailed, status, std::nullopt); }
    static IrisError issuerIdFetchFailed(std::int64_t status) { return IrisError(Case::issuerIdFetchFailed, status, std::nullopt); }
    static IrisError keyDownloadExhaustedRetries() { return IrisError(Case::keyDownloadExhaustedRetries, 0, std::nullopt); }

    Case errorCase() const { return m_case; }
    // -1 for an answer that was not HTTP.
    std::int64_t status() const { return m_status; }
    const std::optional<std::string>& detail() const { return m_detail; }

    std::string description() const override;

private:
    IrisError(Case c, std::int64_t status, std::optional<std::string> detail) : m_case(c), m_status(status), m_detail(std::move(detail)) { }
    Case m_case;
    std::int64_t m_status;
    std::optional<std::string> m_detail;
};

} // namespace vorlix
